#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace tessaly {

// One monitor of the desktop. Geometry is in X root-window pixels, origin at the top-left corner
// of the root window, y downwards; the bottom-left convention of other desktops never enters here.
struct CaptureDisplay {
    // Stable for the life of the X server: the RandR output's id (the root window's id when the
    // server has no RandR).
    uint32_t displayID = 0;
    // The RandR output name ("HDMI-1"), which is also the name Qt gives the matching QScreen.
    QString name;
    QRect frame;
    // Pixels per logical point of the monitor.
    double scale = 1.0;

    bool operator==(const CaptureDisplay &) const = default;
};

// A top-level window of another program, as the window manager lists it.
struct CaptureWindow {
    // The client window's id (the window the program made, not the manager's frame).
    uint32_t windowID = 0;
    // The window including the manager's decorations (_NET_FRAME_EXTENTS), in root pixels.
    QRect frame;
    QString title;
    // The class part of WM_CLASS ("Firefox"); the instance part when there is no class.
    QString className;
    // _NET_WM_PID; 0 when the window does not say.
    int64_t pid = 0;

    bool operator==(const CaptureWindow &) const = default;
};

// What can be captured right now: every display, and the capturable windows front to back.
struct ShareableContent {
    std::vector<CaptureDisplay> displays;
    std::vector<CaptureWindow> windows;
};

// A failure of the capture layer, with a domain and a numeric code as analytics names it.
class ScreenCaptureError : public std::exception {
public:
    enum class Code {
        // No X display could be opened (no DISPLAY, or a Wayland session without X11).
        noDisplayServer = 1,
        // The server refused the request (BadMatch for a rectangle off the screen, ...).
        requestFailed = 2,
        // The server's pixel format is one we cannot read.
        unsupportedFormat = 3,
        // The desktop portal refused the screenshot or answered with an unusable file.
        portalFailed = 4,
    };
    static constexpr const char *domain = "tessaly.ScreenCaptureError";

    ScreenCaptureError(Code code, QString message)
        : m_code(code)
        , m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
    {
    }
    Code code() const { return m_code; }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    Code m_code;
    QString m_message;
    QByteArray m_utf8;
};

// The desktop's screen capture: displays, windows and still images. Main thread; a slow pixel
// read runs off the main thread. Implementations: X11 (xcb, MIT-SHM with GetImage as the
// fallback) and a fake for tests.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    // False when this desktop offers no capture at all (the first call would throw).
    virtual bool isAvailable() const = 0;
    // Displays and windows; windows of `ownPid` are left out. Throws ScreenCaptureError.
    virtual QCoro::Task<ShareableContent> shareableContent(int64_t ownPid) = 0;
    // The pixels of `rect` (root pixels) as they are on screen now, without the pointer.
    // The rectangle is clipped to the root window; an empty intersection throws
    // ScreenCaptureError requestFailed. Throws ScreenCaptureError.
    virtual QCoro::Task<QImage> captureImage(QRect rect) = 0;
    // The pointer's position in root pixels; none when it cannot be read (also the answer of
    // desktops that do not tell other programs where it is).
    virtual std::optional<QPoint> pointerPosition() { return std::nullopt; }
    // Asks the window manager to raise and focus the window (_NET_ACTIVE_WINDOW); nothing where
    // windows cannot be listed.
    virtual void activateWindow(uint32_t windowID) { Q_UNUSED(windowID); }
    // The window the manager reports as active; 0 for none.
    virtual uint32_t activeWindow() { return 0; }
    // Makes sure every request the toolkit sent before (unmapping our own windows) has been
    // handled by the server before the next grab.
    virtual void syncServer() { }
    // Readies what a grab of `rect` (root pixels) needs, ahead of the first one, so that it is as
    // quick as later ones; nothing where there is nothing to ready.
    virtual void prepareGrab(QRect rect) { Q_UNUSED(rect); }
    // Where the server has `window` now, frame excluded (root pixels); nothing where unknown.
    virtual std::optional<QRect> windowArea(uint32_t window)
    {
        Q_UNUSED(window);
        return std::nullopt;
    }
    // Makes what the next grabs of `rect` use (shared memory, its pages) and keeps it like a
    // grab's until releaseGrabMemory(), so that a grab after a rest that went without it leaves
    // the next one as quick as later ones; nothing where there is nothing to make. Blocking, any
    // thread.
    virtual void readyGrabMemory(QRect rect) { Q_UNUSED(rect); }
    // Gives back what grabs keep between them (shared memory, picture buffers): a program at
    // rest holds none of it. The next grab makes it again.
    virtual void releaseGrabMemory() { }

    // Calls `handler` on the main thread after the monitors changed (added, removed, moved,
    // resized); one handler at a time, none to stop. Nothing where the desktop does not say.
    virtual void setScreensChangedHandler(std::function<void()> handler) { Q_UNUSED(handler); }
    // Calls `handler` on the main thread after the user switched to another virtual desktop (the
    // windows on screen are others now); one handler at a time, none to stop. Nothing where the
    // desktop does not say.
    virtual void setDesktopSwitchedHandler(std::function<void()> handler) { Q_UNUSED(handler); }

    // Starts noting what is drawn inside `area` (root pixels): once our own windows leave it,
    // what lies beneath repaints it. While a watch runs, a further call adds its area, which
    // counts as not drawn yet. With `leavingWindow` (a native window of ours covering the area),
    // drawing there counts only once the server has moved or unmapped that window; `goingTo`
    // (root pixels, null for none) is where a move of it takes it, which tells whether the
    // server has made the move already. False where the desktop cannot tell; repaintedArea()
    // is then always empty.
    virtual bool watchRepaint(const QRegion &area, uint32_t leavingWindow = 0, const QRect &goingTo = QRect())
    {
        Q_UNUSED(area);
        Q_UNUSED(leavingWindow);
        Q_UNUSED(goingTo);
        return false;
    }
    // The part of `area` (root pixels) where `window` (a native window of ours) is on screen, not
    // covered by another window stacked above it: only that part shows anything once the window
    // leaves, since the rest shows the windows above, which draw nothing anew. All of `area`
    // where the desktop cannot tell.
    virtual QRegion shownPart(const QRegion &area, uint32_t window)
    {
        Q_UNUSED(window);
        return area;
    }
    // Whether a watch started by watchRepaint() still runs.
    virtual bool watchingRepaint() const { return false; }
    // The part of the watched area drawn since watchRepaint() (main thread).
    virtual QRegion repaintedArea() { return {}; }
    virtual void endRepaintWatch() { }

    // True when a compositing manager draws the screen: our windows can then be translucent,
    // and a grab taken after one of them closed shows what lies beneath it.
    virtual bool hasCompositor() { return false; }

    // True when the desktop lets the user choose what to capture in a dialog of its own (the
    // screenshot portal of a Wayland session): our selection overlay is not shown there.
    virtual bool hasOwnPicker() const { return false; }
    // Runs the desktop's own dialog: the picture the user took there, or none when they
    // cancelled it. Throws ScreenCaptureError. Only for layers with hasOwnPicker().
    virtual QCoro::Task<std::optional<QImage>> pickImage();
    // True when every grab is a request to the desktop, which may answer it with a dialog or a
    // flash of its own (the screenshot portal): no grab is taken that the user did not ask for,
    // and there is no permission to wait for. So it is for every layer with its own picker.
    virtual bool grabsThroughDesktop() const { return hasOwnPicker(); }
};

} // namespace tessaly

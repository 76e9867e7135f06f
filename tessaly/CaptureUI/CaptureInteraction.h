#pragma once

#include "Platform/ScreenCapture/ScreenCapture.h"
#include "tessaly/CaptureUI/CaptureTypes.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QRegion>

#include <optional>
#include <vector>

namespace tessaly {

// What the capture service asks of the screen in front of the user: the countdown, the
// selection overlay, the flash and sound, the clipboard, hiding our own windows around a grab,
// and the permission window. The widgets implement it (CaptureWindows); tests record it.
// Main thread.
class CaptureInteraction {
public:
    virtual ~CaptureInteraction() = default;

    // Counts `seconds` down on the display; true when the user cancelled.
    virtual QCoro::Task<bool> runCountdown(int seconds, const CaptureDisplay &display) = 0;
    // Shows the selection overlay over `display` with `still` (the display as it was at the
    // request) as its picture and `windows` (front to back) for window mode; none = cancelled.
    // A null `still` asks for the translucent overlay over the live screen (with a compositor).
    virtual QCoro::Task<std::optional<CaptureSelection>> presentSelection(const CaptureDisplay &display,
        CaptureOverlayMode initialMode, bool showsToolbar, QImage still, std::vector<CaptureWindow> windows)
        = 0;
    // The pickable windows as read after the overlay was shown: they replace the ones the
    // overlay on screen was given (nothing without one). Optional.
    virtual void updateSelectionWindows(std::vector<CaptureWindow> windows) { Q_UNUSED(windows); }
    // Makes the overlay's window for `display` ahead of the first presentSelection(), so that
    // one appears as fast as later ones (`live`: the translucent kind). Optional.
    virtual void prepareSelection(const CaptureDisplay &display, bool live)
    {
        Q_UNUSED(display);
        Q_UNUSED(live);
    }
    // Makes the flash of `display` ahead of the first flash() (see CaptureFlashWindow::prepare).
    // Optional.
    virtual void prepareFlash(const CaptureDisplay &display) { Q_UNUSED(display); }
    // Readies the shutter sound's output as a capture begins (returns at once).
    virtual void prepareShutterSound() {}
    // Plays the shutter sound (returns at once; silent where no sound is available).
    virtual void playShutterSound() = 0;
    // Flashes the display; returns when the flash is over.
    virtual QCoro::Task<> flash(const CaptureDisplay &display) = 0;
    // Puts the image on the clipboard, encoded only when something pastes it.
    virtual void copyImage(const QImage &image) = 0;
    // `png` is `image` encoded: a clipboard still holding `image` from copyImage() keeps these
    // bytes instead, and lets the picture (the grab's memory) go. Optional.
    virtual void copiedImageEncoded(const QImage &image, const QByteArray &png)
    {
        Q_UNUSED(image);
        Q_UNUSED(png);
    }
    // Where the windows hideOwnWindows() would hide are now (root pixels). Optional.
    virtual QRegion ownWindowsArea() { return {}; }
    // Where windows of ours were a moment ago, before something else hid or moved them (root
    // pixels): the display has been noting what is drawn there since they left. Optional.
    virtual QRegion vacatedArea() { return {}; }
    // Hides our windows that must not be in a capture; the number hidden.
    virtual int hideOwnWindows() = 0;
    // Shows again what hideOwnWindows() hid.
    virtual void restoreOwnWindows() = 0;
    // The scrolling capture's outline, drawn just outside `pixels` (root pixels): a grab on X11
    // cannot leave our windows out, so nothing of ours may lie over the area. Optional.
    virtual void showScrollingOutline(const CaptureDisplay &display, QRect pixels)
    {
        Q_UNUSED(display);
        Q_UNUSED(pixels);
    }
    virtual void closeScrollingOutline() { }
    // Shows the scrolling capture's hint beside `pixels` and ends when it finishes (Stop, Escape,
    // the tray's stop item, no input); the capture lasts that long. Without windows of its own
    // the hint finishes at once.
    virtual QCoro::Task<> presentScrollingHint(const CaptureDisplay &display, QRect pixels)
    {
        Q_UNUSED(display);
        Q_UNUSED(pixels);
        co_return;
    }
    virtual void showPermissionWindow() = 0;
    virtual void showShortcutsTutorialWindow() = 0;
};

} // namespace tessaly

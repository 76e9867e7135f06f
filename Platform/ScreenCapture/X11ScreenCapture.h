#pragma once

#include "Platform/ScreenCapture/ScreenCapture.h"

#include <QByteArray>

#include <atomic>
#include <memory>
#include <mutex>

class QSocketNotifier;
struct xcb_connection_t;

namespace tessaly {

// Screen capture on an X11 server over a connection of its own: displays from RandR outputs,
// windows from the manager's _NET_CLIENT_LIST_STACKING, pixels from the root window through
// MIT-SHM (one shared segment, kept until releaseGrabMemory()) or plain GetImage where shared
// memory is not offered (a remote display) or fails. Segments are memory files handed to the
// server where it takes them (MIT-SHM 1.2 on a local socket), which it maps in a few faults; a
// large grab that finds no segment (the first after a rest) then makes one. Where only System V
// segments are offered, whose every page costs the server a fault, such a grab reads through the
// socket instead, and leaves making the segment to the next grab or to readyGrabMemory(). The X
// server never puts the pointer into
// GetImage. RandR's change notifications report new monitors; the DAMAGE extension on the root
// window reports what is repainted after our own windows leave the screen.
class X11ScreenCapture : public ScreenCapture {
public:
    // Connects to `displayName`, or to $DISPLAY when empty.
    explicit X11ScreenCapture(const QByteArray &displayName = {});
    ~X11ScreenCapture() override;

    bool isAvailable() const override;
    QCoro::Task<ShareableContent> shareableContent(int64_t ownPid) override;
    QCoro::Task<QImage> captureImage(QRect rect) override;
    std::optional<QPoint> pointerPosition() override;
    void activateWindow(uint32_t windowID) override;
    uint32_t activeWindow() override;
    void syncServer() override;
    // One grab thrown away: a first grab otherwise pays for the pages of a screen-sized segment
    // on both sides and of its picture (half a second at 3840x2160 on a busy machine).
    void prepareGrab(QRect rect) override;
    std::optional<QRect> windowArea(uint32_t window) override;
    // Makes the shared segment for grabs of `rect` and has the server write it once, so that
    // the next grab finds its pages there on both sides; nothing when a segment is already
    // held. Blocking, any thread.
    void readyGrabMemory(QRect rect) override;
    void releaseGrabMemory() override;
    void setScreensChangedHandler(std::function<void()> handler) override;
    void setDesktopSwitchedHandler(std::function<void()> handler) override;
    bool watchingRepaint() const override { return m_damage != 0; }
    // Walks the root window's children stacked above the window's top-level one (its frame,
    // when managed): every mapped window there that shows pixels covers its part of the area.
    QRegion shownPart(const QRegion &area, uint32_t window) override;
    bool watchRepaint(const QRegion &area, uint32_t leavingWindow = 0, const QRect &goingTo = QRect()) override;
    QRegion repaintedArea() override;
    void endRepaintWatch() override;
    // A compositing manager owns the screen's _NET_WM_CM_S<n> selection.
    bool hasCompositor() override;

    // Blocking forms, any thread (the benchmark and the tests call them directly).
    ShareableContent readContent(int64_t ownPid);
    QImage grab(QRect rect);
    // Whether the last grab went through shared memory.
    bool lastGrabUsedSharedMemory() const;
    // Whether a shared segment or a kept picture is held now.
    bool holdsGrabMemory() const;
    // Turns shared memory off, as on a server without it (tests of the fallback).
    void disableSharedMemory();
    // Whether new segments are memory files handed to the server (MIT-SHM 1.2 on a local
    // socket), and turning that off, as on a server that only takes System V segments (tests).
    bool segmentsFromFiles() const;
    void disableSegmentsFromFiles();

private:
    struct Atoms;
    struct Segment;
    struct SegmentOwner;

    std::vector<CaptureDisplay> readDisplays();
    std::vector<CaptureWindow> readWindows(int64_t ownPid);
    QImage grabShared(QRect rect);
    // The segment is at least `size` bytes; false when the server refuses shared memory.
    // A new segment made for a read of `reading` that fills it whole reads it as it is made,
    // and sets `*read` to whether that read succeeded.
    bool ensureSegment(size_t size, QRect reading = {}, bool *read = nullptr);
    // A new segment of `size` bytes as a memory file the server has mapped; null (and no more
    // tries) when the system or the server refuses it. With `reading` and `read`, see above.
    std::shared_ptr<Segment> segmentFromFile(size_t size, QRect reading = {}, bool *read = nullptr);
    // One MIT-SHM read of `rect` into the segment; false when it failed.
    bool readIntoSegment(QRect rect);
    QImage grabPlain(QRect rect);
    // GetImage in bands of about coldReadBandBytes, a few in flight, into a picture of its own.
    QImage grabInBands(QRect rect);
    static int bandRows(int width);
    void releaseLocked();
    // Reads every event the server sent this connection: monitor changes and repaints.
    void pumpEvents();
    // `event`: one xcb event as the connection delivered it.
    struct Happened {
        bool screensChanged = false;
        bool desktopSwitched = false;
    };
    void handleEvent(const void *event, Happened &happened);
    // Reads this connection's events on the main thread from now on.
    void watchEvents();
    bool ensureDamage();
    // The child of the root window that holds `window` (itself when unmanaged); 0 when unknown.
    uint32_t topLevelOf(uint32_t window);

    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
    QRect m_rootRect;
    bool m_redFirst = false; // the root visual's red mask is the low byte
    bool m_hasRandr = false;
    std::atomic<bool> m_hasShm { false };
    bool m_segmentsFromFiles = false;
    uint8_t m_rootDepth = 0;
    std::unique_ptr<Atoms> m_atoms;
    mutable std::mutex m_grabLock;
    // Shared with the pictures made over them: a grab's picture is the segment itself, not a copy
    // (fresh pages for a copy cost as much as the grab), so a segment a picture still holds is
    // never written again. The next grab takes the spare (the one before) when no picture holds
    // it any more, else makes its own: with the clipboard holding the latest picture, a run of
    // captures alternates between two segments.
    std::shared_ptr<Segment> m_segment;
    std::shared_ptr<Segment> m_spare;
    // Whether this connection still stands, for a segment that outlives it in a picture.
    std::shared_ptr<SegmentOwner> m_segmentOwner;
    bool m_lastShared = false;
    // The last grab read through the socket for want of a segment, and no segment was made since.
    bool m_readThroughSocket = false;
    // Smaller grabs (a pixel, a small region) go through shared memory as before.
    static constexpr size_t coldReadMinimumBytes = size_t(1) << 20;
    static constexpr size_t coldReadBandBytes = size_t(128) << 10;

    // RandR's first event code; its change notifications are selected once a handler is set.
    uint8_t m_randrFirstEvent = 0;
    std::function<void()> m_screensChanged;
    std::function<void()> m_desktopSwitched;
    std::unique_ptr<QSocketNotifier> m_eventNotifier;
    bool m_randrSelected = false;
    bool m_rootPropertiesSelected = false;
    // DAMAGE: its request code and first event code, 0 when the server has none (or it refused
    // the version); the damage object of a running watch.
    uint8_t m_damageOpcode = 0;
    uint8_t m_damageFirstEvent = 0;
    bool m_damageReady = false;
    uint32_t m_damage = 0;
    // An area watched for repaints, and the window of ours leaving it (0: none), whose own
    // drawing there stops counting once the server reports it moved or unmapped (`armed`).
    // `frame`: the window manager's frame around it (0: none), which is what the manager moves.
    struct LeftArea {
        QRegion area;
        uint32_t window = 0;
        uint32_t frame = 0;
        bool armed = false;
    };
    std::vector<LeftArea> m_left;
    QRegion m_repainted;
};

} // namespace tessaly

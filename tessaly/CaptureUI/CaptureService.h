#pragma once

#include "Core/Clock.h"
#include "Platform/ScreenCapture/ScreenCapture.h"
#include "tessaly/CaptureUI/CaptureReporter.h"
#include "tessaly/CaptureUI/CaptureTypes.h"
#include "tessaly/Services/AppDelegatePlatform.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tessaly {

class CaptureInteraction;
class FileStore;
class IngestStore;

// Turns one capture request into one stored screenshot: the permission gate, the display under
// the pointer, the mode's selection (countdown, overlay), the still image, sound and flash, the
// clipboard, the image-ready callback, then PNG encoding off the main thread and the file
// store's ingest. Every refusal, cancellation and failure ends in false; failures are reported
// here (log, analytics, failed action, toast, "tessaly.captureFailed"). The caller runs one
// capture at a time. Main thread.
class CaptureService : public QObject, public CaptureServiceClient {
    Q_OBJECT
public:
    using ImageReady = std::function<void(const QImage &)>;
    // How long a shareable-content answer is reused.
    static constexpr std::chrono::milliseconds contentCacheLifetime { 2000 };
    // How long a hidden window's area gets at most to be repainted by the windows below before a
    // grab. Where the desktop reports repaints, the grab follows as soon as the whole area has
    // been drawn and nothing more was drawn there for repaintQuiet (polled every repaintPoll).
    static constexpr std::chrono::milliseconds hiddenWindowSettle { 60 };
    // Where the desktop reports repaints, the longest wait for every hidden window's pixels to be
    // replaced: a busy window beneath may take this long to draw.
    static constexpr std::chrono::milliseconds hiddenWindowRepaintLimit { 400 };
    static constexpr std::chrono::milliseconds repaintQuiet { 4 };
    static constexpr std::chrono::milliseconds repaintPoll { 2 };
    // How long the grab's shared memory is kept after a grab: a capture soon after takes the same
    // pages again, where new ones cost more than the grab itself on some machines (virtual ones
    // above all). The program at rest holds none of it.
    static constexpr std::chrono::milliseconds grabMemoryKept { 10000 };
    // The bounded wait for a raised window to become active, and its poll interval.
    static constexpr std::chrono::milliseconds raiseDeadline { 400 };
    static constexpr std::chrono::milliseconds raisePoll { 20 };

    struct Dependencies {
        ScreenCapture *screenCapture = nullptr;
        CaptureInteraction *interaction = nullptr;
        Clock *clock = nullptr;
        IngestStore *store = nullptr;
        FileStore *fileStore = nullptr;
        // Unset = always granted (X11).
        ScreenRecordingPermissionState *permission = nullptr;
        CaptureReporter reporter;
        CaptureSettingsSource settings;
        // Our own process: its windows are never offered for capture.
        int64_t ownPid = 0;
        // The PNG encoder (any thread); empty bytes = failure. Default: encodePng().
        std::function<QByteArray(const QImage &)> encode;
        // Told on the main thread after each frame of a scrolling capture was handled (tests
        // step their scrolling between frames). Unset: nobody is told.
        std::function<void()> onScrollFrameHandled;
    };

    explicit CaptureService(Dependencies dependencies, QObject *parent = nullptr);
    ~CaptureService() override;

    QCoro::Task<bool> capture(CaptureMode mode, CaptureTrigger trigger, ImageReady onImageReady = {});

    // The monitors changed: the displays are read again and the overlay readied for them.
    void screensChanged();
    // The user switched to another virtual desktop: the shareable content is read again ahead of
    // the next capture.
    void desktopSwitched();

    // CaptureServiceClient
    QCoro::Task<bool> warmUpScreenAccess() override;
    void prewarmContentCache() override;
    void showShortcutsTutorialWindow() override;
    // The permission window (also asked for by the feed).
    void showScreenRecordingPermissionWindow();

    // The hand-off: encode, ingest, report. True when the library holds the image. The
    // bookkeeping that follows a stored capture (the first-capture milestone, the capture count:
    // settings written to disk on this thread) is done at the end, or, given `bookkeeping`, left
    // there for the caller to run when it suits.
    QCoro::Task<bool> ingestCapturedImage(QImage image, std::optional<CapturedWindowAppInfo> appInfo,
        CaptureMode mode, CaptureTrigger trigger, std::shared_ptr<std::function<void()>> bookkeeping = nullptr);

    // Displays and windows, reused for contentCacheLifetime. Throws ScreenCaptureError.
    QCoro::Task<ShareableContent> shareableContent();

    // PNG tuned for speed (CapturePngEncoder); empty on failure.
    static QByteArray encodePng(const QImage &image);
    // The root-pixel rectangle of `region` (points of the display, origin at its top-left corner):
    // scaled, grown outwards to whole pixels, clipped to the display.
    static QRect pixelRect(const CaptureDisplay &display, QRectF region);

private:
    struct CachedContent {
        ShareableContent content;
        std::chrono::milliseconds fetchedAt;
    };

    QCoro::Task<bool> runFlow(CaptureMode mode, CaptureTrigger trigger, const ImageReady &onImageReady);
    QCoro::Task<bool> fullScreenFlow(CaptureTrigger trigger, const ImageReady &onImageReady);
    QCoro::Task<bool> overlayFlow(CaptureMode mode, CaptureTrigger trigger, const ImageReady &onImageReady);
    QCoro::Task<bool> captureSelection(std::optional<CaptureSelection> selection, CaptureDisplay display,
        QImage still, CaptureMode mode, CaptureTrigger trigger, ImageReady onImageReady);
    QCoro::Task<std::optional<CaptureDisplay>> displayUnderPointer();
    QCoro::Task<ShareableContent> freshContent();
    // Hides our windows, makes the server handle that, waits for the windows beneath to repaint
    // where ours were, grabs, shows them again. Given `restoreLater`, a successful grab leaves
    // the showing to the caller: it is set to the step that shows them.
    QCoro::Task<QImage> grabWithoutOwnWindows(QRect rect, std::function<void()> *restoreLater = nullptr);
    // Until the display reports `uncovered` drawn (or the limit passes); the settle time where
    // it does not report (`watching` false).
    QCoro::Task<> waitForRepaint(QRegion uncovered, bool watching);
    // Flashes and delivers side by side: the image is on its way to the library while the flash
    // plays; returns once both have ended. `encodingStarted` runs as soon as the encoding is on
    // its worker, before the flash.
    QCoro::Task<bool> flashAndDeliver(QImage image, std::optional<CapturedWindowAppInfo> appInfo,
        const CaptureDisplay &display, CaptureMode mode, CaptureTrigger trigger,
        const ImageReady &onImageReady, std::function<void()> encodingStarted = {});
    // The library already holds these bytes: the user is told, and shown that screenshot.
    QCoro::Task<> showAlreadyInLibrary(QByteArray png);
    QCoro::Task<> raiseWindowForCapture(uint32_t windowID);
    QCoro::Task<> triggerFlash(const CaptureDisplay &display);
    // Gives the grab's shared memory back once grabMemoryKept has passed without another grab.
    void releaseGrabMemoryLater();
    // Once a capture has been handed off, has the layer make, on a worker, the memory the next
    // grab of the same area uses, when this one went without it (a first capture after a rest).
    void readyGrabMemoryForNext();
    QRect m_lastGrabRect;
    QCoro::Task<bool> scrollingFlow(CaptureTrigger trigger, const ImageReady &onImageReady);
    QCoro::Task<bool> desktopPickerFlow(
        CaptureDisplay display, CaptureMode mode, CaptureTrigger trigger, ImageReady onImageReady);
    void reportThrown(const QString &description, const QString &reason, CaptureMode mode,
        CaptureTrigger trigger, const QString &toast);
    void reportIngestFailure(const char *logLine, const QString &reason, const QString &operation,
        const QString &failureReason, const QString &toast, CaptureMode mode, CaptureTrigger trigger);

    Dependencies m_deps;
    std::optional<CachedContent> m_cachedContent;
    // Caches the displays and windows; with `prepareOverlay`, also has the overlay's windows made.
    void prewarm(bool prepareOverlay);
    // Loads, on a worker, what the first capture's hand-off would otherwise load on its way
    // (the thumbnail's JPEG writer). Once per run.
    void warmUpHandOff();
    bool m_handOffWarmedUp = false;
    // Hands the windows of `fetching` to the overlay once they are in, and caches them.
    void followWithFreshWindows(QCoro::Task<ShareableContent> fetching);
    int m_prewarmGeneration = 0;
    std::optional<int> m_lastLoggedDisplayCount;
    // Set by the launch's warm-up: from then on a change of monitors readies the overlay too.
    bool m_overlayWarmedUp = false;
    Clock::Handle m_grabMemoryRelease;
    // The capture's thumbnail is made on a thread of its own, outside the global pool: the
    // toolkit spreads a large smooth scaling over the global pool's threads, but not when it is
    // asked from one of them, and alone on one thread the scaling of a 4K frame took longer than
    // the whole PNG encoding beside it, holding the row back. Last: its destructor waits for a
    // thumbnail still being made, before the members it does not use go.
    QThreadPool m_thumbnailThread;
    // The grab memory is made ready on a thread of its own, so that a capture's thumbnail never
    // waits behind it; its destructor waits for it, before the layer it uses can go.
    QThreadPool m_grabMemoryThread;
};

} // namespace tessaly

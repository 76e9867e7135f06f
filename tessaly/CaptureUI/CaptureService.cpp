#include "tessaly/CaptureUI/CaptureService.h"

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "Core/Sha256.h"
#include "Persistence/AppDatabase.h"
#include "tessaly/App/Signpost.h"
#include "tessaly/CaptureUI/CaptureInteraction.h"
#include "tessaly/CaptureUI/CapturePngEncoder.h"
#include "tessaly/CaptureUI/ScrollingCaptureController.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/FileStore/FileStore.h"

#include <QCoro/QCoroFuture>
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>
#include <QUuid>

#include <cmath>
#include <system_error>
#include <thread>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcCapture)

namespace {

const QString captureFailedNotification = QStringLiteral("tessaly.captureFailed");

QString sizeText(const QImage &image)
{
    return QStringLiteral("%1x%2").arg(image.width()).arg(image.height());
}

// One interval of the capture trace ("sck_capture", "ingest", ...), ended however its scope is
// left, a thrown error included.
class TraceInterval {
public:
    TraceInterval(const char *name, const Clock &clock)
        : m_signpost(Signpost::begin(&lcCapture, name, clock))
    {
    }
    ~TraceInterval() { m_signpost.end(); }
    TraceInterval(const TraceInterval &) = delete;
    TraceInterval &operator=(const TraceInterval &) = delete;
    void end() { m_signpost.end(); }

private:
    Signpost m_signpost;
};

} // namespace

CaptureService::CaptureService(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    m_thumbnailThread.setMaxThreadCount(1);
    m_thumbnailThread.setObjectName(QStringLiteral("captureThumbnail"));
    m_grabMemoryThread.setMaxThreadCount(1);
    m_grabMemoryThread.setObjectName(QStringLiteral("captureGrabMemory"));
    if (!m_deps.encode)
        m_deps.encode = &CaptureService::encodePng;
    // Only the content at construction: the overlay's windows wait for the launch's own warm-up,
    // so they cost nothing while the program starts.
    prewarm(false);
    QPointer<CaptureService> self(this);
    m_deps.screenCapture->setScreensChangedHandler([self] {
        if (self)
            self->screensChanged();
    });
    m_deps.screenCapture->setDesktopSwitchedHandler([self] {
        if (self)
            self->desktopSwitched();
    });
}

CaptureService::~CaptureService()
{
    m_deps.screenCapture->setScreensChangedHandler({});
    m_deps.screenCapture->setDesktopSwitchedHandler({});
}

void CaptureService::desktopSwitched()
{
    qCInfo(lcCapture) << "desktop switched: reading the windows again";
    // Other windows are on screen now; the monitors are the same, so the cache stays usable
    // until the new answer replaces it. A prewarm started now supersedes a running one, so it
    // carries on that one's preparing of the windows too.
    prewarm(m_overlayWarmedUp);
}

void CaptureService::screensChanged()
{
    qCInfo(lcCapture) << "screens changed: reading the displays again";
    // The displays cached a moment ago may name a monitor that is gone.
    m_cachedContent.reset();
    prewarm(m_overlayWarmedUp);
}

QByteArray CaptureService::encodePng(const QImage &image)
{
    return CapturePngEncoder::encode(image);
}

QRect CaptureService::pixelRect(const CaptureDisplay &display, QRectF region)
{
    const double scale = display.scale > 0 && std::isfinite(display.scale) ? display.scale : 1.0;
    const QRectF r = region.normalized();
    const double left = std::floor(r.left() * scale);
    const double top = std::floor(r.top() * scale);
    const double right = std::ceil(r.right() * scale);
    const double bottom = std::ceil(r.bottom() * scale);
    const QRect pixels(int(left), int(top), int(right - left), int(bottom - top));
    const QRect clipped = pixels.intersected(QRect(QPoint(0, 0), display.frame.size()));
    return clipped.translated(display.frame.topLeft());
}

// ---- shareable content -----------------------------------------------------------------------

QCoro::Task<ShareableContent> CaptureService::shareableContent()
{
    const auto now = m_deps.clock->elapsed();
    if (m_cachedContent && now - m_cachedContent->fetchedAt < contentCacheLifetime) {
        // A copy: QCoro 0.8 moves from an lvalue named in co_return, which would empty the cache.
        ShareableContent cached = m_cachedContent->content;
        co_return cached;
    }
    QCoro::Task<ShareableContent> fetching = freshContent();
    co_return co_await std::move(fetching);
}

QCoro::Task<ShareableContent> CaptureService::freshContent()
{
    QCoro::Task<ShareableContent> fetching = m_deps.screenCapture->shareableContent(m_deps.ownPid);
    ShareableContent content = co_await std::move(fetching);
    m_cachedContent = CachedContent { content, m_deps.clock->elapsed() };
    co_return content;
}

void CaptureService::prewarmContentCache()
{
    m_overlayWarmedUp = true;
    prewarm(true);
    warmUpHandOff();
}

void CaptureService::warmUpHandOff()
{
    if (m_handOffWarmedUp)
        return;
    m_handOffWarmedUp = true;
    // The first thumbnail loads the JPEG writer (the toolkit's plugin and its library), which took
    // longer than encoding the whole capture and held up the first one's row. A thumbnail of a
    // few pixels, thrown away, loads it now, on a worker while the program is idle. So does a PNG
    // of them for the encoder's code, which the first capture's encoding would otherwise page in.
    [[maybe_unused]] QFuture<void> warming = runDetached(TaskPriority::background, [] {
        QImage tiny(16, 9, QImage::Format_RGB32);
        tiny.fill(Qt::gray);
        FileStore::prepareThumbnail(tiny);
        CapturePngEncoder::encode(tiny, 1);
    });
}

void CaptureService::prewarm(bool prepareOverlay)
{
    const int generation = ++m_prewarmGeneration;
    if (m_deps.permission && !m_deps.permission->isGranted())
        return;
    [](QPointer<CaptureService> self, int generation, bool prepareOverlay) -> QCoro::Task<> {
        try {
            QCoro::Task<ShareableContent> fetching
                = self->m_deps.screenCapture->shareableContent(self->m_deps.ownPid);
            ShareableContent content = co_await std::move(fetching);
            if (!self || self->m_prewarmGeneration != generation)
                co_return;
            self->m_cachedContent = CachedContent { content, self->m_deps.clock->elapsed() };
            const int count = int(content.displays.size());
            if (self->m_lastLoggedDisplayCount != count) {
                qCInfo(lcCapture).noquote()
                    << QStringLiteral("prewarmContentCache: content cached (%1 displays)").arg(count);
                self->m_lastLoggedDisplayCount = count;
            }
            // Every kind of capture flashes, the desktop dialog's too: the first finds the
            // flash's windows made, as later ones do.
            if (prepareOverlay) {
                for (const CaptureDisplay &display : content.displays)
                    self->m_deps.interaction->prepareFlash(display);
            }
            // The first press then finds the overlay's window made, as later ones do. Without a
            // compositor the overlay shows a still; with one, it is translucent.
            if (prepareOverlay && !self->m_deps.screenCapture->hasOwnPicker()) {
                const bool live = self->m_deps.screenCapture->hasCompositor();
                for (const CaptureDisplay &display : content.displays) {
                    self->m_deps.interaction->prepareSelection(display, live);
                    // The still of the first press is one grab of the whole display.
                    if (!live)
                        self->m_deps.screenCapture->prepareGrab(display.frame);
                }
            }
        } catch (const ScreenCaptureError &error) {
            if (self && self->m_prewarmGeneration == generation)
                qCWarning(lcCapture).noquote() << "prewarmContentCache: failed —" << error.message();
        }
    }(this, generation, prepareOverlay);
}

void CaptureService::followWithFreshWindows(QCoro::Task<ShareableContent> fetching)
{
    [](QPointer<CaptureService> self, QCoro::Task<ShareableContent> fetching) -> QCoro::Task<> {
        try {
            ShareableContent content = co_await std::move(fetching);
            if (!self)
                co_return;
            self->m_cachedContent = CachedContent { content, self->m_deps.clock->elapsed() };
            self->m_deps.interaction->updateSelectionWindows(std::move(content.windows));
        } catch (const ScreenCaptureError &error) {
            // The overlay keeps the windows it was shown with.
            if (self)
                qCWarning(lcCapture).noquote() << "overlay windows: not read —" << error.message();
        }
    }(this, std::move(fetching));
}

QCoro::Task<std::optional<CaptureDisplay>> CaptureService::displayUnderPointer()
{
    const std::optional<QPoint> pointer = m_deps.screenCapture->pointerPosition();
    QCoro::Task<ShareableContent> fetching = shareableContent();
    const ShareableContent content = co_await std::move(fetching);
    if (content.displays.empty())
        co_return std::nullopt;
    if (pointer) {
        for (const CaptureDisplay &display : content.displays) {
            if (display.frame.contains(*pointer))
                co_return display;
        }
    }
    // A pointer outside every display (or unreadable) takes the first, as the main screen.
    co_return content.displays.front();
}

// ---- the entry --------------------------------------------------------------------------------

QCoro::Task<bool> CaptureService::capture(CaptureMode mode, CaptureTrigger trigger, ImageReady onImageReady)
{
    qCInfo(lcCapture).noquote() << QStringLiteral("capture(%1) start").arg(captureModeDescription(mode));
    if (m_deps.permission && !m_deps.permission->isGranted()) {
        qCWarning(lcCapture) << "capture blocked — Screen Recording not granted; showing instructions";
        m_deps.interaction->showPermissionWindow();
        qCWarning(lcCapture) << "capture aborted: Screen Recording not granted";
        m_deps.reporter.track(QStringLiteral("capture_failed"),
            { { QStringLiteral("reason"), QStringLiteral("permission_denied") },
                { QStringLiteral("mode"), captureModeTelemetryText(mode) },
                { QStringLiteral("trigger"), captureTriggerTelemetryText(trigger) } });
        co_return false;
    }
    // The sound's output opens while the picture is taken, so its shutter is not late.
    if (m_deps.settings.captureSoundEnabled && m_deps.settings.captureSoundEnabled())
        m_deps.interaction->prepareShutterSound();
    QPointer<CaptureService> self(this);
    try {
        QCoro::Task<bool> flow = runFlow(mode, trigger, onImageReady);
        co_return co_await std::move(flow);
    } catch (const CaptureError &error) {
        if (self)
            self->reportThrown(error.description(),
                QStringLiteral("%1:%2").arg(QLatin1String(CaptureError::domain)).arg(int(error.code())), mode,
                trigger, tr("Capture failed"));
    } catch (const ScreenCaptureError &error) {
        // A desktop that offers no capture at all says so in words the user can act on.
        const QString toast = error.code() == ScreenCaptureError::Code::noDisplayServer
            ? error.message()
            : tr("Capture failed");
        if (self)
            self->reportThrown(error.message(),
                QStringLiteral("%1:%2").arg(QLatin1String(ScreenCaptureError::domain)).arg(int(error.code())),
                mode, trigger, toast);
    }
    co_return false;
}

void CaptureService::reportThrown(const QString &description, const QString &reason, CaptureMode mode,
    CaptureTrigger trigger, const QString &toast)
{
    qCWarning(lcCapture).noquote() << "capture FAILED:" << description;
    m_deps.reporter.track(QStringLiteral("capture_failed"),
        { { QStringLiteral("reason"), reason }, { QStringLiteral("mode"), captureModeTelemetryText(mode) },
            { QStringLiteral("trigger"), captureTriggerTelemetryText(trigger) } });
    m_deps.reporter.reportFailure(QStringLiteral("mac_capture_perform"), reason);
    m_deps.reporter.showFailureToast(toast);
    m_deps.reporter.post(captureFailedNotification);
}

QCoro::Task<bool> CaptureService::runFlow(
    CaptureMode mode, CaptureTrigger trigger, const ImageReady &onImageReady)
{
    switch (mode) {
    case CaptureMode::fullScreen: {
        QCoro::Task<bool> flow = fullScreenFlow(trigger, onImageReady);
        co_return co_await std::move(flow);
    }
    case CaptureMode::region:
    case CaptureMode::interactive:
    case CaptureMode::window: {
        QCoro::Task<bool> flow = overlayFlow(mode, trigger, onImageReady);
        co_return co_await std::move(flow);
    }
    case CaptureMode::scrolling: {
        QCoro::Task<bool> flow = scrollingFlow(trigger, onImageReady);
        co_return co_await std::move(flow);
    }
    }
    co_return false;
}

QCoro::Task<bool> CaptureService::fullScreenFlow(CaptureTrigger trigger, const ImageReady &onImageReady)
{
    QCoro::Task<std::optional<CaptureDisplay>> looking = displayUnderPointer();
    const std::optional<CaptureDisplay> starting = co_await std::move(looking);
    if (!starting) {
        qCWarning(lcCapture) << "fullScreen: no display under pointer";
        co_return false;
    }
    const int delay = m_deps.settings.captureDelay ? m_deps.settings.captureDelay() : 0;
    if (delay > 0) {
        qCInfo(lcCapture).noquote() << QStringLiteral("fullScreen: countdown %1s").arg(delay);
        QCoro::Task<bool> counting = m_deps.interaction->runCountdown(delay, *starting);
        if (co_await std::move(counting)) {
            qCInfo(lcCapture) << "fullScreen: countdown cancelled by user";
            co_return false;
        }
        m_cachedContent.reset();
    }
    QCoro::Task<std::optional<CaptureDisplay>> lookingAgain = displayUnderPointer();
    std::optional<CaptureDisplay> display = co_await std::move(lookingAgain);
    if (!display) {
        ShareableContent content;
        try {
            QCoro::Task<ShareableContent> fetching = freshContent();
            content = co_await std::move(fetching);
        } catch (const ScreenCaptureError &) {
            throw CaptureError(CaptureError::Code::displayNotFound);
        }
        for (const CaptureDisplay &candidate : content.displays) {
            if (candidate.displayID == starting->displayID)
                display = candidate;
        }
        if (!display)
            throw CaptureError(CaptureError::Code::displayNotFound);
    }
    // Our windows come back once the encoding has started: their showing costs this thread
    // round trips to the server, which the original need not wait for. Whatever way this ends,
    // they do come back.
    std::function<void()> restoreWindows;
    const auto restoreNow = [&restoreWindows] {
        if (std::function<void()> restore = std::exchange(restoreWindows, nullptr))
            restore();
    };
    const auto restoreAtEnd = qScopeGuard(restoreNow);
    QCoro::Task<QImage> grabbing = grabWithoutOwnWindows(display->frame, &restoreWindows);
    QImage image = co_await std::move(grabbing);
    qCInfo(lcCapture).noquote() << "fullScreen captured" << sizeText(image);
    QCoro::Task<bool> delivering = flashAndDeliver(
        std::move(image), std::nullopt, *display, CaptureMode::fullScreen, trigger, onImageReady, restoreNow);
    co_return co_await std::move(delivering);
}

QCoro::Task<bool> CaptureService::overlayFlow(
    CaptureMode mode, CaptureTrigger trigger, const ImageReady &onImageReady)
{
    QCoro::Task<std::optional<CaptureDisplay>> looking = displayUnderPointer();
    const std::optional<CaptureDisplay> display = co_await std::move(looking);
    if (!display) {
        qCWarning(lcCapture).noquote()
            << QStringLiteral("%1: no display under pointer").arg(captureModeDescription(mode));
        co_return false;
    }
    if (m_deps.screenCapture->hasOwnPicker()) {
        QCoro::Task<bool> picking = desktopPickerFlow(*display, mode, trigger, onImageReady);
        co_return co_await std::move(picking);
    }
    // Without a compositor the overlay shows the display as it was at the request and the
    // capture is cut from that picture: exact, and the overlay itself is never in it. With one,
    // the overlay is translucent over the live screen (no still: null) and the capture is
    // grabbed once the overlay has left the screen.
    QImage still;
    if (!m_deps.screenCapture->hasCompositor()) {
        QCoro::Task<QImage> grabbing = grabWithoutOwnWindows(display->frame);
        still = co_await std::move(grabbing);
    }
    // The pickable windows as they are now: one opened a moment ago must be offered. Reading
    // them takes round trips for every window, which wait long while a compositor keeps the
    // server busy: unless the answer is there at once, the overlay comes up with the list
    // read last (at most the cache's age) and gets the new one as soon as it is in.
    QCoro::Task<ShareableContent> fetching = m_deps.screenCapture->shareableContent(m_deps.ownPid);
    std::vector<CaptureWindow> windows;
    if (fetching.isReady() || !m_cachedContent) {
        ShareableContent content = co_await std::move(fetching);
        m_cachedContent = CachedContent { content, m_deps.clock->elapsed() };
        windows = std::move(content.windows);
    } else {
        windows = m_cachedContent->content.windows;
        followWithFreshWindows(std::move(fetching));
    }
    const CaptureOverlayMode initial
        = mode == CaptureMode::window ? CaptureOverlayMode::window : CaptureOverlayMode::region;
    QCoro::Task<std::optional<CaptureSelection>> selecting = m_deps.interaction->presentSelection(
        *display, initial, mode == CaptureMode::interactive, still, std::move(windows));
    std::optional<CaptureSelection> selection = co_await std::move(selecting);
    QCoro::Task<bool> capturing
        = captureSelection(selection, *display, std::move(still), mode, trigger, onImageReady);
    co_return co_await std::move(capturing);
}

QCoro::Task<bool> CaptureService::scrollingFlow(CaptureTrigger trigger, const ImageReady &onImageReady)
{
    QCoro::Task<std::optional<CaptureDisplay>> looking = displayUnderPointer();
    const std::optional<CaptureDisplay> display = co_await std::move(looking);
    if (!display) {
        qCCritical(lcCapture) << "scrolling: no display under pointer";
        co_return false;
    }
    // Our overlay shows the display as it is now; without a compositor it needs the still.
    QImage still;
    if (!m_deps.screenCapture->hasCompositor()) {
        QCoro::Task<QImage> grabbing = grabWithoutOwnWindows(display->frame);
        still = co_await std::move(grabbing);
    }
    QCoro::Task<std::optional<CaptureSelection>> selecting
        = m_deps.interaction->presentSelection(*display, CaptureOverlayMode::region, false, still, {});
    const std::optional<CaptureSelection> selection = co_await std::move(selecting);
    // Only an area can be scrolled: a window or the full screen picked in the overlay chooses none.
    if (!selection || selection->kind != CaptureSelection::Kind::region) {
        qCInfo(lcCapture) << "scrolling: area selection cancelled";
        co_return false;
    }
    const QRect pixels = pixelRect(*display, selection->region);
    if (!still.isNull()) {
        // The overlay has just left the screen: what it covered is drawn again before the run
        // takes its first frame.
        QCoro::Task<> settling = m_deps.clock->sleep(hiddenWindowSettle);
        co_await std::move(settling);
    }
    ScrollingCaptureController::Dependencies run { m_deps.screenCapture, m_deps.interaction, m_deps.clock,
        m_deps.onScrollFrameHandled };
    QCoro::Task<std::optional<QImage>> running = ScrollingCaptureController::run(run, *display, pixels);
    std::optional<QImage> image = co_await std::move(running);
    if (!image || image->isNull()) {
        qCInfo(lcCapture) << "scrolling: no usable frames — nothing was scrolled before stopping";
        m_deps.reporter.showFailureToast(tr("Nothing was captured — scroll, then press Stop."));
        co_return false;
    }
    qCInfo(lcCapture).noquote() << "scrolling captured" << sizeText(*image);
    QCoro::Task<bool> delivering = flashAndDeliver(
        std::move(*image), std::nullopt, *display, CaptureMode::scrolling, trigger, onImageReady);
    co_return co_await std::move(delivering);
}

QCoro::Task<bool> CaptureService::desktopPickerFlow(
    CaptureDisplay display, CaptureMode mode, CaptureTrigger trigger, ImageReady onImageReady)
{
    // The desktop's own dialog replaces our overlay: the user chooses the region or window there
    // and we receive the finished picture.
    QCoro::Task<std::optional<QImage>> picking = m_deps.screenCapture->pickImage();
    std::optional<QImage> picture = co_await std::move(picking);
    if (!picture) {
        qCInfo(lcCapture) << "capture: overlay cancelled (no selection)";
        co_return false;
    }
    if (picture->isNull())
        throw CaptureError(CaptureError::Code::cropFailed);
    const CaptureMode reported = mode == CaptureMode::interactive ? CaptureMode::region : mode;
    qCInfo(lcCapture).noquote() << "captured in the desktop's dialog" << sizeText(*picture);
    QCoro::Task<bool> delivering
        = flashAndDeliver(std::move(*picture), std::nullopt, display, reported, trigger, onImageReady);
    co_return co_await std::move(delivering);
}

QCoro::Task<bool> CaptureService::captureSelection(std::optional<CaptureSelection> selection,
    CaptureDisplay display, QImage still, CaptureMode mode, CaptureTrigger trigger, ImageReady onImageReady)
{
    if (!selection) {
        qCInfo(lcCapture) << "capture: overlay cancelled (no selection)";
        co_return false;
    }
    QCoro::Task<ShareableContent> fetching = shareableContent();
    ShareableContent content = co_await std::move(fetching);
    auto matched = std::find_if(content.displays.begin(), content.displays.end(),
        [&](const CaptureDisplay &d) { return d.displayID == display.displayID; });
    if (matched == content.displays.end()) {
        qCWarning(lcCapture) << "capture: display disconnected during selection";
        throw CaptureError(CaptureError::Code::displayNotFound);
    }
    CaptureMode reported = mode;
    if (mode == CaptureMode::interactive)
        reported = selection->kind == CaptureSelection::Kind::region ? CaptureMode::region
            : selection->kind == CaptureSelection::Kind::window      ? CaptureMode::window
                                                                     : CaptureMode::fullScreen;
    const bool live = still.isNull();
    if (live) {
        // The compositor needs a frame to take the closed overlay off the screen.
        QCoro::Task<> settling = m_deps.clock->sleep(hiddenWindowSettle);
        co_await std::move(settling);
    }
    // A part of the display: cut from the still, or grabbed now over the live screen.
    auto cut = [this, live, &still, &display](QRect pixels) -> QCoro::Task<QImage> {
        if (!live)
            co_return still.copy(pixels.translated(-display.frame.topLeft()));
        QCoro::Task<QImage> grabbing = grabWithoutOwnWindows(pixels);
        co_return co_await std::move(grabbing);
    };
    QImage image;
    std::optional<CapturedWindowAppInfo> appInfo;
    const char *line = "region captured";
    switch (selection->kind) {
    case CaptureSelection::Kind::region: {
        const QRect pixels = pixelRect(display, selection->region);
        if (pixels.isEmpty())
            throw CaptureError(CaptureError::Code::cropFailed);
        QCoro::Task<QImage> cutting = cut(pixels);
        image = co_await std::move(cutting);
        break;
    }
    case CaptureSelection::Kind::fullScreen: {
        QCoro::Task<QImage> cutting = cut(display.frame);
        image = co_await std::move(cutting);
        line = "interactive fullScreen captured";
        break;
    }
    case CaptureSelection::Kind::window: {
        line = "window captured";
        auto find = [&](const ShareableContent &c) {
            return std::find_if(c.windows.begin(), c.windows.end(),
                [&](const CaptureWindow &w) { return w.windowID == selection->window; });
        };
        if (find(content) == content.windows.end()) {
            QCoro::Task<ShareableContent> refreshing = freshContent();
            content = co_await std::move(refreshing);
        }
        auto window = find(content);
        if (window == content.windows.end()) {
            qCWarning(lcCapture).noquote()
                << QStringLiteral("window: no SCWindow for id %1 — window closed before shot")
                       .arg(selection->window);
            throw CaptureError(CaptureError::Code::windowNotFound);
        }
        const CaptureWindow target = *window;
        if (!target.className.isEmpty() || !target.title.isEmpty())
            appInfo = CapturedWindowAppInfo { target.className.isEmpty() ? target.title : target.className,
                target.className };
        const bool covered = std::any_of(content.windows.cbegin(), window,
            [&](const CaptureWindow &above) { return above.frame.intersects(target.frame); });
        if (!covered) {
            // Nothing lies over it: the screen shows it as the user saw it.
            QCoro::Task<QImage> cutting = cut(target.frame.intersected(display.frame));
            image = co_await std::move(cutting);
        } else {
            QCoro::Task<> raising = raiseWindowForCapture(target.windowID);
            co_await std::move(raising);
            // The overlay has just left the screen: without a compositor the window redraws
            // what it covered by itself.
            QCoro::Task<> settling = m_deps.clock->sleep(hiddenWindowSettle);
            co_await std::move(settling);
            QCoro::Task<QImage> grabbing = grabWithoutOwnWindows(target.frame);
            image = co_await std::move(grabbing);
        }
        break;
    }
    }
    if (image.isNull())
        throw CaptureError(CaptureError::Code::cropFailed);
    qCInfo(lcCapture).noquote() << line << sizeText(image);
    QCoro::Task<bool> delivering
        = flashAndDeliver(std::move(image), appInfo, display, reported, trigger, onImageReady);
    co_return co_await std::move(delivering);
}

// ---- steps ------------------------------------------------------------------------------------

QCoro::Task<QImage> CaptureService::grabWithoutOwnWindows(QRect rect, std::function<void()> *restoreLater)
{
    QPointer<CaptureService> self(this);
    ScreenCapture *layer = m_deps.screenCapture;
    TraceInterval filtering("content_filter_resolve", *m_deps.clock);
    // Without a compositor the server leaves a hidden window's pixels on screen until the window
    // beneath draws over them. Every area a window of ours leaves is watched from the moment it
    // goes: those hidden here, and those left a moment ago (the panel the capture gate hid, a
    // slide).
    const int hidden = m_deps.interaction->hideOwnWindows();
    layer->syncServer();
    const QRegion uncovered = m_deps.interaction->vacatedArea().intersected(rect);
    if (!uncovered.isEmpty()) {
        QCoro::Task<> settling = waitForRepaint(uncovered, layer->watchingRepaint());
        co_await std::move(settling);
        if (!self)
            co_return QImage();
    }
    layer->endRepaintWatch();
    filtering.end();
    auto restore = [self, hidden] {
        if (self && hidden > 0)
            self->m_deps.interaction->restoreOwnWindows();
    };
    try {
        TraceInterval grabbingInterval("sck_capture", *m_deps.clock);
        QCoro::Task<QImage> grabbing = layer->captureImage(rect);
        QImage image = co_await std::move(grabbing);
        grabbingInterval.end();
        if (self)
            self->m_lastGrabRect = rect;
        if (restoreLater)
            *restoreLater = restore;
        else
            restore();
        if (self)
            releaseGrabMemoryLater();
        co_return image;
    } catch (...) {
        restore();
        throw;
    }
}

void CaptureService::readyGrabMemoryForNext()
{
    if (m_lastGrabRect.isEmpty())
        return;
    // The server writes a new segment's pages with a fault each, which on a virtual machine takes
    // longer than a whole capture; done after the hand-off (the flash and the panel need the
    // server meanwhile), it is paid while nobody waits. The layer does nothing when it already
    // holds the memory, and gives it back with the grab's own.
    ScreenCapture *layer = m_deps.screenCapture;
    [[maybe_unused]] QFuture<void> readying = runDetached(m_grabMemoryThread, TaskPriority::background,
        [layer, rect = m_lastGrabRect] { layer->readyGrabMemory(rect); });
}

void CaptureService::releaseGrabMemoryLater()
{
    m_grabMemoryRelease.cancel();
    ScreenCapture *layer = m_deps.screenCapture;
    m_grabMemoryRelease
        = m_deps.clock->scheduleAfter(grabMemoryKept, this, [layer] { layer->releaseGrabMemory(); });
}

QCoro::Task<> CaptureService::waitForRepaint(QRegion uncovered, bool watching)
{
    QPointer<CaptureService> self(this);
    Clock &clock = *m_deps.clock;
    ScreenCapture *layer = m_deps.screenCapture;
    if (!watching) {
        // Nothing tells when the windows beneath have drawn: they get the whole settle time.
        QCoro::Task<> settling = clock.sleep(hiddenWindowSettle);
        co_await std::move(settling);
        co_return;
    }
    const auto deadline = clock.elapsed() + hiddenWindowRepaintLimit;
    QRegion drawn;
    auto lastDrawn = clock.elapsed();
    while (clock.elapsed() < deadline) {
        const QRegion now = layer->repaintedArea();
        if (now != drawn) {
            drawn = now;
            lastDrawn = clock.elapsed();
        }
        // A window may fill its background first and draw its content a moment later.
        if (uncovered.subtracted(drawn).isEmpty() && clock.elapsed() - lastDrawn >= repaintQuiet)
            co_return;
        QCoro::Task<> polling = clock.sleep(repaintPoll);
        co_await std::move(polling);
        if (!self)
            co_return;
    }
    qCInfo(lcCapture).noquote() << "grab: the area of our hidden windows was not repainted in time"
                                << uncovered.subtracted(drawn).boundingRect() << "— grabbing anyway";
}

QCoro::Task<> CaptureService::raiseWindowForCapture(uint32_t windowID)
{
    ScreenCapture *layer = m_deps.screenCapture;
    layer->activateWindow(windowID);
    const auto deadline = m_deps.clock->elapsed() + raiseDeadline;
    while (m_deps.clock->elapsed() < deadline) {
        if (layer->activeWindow() == windowID) {
            qCInfo(lcCapture) << "window raise: raised and focused";
            co_return;
        }
        QCoro::Task<> waiting = m_deps.clock->sleep(raisePoll);
        co_await std::move(waiting);
    }
    qCInfo(lcCapture) << "window raise: timed out waiting to come forward — capturing anyway";
}

QCoro::Task<> CaptureService::triggerFlash(const CaptureDisplay &display)
{
    TraceInterval interval("flash", *m_deps.clock);
    if (m_deps.settings.captureSoundEnabled && m_deps.settings.captureSoundEnabled()) {
        // Logged: a desktop without a sound server plays nothing, and the line still shows the ask.
        qCInfo(lcCapture) << "capture: shutter sound requested";
        m_deps.interaction->playShutterSound();
    }
    QCoro::Task<> flashing = m_deps.interaction->flash(display);
    co_await std::move(flashing);
}

QCoro::Task<bool> CaptureService::flashAndDeliver(QImage image, std::optional<CapturedWindowAppInfo> appInfo,
    const CaptureDisplay &display, CaptureMode mode, CaptureTrigger trigger, const ImageReady &onImageReady,
    std::function<void()> encodingStarted)
{
    // The encoding starts on its worker first. The flash (the grab is taken, so it cannot be in
    // it) and its sound, whose device may take a while to answer, follow on this thread, then
    // the clipboard and the callback that reveals the panel; nothing reaches the library before
    // the callback has run.
    const auto bookkeeping = std::make_shared<std::function<void()>>();
    QCoro::Task<bool> ingesting = ingestCapturedImage(image, std::move(appInfo), mode, trigger, bookkeeping);
    if (encodingStarted)
        encodingStarted();
    QCoro::Task<> flashing = triggerFlash(display);
    if (m_deps.settings.autoCopyAfterCapture && m_deps.settings.autoCopyAfterCapture()) {
        m_deps.interaction->copyImage(image);
        qCInfo(lcCapture) << "capture: copied to clipboard (lazy)";
    }
    if (onImageReady) {
        TraceInterval interval("on_image_ready", *m_deps.clock);
        onImageReady(image);
    }
    image = QImage();
    QPointer<CaptureService> self(this);
    const bool stored = co_await std::move(ingesting);
    // The first-capture milestone and the capture count are settings, written to disk and
    // flushed on this thread (the milestone at once, the count on the next turn): done once the
    // flash is over, those writes do not hold back the new row's way into the panel. A quit
    // meanwhile still does them.
    const auto keepBooks = [bookkeeping] {
        if (const std::function<void()> books = std::exchange(*bookkeeping, nullptr))
            books();
    };
    QMetaObject::Connection booksOnQuit;
    if (*bookkeeping && self && QCoreApplication::instance())
        booksOnQuit = connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, keepBooks);
    co_await std::move(flashing);
    QObject::disconnect(booksOnQuit);
    keepBooks();
    if (self)
        self->readyGrabMemoryForNext();
    co_return stored;
}

// ---- hand-off ---------------------------------------------------------------------------------

QCoro::Task<bool> CaptureService::ingestCapturedImage(QImage image, std::optional<CapturedWindowAppInfo> appInfo,
    CaptureMode mode, CaptureTrigger trigger, std::shared_ptr<std::function<void()>> bookkeeping)
{
    QPointer<CaptureService> self(this);
    TraceInterval ingestInterval("ingest", *m_deps.clock);
    const std::function<QByteArray(const QImage &)> encode = m_deps.encode;
    TraceInterval encodeInterval("png_encode", *m_deps.clock);
    const QDateTime createdAt = m_deps.clock->now();
    // The original is written by the worker that encodes it, as soon as its bytes are there: the
    // file does not wait for a turn of this thread (which the panel's reveal and the flash keep
    // busy meanwhile) nor for the library's look-ups. The library removes it again when the
    // bytes turn out to be there already.
    const std::optional<FileStore::ReservedOriginal> reserved = m_deps.fileStore->reserveOriginal(createdAt);
    const QString originalPath = reserved ? reserved->path : QString();
    auto encoded = std::make_shared<QPromise<std::pair<QByteArray, QByteArray>>>();
    encoded->start();
    QFuture<std::pair<QByteArray, QByteArray>> encoding = encoded->future();
    QFuture<bool> writing = runDetached(TaskPriority::utility, [encode, image, encoded, originalPath] {
        QByteArray png;
        try {
            png = encode(image);
        } catch (...) {
            encoded->setException(std::current_exception());
            encoded->finish();
            return false;
        }
        // The digest the library files the capture under is taken beside the writing: the
        // original reaches its folder without waiting for it.
        const auto publish = [&png, &encoded] {
            QByteArray digest = png.isEmpty() ? QByteArray() : Sha256::hash(png);
            encoded->addResult(std::pair { png, std::move(digest) });
            encoded->finish();
        };
        std::optional<std::jthread> digesting;
        try {
            digesting.emplace(publish);
        } catch (const std::system_error &) {
            publish(); // no thread to spare: the digest first, as it comes
        }
        return !png.isEmpty() && !originalPath.isEmpty() && FileStore::writeOriginal(png, originalPath);
    });
    // The thumbnail is made meanwhile on its own thread, so that the library can write it beside
    // the original instead of after it. Its scaling may take longer than the encoding: the
    // original does not wait for it.
    QFuture<std::pair<QImage, QByteArray>> thumbnailing
        = runDetached(m_thumbnailThread, TaskPriority::utility, [image] {
              FileStore::PreparedThumbnail thumbnail = FileStore::prepareThumbnail(image);
              return std::pair { std::move(thumbnail.image), std::move(thumbnail.jpeg) };
          });
    auto [png, digest] = co_await encoding;
    encodeInterval.end();
    if (!self) {
        // Nobody is left to hand the capture to the library: no row will name the file.
        if (co_await writing)
            QFile::remove(originalPath);
        co_return false;
    }
    if (png.isEmpty()) {
        reportIngestFailure("ingest: PNG encode failed", QStringLiteral("encode_failed"),
            QStringLiteral("mac_capture_png_encode"), QStringLiteral("PNG encode failed"),
            tr("Couldn't process that screenshot"), mode, trigger);
        co_return false;
    }
    // The clipboard's copy of the capture keeps the PNG from now on, not a full screen of the
    // grab's shared memory, which then goes back with the grab's other memory.
    m_deps.interaction->copiedImageEncoded(image, png);
    IngestedScreenshot item;
    item.localId = QStringLiteral("capture-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    item.localIdIsNew = true;
    item.createdAt = createdAt;
    if (reserved)
        item.originalInFlight = OriginalInFlight { reserved->id, reserved->path, writing };
    item.width = image.width();
    item.height = image.height();
    if (appInfo)
        item.deviceMetadata
            = DeviceMetadata(QString(), QString(), std::nullopt, appInfo->appName, appInfo->bundleIdentifier);
    item.fidelity = OriginalFidelity::original;
    const qsizetype byteCount = png.size();
    item.imageData = png;
    item.sha256 = digest;
    // The thumbnails are scaled from the picture in memory rather than from the PNG decoded again.
    item.decodedImage = image;
    item.thumbnailInFlight = thumbnailing;
    QCoro::Task<FileStore::IngestOutcome> ingesting
        = m_deps.fileStore->ingest(std::move(item), Screenshot::Source::macos, *m_deps.store);
    const FileStore::IngestOutcome outcome = co_await std::move(ingesting);
    if (!self)
        co_return outcome != FileStore::IngestOutcome::failed;
    if (outcome == FileStore::IngestOutcome::failed) {
        reportIngestFailure("ingest: capture could not be saved", QStringLiteral("ingest_failed"),
            QStringLiteral("mac_capture_save"), QStringLiteral("Capture ingest failed"),
            tr("Couldn't save the screenshot"), mode, trigger);
        co_return false;
    }
    qCInfo(lcCapture).noquote() << QStringLiteral("ingest OK: %1 bytes → feed").arg(byteCount);
    if (outcome == FileStore::IngestOutcome::duplicate) {
        // The library keeps one row for these bytes: the capture is that one, and the user sees it.
        [[maybe_unused]] QCoro::Task<> showing = showAlreadyInLibrary(std::move(png));
    }
    m_deps.reporter.track(QStringLiteral("screenshot_captured"),
        { { QStringLiteral("width"), QString::number(image.width()) },
            { QStringLiteral("height"), QString::number(image.height()) },
            { QStringLiteral("footprint_mb"), m_deps.reporter.footprint() },
            { QStringLiteral("mode"), captureModeTelemetryText(mode) },
            { QStringLiteral("trigger"), captureTriggerTelemetryText(trigger) } });
    std::function<void()> books = [reporter = m_deps.reporter, capturedAt = m_deps.clock->now()] {
        if (reporter.markFirstCapture)
            reporter.markFirstCapture(capturedAt);
        if (reporter.recordCaptureForCrossPromotion)
            reporter.recordCaptureForCrossPromotion();
    };
    if (bookkeeping)
        *bookkeeping = std::move(books);
    else
        books();
    co_return true;
}

QCoro::Task<> CaptureService::showAlreadyInLibrary(QByteArray png)
{
    QPointer<CaptureService> self(this);
    if (m_deps.reporter.showAlreadyInLibraryToast)
        m_deps.reporter.showAlreadyInLibraryToast();
    QFuture<QByteArray> hashing = runDetached(TaskPriority::utility, [png] { return Sha256::hash(png); });
    const QByteArray digest = co_await hashing;
    if (!self)
        co_return;
    std::optional<Screenshot> existing;
    try {
        std::shared_ptr<AppDatabase> database = m_deps.store->sharedDatabase();
        auto reading = database->dbWriter().read(
            [digest](SqlConnection &db) { return FileStore::fetchScreenshot(digest, db); });
        existing = co_await std::move(reading);
    } catch (const std::exception &error) {
        qCWarning(lcCapture).noquote()
            << "ingest: the screenshot already in the library could not be read —" << error.what();
        co_return;
    }
    if (!self || !existing)
        co_return;
    qCInfo(lcCapture).noquote() << QStringLiteral("ingest: already in the library as %1")
                                       .arg(existing->id().toString(QUuid::WithoutBraces).left(8).toUpper());
    if (m_deps.reporter.showScreenshot)
        m_deps.reporter.showScreenshot(existing->id());
}

void CaptureService::reportIngestFailure(const char *logLine, const QString &reason, const QString &operation,
    const QString &failureReason, const QString &toast, CaptureMode mode, CaptureTrigger trigger)
{
    qCWarning(lcCapture) << logLine;
    m_deps.reporter.track(QStringLiteral("capture_failed"),
        { { QStringLiteral("reason"), reason },
            { QStringLiteral("footprint_mb"), m_deps.reporter.footprint() },
            { QStringLiteral("mode"), captureModeTelemetryText(mode) },
            { QStringLiteral("trigger"), captureTriggerTelemetryText(trigger) } });
    m_deps.reporter.reportFailure(operation, failureReason);
    m_deps.reporter.showFailureToast(toast);
    m_deps.reporter.post(captureFailedNotification);
}

// ---- warm-up and windows ----------------------------------------------------------------------

QCoro::Task<bool> CaptureService::warmUpScreenAccess()
{
    if (m_deps.screenCapture->grabsThroughDesktop()) {
        // Every portal screenshot may show the desktop's dialog or flash: none is thrown away.
        qCInfo(lcCapture) << "warmUpScreenAccess: skipped — the desktop portal takes each capture itself";
        co_return false;
    }
    qCInfo(lcCapture) << "warmUpScreenAccess: firing 2×2 throwaway capture";
    try {
        QCoro::Task<ShareableContent> fetching = shareableContent();
        const ShareableContent content = co_await std::move(fetching);
        if (content.displays.empty()) {
            qCWarning(lcCapture) << "warmUpScreenAccess: no display available";
            co_return false;
        }
        QCoro::Task<QImage> grabbing = m_deps.screenCapture->captureImage(
            QRect(content.displays.front().frame.topLeft(), QSize(2, 2)));
        co_await std::move(grabbing);
        m_deps.screenCapture->releaseGrabMemory();
        qCInfo(lcCapture) << "warmUpScreenAccess: succeeded";
        co_return true;
    } catch (const ScreenCaptureError &error) {
        qCWarning(lcCapture).noquote() << "warmUpScreenAccess: failed —" << error.message();
        co_return false;
    }
}

void CaptureService::showScreenRecordingPermissionWindow()
{
    m_deps.interaction->showPermissionWindow();
}

void CaptureService::showShortcutsTutorialWindow()
{
    m_deps.interaction->showShortcutsTutorialWindow();
}

} // namespace tessaly

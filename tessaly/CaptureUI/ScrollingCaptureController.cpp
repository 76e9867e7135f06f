#include "tessaly/CaptureUI/ScrollingCaptureController.h"

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "tessaly/CaptureUI/CaptureInteraction.h"
#include "tessaly/CaptureUI/CaptureTypes.h"
#include "tessaly/CaptureUI/ScrollFrameCollector.h"
#include "tessaly/CaptureUI/ScrollingCapturePacing.h"
#include "tessaly/CaptureUI/ScrollingCaptureRunState.h"
#include "tessaly/FileStore/DetachedTask.h"

#include <QPointer>

#include <memory>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcCapture)

namespace {

// The run flag is true for exactly as long as a run lasts, whichever way it ends.
class RunningScope {
public:
    RunningScope() { ScrollingCaptureRunState::shared().setRunning(true); }
    ~RunningScope() { ScrollingCaptureRunState::shared().setRunning(false); }
    RunningScope(const RunningScope &) = delete;
    RunningScope &operator=(const RunningScope &) = delete;
};

// What the worker's finish step hands back (a future's value must be default-constructible).
struct FinishedImage {
    std::optional<QImage> image;
    std::optional<Error> error;
};

// Grabs the area on every tick and hands each frame to the collector on a worker. One frame is
// in hand at a time: a tick that comes while the previous grab or intake still runs is dropped,
// as a stream drops frames its consumer is too slow for.
class ScrollFramePump : public QObject {
public:
    ScrollFramePump(const ScrollingCaptureController::Dependencies &deps, QRect pixels,
        std::shared_ptr<ScrollFrameCollector> collector)
        : m_deps(deps)
        , m_pixels(pixels)
        , m_collector(std::move(collector))
    {
    }

    // The first frame is taken at once: it is the top of the image.
    void start() { tick(); }

    // No further ticks; waits for the frame in hand, if any.
    QCoro::Task<> stop()
    {
        m_stopped = true;
        m_next.cancel();
        if (m_inHand) {
            QCoro::Task<> inHand = std::move(*m_inHand);
            m_inHand.reset();
            co_await std::move(inHand);
        }
    }

private:
    void tick()
    {
        if (m_stopped || m_failed)
            return;
        m_next
            = m_deps.clock->scheduleAfter(ScrollingCapturePacing::frameInterval(), this, [this] { tick(); });
        if (m_busy)
            return;
        m_busy = true;
        m_inHand.emplace(takeFrame());
    }

    QCoro::Task<> takeFrame()
    {
        QPointer<ScrollFramePump> self(this);
        QImage frame;
        try {
            QCoro::Task<QImage> grabbing = m_deps.screenCapture->captureImage(m_pixels);
            frame = co_await std::move(grabbing);
        } catch (const ScreenCaptureError &error) {
            qCWarning(lcCapture).noquote() << "scrolling capture: stream stopped early —" << error.message();
            if (self)
                self->m_failed = true;
            // The capture ends with what was stitched so far.
            ScrollingCapturePacing::streamStopped();
        }
        if (self && !self->m_failed && !self->m_stopped) {
            std::shared_ptr<ScrollFrameCollector> collector = m_collector;
            QFuture<bool> taking = runDetached(
                TaskPriority::userInitiated, [collector, frame] { return collector->intake(frame); });
            co_await taking;
        }
        if (!self)
            co_return;
        self->m_busy = false;
        if (self->m_deps.onFrameHandled)
            self->m_deps.onFrameHandled();
    }

    ScrollingCaptureController::Dependencies m_deps;
    QRect m_pixels;
    std::shared_ptr<ScrollFrameCollector> m_collector;
    Clock::Handle m_next;
    std::optional<QCoro::Task<>> m_inHand;
    bool m_busy = false;
    bool m_stopped = false;
    bool m_failed = false;
};

} // namespace

QCoro::Task<std::optional<QImage>> ScrollingCaptureController::run(
    Dependencies deps, CaptureDisplay display, QRect pixels)
{
    RunningScope running;
    if (pixels.isEmpty()) {
        qCInfo(lcCapture) << "scrolling: the area lies off the display";
        co_return std::nullopt;
    }
    auto collector = std::make_shared<ScrollFrameCollector>(&ScrollingCapturePacing::frameAppended);
    deps.screenCapture->prepareGrab(pixels);
    ScrollFramePump pump(deps, pixels, collector);
    pump.start();
    deps.windows->showScrollingOutline(display, pixels);
    QCoro::Task<> hinting = deps.windows->presentScrollingHint(display, pixels);
    co_await std::move(hinting);
    deps.windows->closeScrollingOutline();
    QCoro::Task<> stopping = pump.stop();
    co_await std::move(stopping);
    QFuture<FinishedImage> finishing = runDetached(TaskPriority::userInitiated, [collector] {
        Result<std::optional<QImage>> finished = collector->finishImage();
        return finished ? FinishedImage { std::move(finished.value()), std::nullopt }
                        : FinishedImage { std::nullopt, finished.error() };
    });
    FinishedImage finished = co_await finishing;
    if (finished.error) {
        qCWarning(lcCapture).noquote()
            << "scrolling: the image could not be built —" << finished.error->message;
        throw CaptureError(CaptureError::Code::cropFailed);
    }
    co_return std::move(finished.image);
}

} // namespace tessaly

#include "tessaly/CaptureUI/ScrollingCapturePacing.h"

#include "tessaly/CaptureUI/ScrollingCaptureHint.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tessaly {

std::chrono::milliseconds ScrollingCapturePacing::frameInterval()
{
    // One quarter of a second; a function-local constant is initialised once, thread-safely.
    static const std::chrono::milliseconds interval { 1000 / 4 };
    return interval;
}

void ScrollingCapturePacing::frameAppended()
{
    startOnMainThread(&ScrollingCapturePacing::markScrolledStep);
}

void ScrollingCapturePacing::streamStopped()
{
    startOnMainThread(&ScrollingCapturePacing::finishStep);
}

void ScrollingCapturePacing::markScrolledStep()
{
    if (ScrollingCaptureHint *hint = ScrollingCaptureHint::current())
        hint->markScrolled();
}

void ScrollingCapturePacing::finishStep()
{
    if (ScrollingCaptureHint *hint = ScrollingCaptureHint::current())
        hint->finish();
}

void ScrollingCapturePacing::startOnMainThread(void (*step)())
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || !step)
        return;
    // Queued to the application object's (the main) thread: the caller never waits for it.
    QMetaObject::invokeMethod(application, [step] { step(); }, Qt::QueuedConnection);
}

} // namespace tessaly

/*
 * Reads the system time and runs delayed callbacks through single-shot timers. A token shared by
 * the returned handle and the timer decides whether a callback may still run.
 */
#include "Core/SystemClock.h"

#include "Core/HappensBefore.h"

#include <QThread>
#include <QTimer>

namespace tessaly {

SystemClock::SystemClock()
{
    m_started.start();
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

std::chrono::milliseconds SystemClock::elapsed() const
{
    return std::chrono::milliseconds(m_started.elapsed());
}

Clock::Handle SystemClock::scheduleAfter(
    std::chrono::milliseconds delay, QObject *context, std::function<void()> callback)
{
    auto token = std::make_shared<Handle::Token>();
    // The claim comes first: when it is refused, the callback is skipped although the timer fired.
    auto fire = [token, callback = std::move(callback)] {
        if (!token->claimRun())
            return;
        callback();
    };
    // Runs on the context's thread, so after a cross-thread call the delay counts from when that
    // thread gets to it. A negative delay becomes 0, which still waits for the event loop.
    const auto start = [delay, context, token, fire = std::move(fire)] {
        handedOver(token.get());
        QTimer::singleShot(std::max(delay, std::chrono::milliseconds(0)), Qt::PreciseTimer, context, fire);
    };
    // A timer must be started on the thread its context lives in.
    if (context->thread() == QThread::currentThread())
        start();
    else {
        handingOver(token.get());
        QMetaObject::invokeMethod(context, start, Qt::QueuedConnection);
    }
    return Handle(token);
}

} // namespace tessaly

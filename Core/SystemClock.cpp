#include "Core/SystemClock.h"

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
    auto fire = [token, callback = std::move(callback)] {
        if (token->cancelled || token->fired.exchange(true))
            return;
        callback();
    };
    const auto start = [delay, context, fire = std::move(fire)] {
        QTimer::singleShot(std::max(delay, std::chrono::milliseconds(0)), Qt::PreciseTimer, context, fire);
    };
    // A timer must be started on the thread its context lives in.
    if (context->thread() == QThread::currentThread())
        start();
    else
        QMetaObject::invokeMethod(context, start, Qt::QueuedConnection);
    return Handle(token);
}

} // namespace tessaly

/*
 * Limits how often each event name is admitted by keeping its admission times over a sliding
 * window, and counts the refusals so the next admitted event can report them.
 */
#include "Telemetry/EventRateLimiter.h"

#include "Core/Clock.h"

namespace tessaly {

EventRateLimiter::EventRateLimiter(std::function<QDateTime()> now)
    : m_now(now ? std::move(now) : [] { return Clock::system().now(); })
{
}

std::optional<QMap<QString, QString>> EventRateLimiter::admit(const QString &name)
{
    const QDateTime now = m_now();
    constexpr qint64 windowMs = qint64(windowSeconds * 1000);
    QList<QDateTime> times = m_admissionTimes.value(name);
    // Only dates strictly older than the window leave; future dates (a clock set back) stay.
    times.removeIf([&](const QDateTime &admitted) { return admitted.msecsTo(now) > windowMs; });

    if (times.size() < maxEventsPerWindow) {
        times.append(now);
        m_admissionTimes.insert(name, times);
        QMap<QString, QString> extra;
        // Indexing creates a zero count for a new name. After three refusals the next admission
        // returns dropped_since_last as "3" and resets the stored count through this reference, so
        // each refusal is reported once.
        int64_t &dropped = m_droppedSinceLast[name];
        if (dropped > 0) {
            extra.insert(QStringLiteral("dropped_since_last"), QString::number(dropped));
            dropped = 0;
        }
        return extra;
    }
    m_droppedSinceLast[name] += 1;
    m_admissionTimes.insert(name, times);
    return std::nullopt;
}

} // namespace tessaly

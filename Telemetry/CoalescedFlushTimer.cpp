/*
 * Keeps at most one pending call on the clock, remembering its deadline so that a new request
 * replaces it only when it would come due earlier.
 */
#include "Telemetry/CoalescedFlushTimer.h"

#include <cmath>

namespace tessaly {

CoalescedFlushTimer::CoalescedFlushTimer(Clock &clock, QObject *context, std::function<void()> onDue)
    : m_clock(clock)
    , m_context(context)
    , m_onDue(std::move(onDue))
{
}

void CoalescedFlushTimer::schedule(const QDateTime &now, double delaySeconds)
{
    // Rounds to whole milliseconds and treats a negative delay as zero: 1.5 becomes 1500, -2
    // becomes 0.
    const qint64 delayMs = std::max<qint64>(0, qint64(std::llround(delaySeconds * 1000)));
    const QDateTime deadline = now.addMSecs(delayMs);
    if (m_deadline && *m_deadline <= deadline)
        return;
    m_handle.cancel();
    m_deadline = deadline;
    m_handle = m_clock.scheduleAfter(std::chrono::milliseconds(delayMs), m_context, m_onDue);
}

void CoalescedFlushTimer::clear()
{
    m_handle.cancel();
    m_handle = {};
    m_deadline.reset();
}

} // namespace tessaly

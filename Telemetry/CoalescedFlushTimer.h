#pragma once

#include "Core/Clock.h"
#include "Telemetry/CoalescingWindow.h"

#include <QDateTime>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

class QObject;

namespace tessaly {

// The flush timer of the coalesced sync telemetry (the failure and completion aggregators, the
// stage telemetry and the latency probe): a burst of reports is flushed one
// delay after its first report (later reports do not push it back), and a longer timer armed
// for a cooldown gives way to a shorter one. The call runs on the context's thread and is
// dropped once the context is gone, so a timer never outlives its aggregator.
class CoalescedFlushTimer {
public:
    CoalescedFlushTimer(Clock &clock, QObject *context, std::function<void()> onDue);

    // Arms the timer for `now` + `delaySeconds`, unless one is armed for that time or earlier.
    void schedule(const QDateTime &now, double delaySeconds);
    // Disarms it (the flush itself starts with this).
    void clear();
    bool isArmed() const { return m_deadline.has_value(); }

    // The flush the keyed reporters run: disarms the timer, hands every pending entry whose key
    // has no cooldown left to `report` (which answers whether it sent something, and so whether
    // the key's cooldown grows) and drops it, keeps the entries still cooling down, and re-arms
    // the timer for the first of them to come due.
    template<class Key, class Entry, class Report>
    void flush(
        std::map<Key, Entry> &pending, CoalescingWindow<Key> &window, const QDateTime &now, Report report)
    {
        clear();
        std::optional<double> nextDelay;
        for (auto it = pending.begin(); it != pending.end();) {
            const double remaining = window.remainingCooldown(it->first, now);
            if (remaining > 0) {
                nextDelay = nextDelay ? std::min(*nextDelay, remaining) : remaining;
                ++it;
                continue;
            }
            if (report(it->first, it->second))
                window.recordEmission(it->first, now);
            it = pending.erase(it);
        }
        if (nextDelay)
            schedule(now, *nextDelay);
    }
    std::optional<QDateTime> deadline() const { return m_deadline; }

private:
    Clock &m_clock;
    QObject *m_context;
    std::function<void()> m_onDue;
    std::optional<QDateTime> m_deadline;
    Clock::Handle m_handle;
};

} // namespace tessaly

#pragma once

#include "Core/Clock.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace tessaly {

// Runs an action at most once per interval. The first trigger() runs it at once and opens an
// interval; triggers during the interval collapse into one trailing call at its end, which
// opens the next interval. Use it on one thread (the one that made it); the action runs there.
// Destroying the throttler drops a pending trailing call.
class Throttler {
public:
    Throttler(Clock &clock, std::chrono::milliseconds interval, std::function<void()> action);
    ~Throttler();

    Throttler(const Throttler &) = delete;
    Throttler &operator=(const Throttler &) = delete;

    void trigger();
    // Drops a pending trailing call (the current interval still holds back the next one).
    void cancel();
    bool hasTrailingCall() const { return m_trailing; }

private:
    void fire();
    void onIntervalEnd();

    Clock &m_clock;
    const std::chrono::milliseconds m_interval;
    std::function<void()> m_action;
    std::unique_ptr<QObject> m_guard;
    Clock::Handle m_timer;
    bool m_inInterval = false;
    bool m_trailing = false;
};

} // namespace tessaly

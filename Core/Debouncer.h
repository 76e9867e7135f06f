#pragma once

#include "Core/Clock.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace tessaly {

// Runs an action once after a quiet period: every trigger() restarts the period, so a burst
// of triggers gives one call, quietPeriod after the last of them. Use it on one thread (the
// one that made it); the action runs there. Destroying the debouncer drops a pending call.
class Debouncer {
public:
    Debouncer(Clock &clock, std::chrono::milliseconds quietPeriod, std::function<void()> action);
    ~Debouncer();

    Debouncer(const Debouncer &) = delete;
    Debouncer &operator=(const Debouncer &) = delete;

    void trigger();
    // Drops a pending call.
    void cancel();
    // Runs a pending call now (for example before quitting); nothing when none is pending.
    void flush();
    bool isPending() const { return m_pending; }

private:
    void schedule(std::chrono::milliseconds delay);
    void onTimer();

    Clock &m_clock;
    const std::chrono::milliseconds m_quietPeriod;
    std::function<void()> m_action;
    std::unique_ptr<QObject> m_guard; // context of the scheduled calls; dies with us
    Clock::Handle m_timer;
    std::chrono::milliseconds m_deadline { 0 };
    bool m_pending = false;
    bool m_timerArmed = false;
};

} // namespace tessaly

#include "Core/Debouncer.h"

namespace tessaly {

Debouncer::Debouncer(Clock &clock, std::chrono::milliseconds quietPeriod, std::function<void()> action)
    : m_clock(clock)
    , m_quietPeriod(quietPeriod)
    , m_action(std::move(action))
    , m_guard(std::make_unique<QObject>())
{
}

Debouncer::~Debouncer()
{
    m_timer.cancel();
}

void Debouncer::trigger()
{
    m_deadline = m_clock.elapsed() + m_quietPeriod;
    m_pending = true;
    // One timer at a time: when it fires early (because of later triggers) it re-arms for
    // the rest of the period, so a burst of triggers costs no timer churn.
    if (!m_timerArmed)
        schedule(m_quietPeriod);
}

void Debouncer::cancel()
{
    m_pending = false;
    m_timerArmed = false;
    m_timer.cancel();
}

void Debouncer::flush()
{
    if (!m_pending)
        return;
    cancel();
    auto action = m_action; // the action may destroy this debouncer
    action();
}

void Debouncer::schedule(std::chrono::milliseconds delay)
{
    m_timerArmed = true;
    m_timer = m_clock.scheduleAfter(delay, m_guard.get(), [this] { onTimer(); });
}

void Debouncer::onTimer()
{
    m_timerArmed = false;
    if (!m_pending)
        return;
    const auto now = m_clock.elapsed();
    if (now < m_deadline) {
        schedule(m_deadline - now);
        return;
    }
    m_pending = false;
    auto action = m_action;
    action();
}

} // namespace tessaly

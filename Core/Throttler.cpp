#include "Core/Throttler.h"

namespace tessaly {

Throttler::Throttler(Clock &clock, std::chrono::milliseconds interval, std::function<void()> action)
    : m_clock(clock)
    , m_interval(interval)
    , m_action(std::move(action))
    , m_guard(std::make_unique<QObject>())
{
}

Throttler::~Throttler()
{
    m_timer.cancel();
}

void Throttler::trigger()
{
    if (m_inInterval)
        m_trailing = true;
    else
        fire();
}

void Throttler::cancel()
{
    m_trailing = false;
}

void Throttler::fire()
{
    // Open the interval before running the action, so a trigger from inside it is held back.
    m_inInterval = true;
    m_timer = m_clock.scheduleAfter(m_interval, m_guard.get(), [this] { onIntervalEnd(); });
    auto action = m_action; // the action may destroy this throttler
    action();
}

void Throttler::onIntervalEnd()
{
    m_inInterval = false;
    if (m_trailing) {
        m_trailing = false;
        fire();
    }
}

} // namespace tessaly

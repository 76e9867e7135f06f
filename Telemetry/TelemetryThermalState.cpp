#include "Telemetry/TelemetryThermalState.h"

namespace tessaly {

namespace {

QString nameOf(int state)
{
    return state < 0 ? QStringLiteral("unknown") : thermalStateName(ThermalState(state));
}

} // namespace

TelemetryThermalState::TelemetryThermalState(ThermalMonitor &monitor)
    : m_monitor(monitor)
{
}

TelemetryThermalState::~TelemetryThermalState()
{
    m_stopped->store(true);
    if (m_updates)
        m_updates->close();
}

QCoro::Task<> TelemetryThermalState::follow()
{
    // What outlives this object; `this` is touched only while not stopped.
    const auto state = m_state;
    const auto stopped = m_stopped;
    // Subscribed before the first reading, so that no change between the two is missed.
    auto subscribe = m_monitor.updates();
    ThermalMonitor::Updates updates = co_await subscribe;
    if (stopped->load())
        co_return;
    m_updates = &updates;
    auto read = m_monitor.currentState();
    const ThermalState first = co_await read;
    if (stopped->load())
        co_return;
    state->store(int(first));
    for (;;) {
        auto next = updates.next();
        const std::optional<ThermalState> changed = co_await next;
        if (!changed || stopped->load())
            co_return;
        state->store(int(*changed));
    }
}

QString TelemetryThermalState::current() const
{
    return nameOf(m_state->load());
}

std::function<QString()> TelemetryThermalState::provider() const
{
    return [state = m_state] { return nameOf(state->load()); };
}

} // namespace tessaly

#include "Persistence/MonitoredThermalState.h"

#include <optional>
#include <utility>

namespace tessaly {

MonitoredThermalState::MonitoredThermalState(ThermalMonitor &monitor, QObject *parent)
    : ThermalStateSource(parent)
{
    follow(QPointer<MonitoredThermalState>(this), monitor);
}

MonitoredThermalState::~MonitoredThermalState() = default;

ThermalState MonitoredThermalState::currentState() const
{
    return m_state.load();
}

QCoro::Task<> MonitoredThermalState::follow(QPointer<MonitoredThermalState> self, ThermalMonitor &monitor)
{
    QCoro::Task<ThermalMonitor::Updates> subscribing = monitor.updates();
    ThermalMonitor::Updates updates = co_await std::move(subscribing);
    if (!self)
        co_return; // the subscription ends with this frame
    // Subscribed before reading: a change after the reading arrives as an update behind it.
    QCoro::Task<ThermalState> reading = monitor.currentState();
    const ThermalState initial = co_await std::move(reading);
    if (!self)
        co_return;
    self->m_updates = std::move(updates);
    self->m_hasReading = true;
    self->take(initial);
    while (true) {
        // The source's destruction closes the subscription, which ends this wait with nothing.
        QCoro::Task<std::optional<ThermalState>> next = self->m_updates.next();
        const std::optional<ThermalState> state = co_await std::move(next);
        if (!self || !state)
            co_return;
        self->take(*state);
    }
}

void MonitoredThermalState::take(ThermalState state)
{
    if (m_state.exchange(state) != state)
        Q_EMIT stateChanged();
}

} // namespace tessaly

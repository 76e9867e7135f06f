#pragma once

#include "Persistence/ThermalMonitor.h"
#include "Platform/Thermal/ThermalStateSource.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <atomic>

namespace tessaly {

// A thermal monitor's stream as a thermal-state source for one component on the GUI thread, so
// that every component follows the one observation of the zones the monitor makes instead of
// watching them itself. The monitor reads the zones on its own thread once per change notice and
// hands the state to every subscriber; this source remembers the last state it was handed and
// announces stateChanged() on its own thread when that differs from the one before.
// currentState() never reads the zones: it is the remembered state, nominal until the monitor's
// first reading arrives. Lives on the thread that made it; currentState() from any thread.
class MonitoredThermalState : public ThermalStateSource {
    Q_OBJECT
public:
    // `monitor` must outlive the source.
    explicit MonitoredThermalState(ThermalMonitor &monitor, QObject *parent = nullptr);
    ~MonitoredThermalState() override;

    ThermalState currentState() const override;
    // Whether the monitor's first reading has arrived.
    bool hasReading() const { return m_hasReading; }

private:
    static QCoro::Task<> follow(QPointer<MonitoredThermalState> self, ThermalMonitor &monitor);
    void take(ThermalState state);

    std::atomic<ThermalState> m_state { ThermalState::nominal };
    bool m_hasReading = false;
    ThermalMonitor::Updates m_updates; // closing it ends follow()
};

} // namespace tessaly

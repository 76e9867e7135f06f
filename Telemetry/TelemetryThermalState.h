#pragma once

#include "Persistence/ThermalMonitor.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace tessaly {

// The process's thermal state as telemetry reads it: the hub and the crash-report hooks ask
// synchronously, from any thread, so this keeps the latest state the thermal monitor reported
// and answers from it ("unknown" until the first reading).
class TelemetryThermalState {
public:
    explicit TelemetryThermalState(ThermalMonitor &monitor);
    // Ends the following of the monitor.
    ~TelemetryThermalState();

    TelemetryThermalState(const TelemetryThermalState &) = delete;
    TelemetryThermalState &operator=(const TelemetryThermalState &) = delete;

    // Subscribes to the monitor's changes, reads the state once, then follows every change until
    // destruction. Completes when following ends; the caller keeps the task running.
    QCoro::Task<> follow();

    // "nominal", "fair", "serious", "critical" or "unknown".
    QString current() const;
    // A provider for TelemetryHub::setThermalStateProvider() and the crash-report provider; it
    // stays valid after this object is gone (and then answers the last state).
    std::function<QString()> provider() const;

private:
    ThermalMonitor &m_monitor;
    // -1 until the first reading, else the ThermalState.
    std::shared_ptr<std::atomic<int>> m_state = std::make_shared<std::atomic<int>>(-1);
    std::shared_ptr<std::atomic<bool>> m_stopped = std::make_shared<std::atomic<bool>>(false);
    ThermalMonitor::Updates *m_updates = nullptr;
};

} // namespace tessaly

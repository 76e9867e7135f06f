#pragma once

#include "Platform/Thermal/ThermalStateSource.h"

#include <QString>

#include <chrono>

namespace tessaly {

class Clock;

// The thermal state of a Linux machine, from the kernel's thermal zones
// (<root>/thermal_zone*/temp and their trip_point_N_type / trip_point_N_temp).
//
// A zone whose temperature has reached a "critical" trip point makes the state critical, a "hot"
// one serious, a "passive" one (the kernel starts throttling) fair; "active" trip points only switch
// on fans and leave the state nominal. The hottest zone decides. A machine without zones, or whose
// files cannot be read, is nominal.
//
// The kernel sends no change notices, so while anyone listens to stateChanged() the source reads the
// zones every poll interval on its own thread and announces a change only when the state differs
// from the last one it saw. Reading a zone can take milliseconds (ACPI evaluates it), so keep the
// source off the GUI thread. Polling starts with the first connection to stateChanged().
class LinuxThermalStateSource : public ThermalStateSource {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultPollInterval { 5000 };
    static QString defaultRoot() { return QStringLiteral("/sys/class/thermal"); }

    // `clock` must outlive the source.
    LinuxThermalStateSource(Clock &clock, QString root = defaultRoot(),
        std::chrono::milliseconds pollInterval = defaultPollInterval, QObject *parent = nullptr);
    ~LinuxThermalStateSource() override;

    // Reads the zones afresh. Any thread.
    ThermalState currentState() const override;

    // The state of the zones below `root` as they are now.
    static ThermalState readState(const QString &root);

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    void startPolling();
    void poll();

    Clock &m_clock;
    const QString m_root;
    const std::chrono::milliseconds m_pollInterval;
    bool m_polling = false;
    ThermalState m_lastSeen = ThermalState::nominal;
};

} // namespace tessaly

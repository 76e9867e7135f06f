#pragma once

#include "Platform/Thermal/ThermalStateSource.h"

#include <QString>

class QSocketNotifier;

#include <chrono>
#include <functional>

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
// While anyone listens to stateChanged() the source follows the zones on its own thread and
// announces a change only when the state differs from the last one it saw. It wakes only when
// something can have changed: on the kernel's thermal notices (trip points crossed, zones added or
// removed) where the kernel sends them, not at all on a machine without zones, and by reading the
// zones every poll interval only where neither holds. Reading a zone can take milliseconds (ACPI
// evaluates it), so keep the source off the GUI thread. Watching starts with the first connection
// to stateChanged().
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
    // Whether `root` holds any thermal zone.
    static bool hasZones(const QString &root);

    // Opens the channel of change notices: a socket that turns readable on each notice (the source
    // owns and closes it), or -1 for none. By default the kernel's thermal notices for the
    // machine's own zones and none for any other root. Set before the first listener connects.
    using NoticeChannelOpener = std::function<int()>;
    void setNoticeChannelOpener(NoticeChannelOpener opener) { m_openNotices = std::move(opener); }

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    void startWatching();
    void startPolling();
    void poll();
    void readNotices();
    void announceIfChanged();

    Clock &m_clock;
    const QString m_root;
    const std::chrono::milliseconds m_pollInterval;
    NoticeChannelOpener m_openNotices;
    bool m_watching = false;
    bool m_polling = false;
    int m_notices = -1;
    QSocketNotifier *m_noticeNotifier = nullptr; // a child of the source
    ThermalState m_lastSeen = ThermalState::nominal;
};

} // namespace tessaly

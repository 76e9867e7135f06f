#pragma once

#include "Platform/MemoryPressure/MemoryPressureSource.h"

#include <QString>

#include <chrono>
#include <optional>

namespace tessaly {

class Clock;

// Memory pressure from the kernel's pressure-stall information (/proc/pressure/memory):
//
//   some avg10=1.23 avg60=0.50 avg300=0.10 total=12345
//   full avg10=0.00 avg60=0.00 avg300=0.00 total=0
//
// "some" is the share of the last 10 s in which at least one task waited for memory, "full" the
// share in which every task did. The file is read every poll interval on the clock; a rise to
// warning or critical is announced once, until the pressure falls back below warning. A kernel
// without the file announces nothing.
class LinuxMemoryPressureSource : public MemoryPressureSource {
    Q_OBJECT
public:
    struct Stall {
        double someAvg10 = 0;
        double fullAvg10 = 0;
    };
    static constexpr double warningSomeAvg10 = 10.0;
    static constexpr double criticalFullAvg10 = 5.0;
    static constexpr std::chrono::milliseconds defaultPollInterval { 2000 };
    static QString defaultPath() { return QStringLiteral("/proc/pressure/memory"); }

    // Polling starts at once; `clock` must outlive the source. `path` is a test hook.
    explicit LinuxMemoryPressureSource(Clock &clock, QString path = defaultPath(),
        std::chrono::milliseconds pollInterval = defaultPollInterval, QObject *parent = nullptr);

    // The "some" and "full" 10-second averages of a pressure file's text; absent when unreadable.
    static std::optional<Stall> parse(const QByteArray &text);
    // Nothing below warning.
    static std::optional<Level> levelFor(const Stall &stall);
    // Reads the file once and announces a rise (also called by the timer).
    void poll();

private:
    void schedule();

    Clock &m_clock;
    const QString m_path;
    const std::chrono::milliseconds m_pollInterval;
    std::optional<Level> m_lastLevel;
};

} // namespace tessaly

#pragma once

#include "Platform/MemoryPressure/MemoryPressureSource.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QSocketNotifier;

namespace tessaly {

class Clock;

// Memory pressure from the kernel's pressure-stall information (/proc/pressure/memory):
//
//   some avg10=1.23 avg60=0.50 avg300=0.10 total=12345
//   full avg10=0.00 avg60=0.00 avg300=0.00 total=0
//
// "some" is the share of the last 10 s in which at least one task waited for memory, "full" the
// share in which every task did. A rise to warning or critical is announced once, until the
// pressure falls back below warning. A kernel without the file announces nothing.
//
// The source sleeps while memory is plentiful: it arms a kernel pressure trigger (the file opened
// for writing, a threshold written to it, POLLPRI when tasks stalled that long within the
// window) and reads the averages only when the trigger fires, and then every poll interval until
// the pressure has passed. Kernels refuse triggers to unprivileged users unless the window is a
// multiple of 2 s, and some containers refuse them altogether; a 2 s window of the same share is
// tried next, and only when both are refused is the file read every poll interval.
//
// One firing alone is not pressure: a burst of file writes (a capture saved) on a machine that
// reclaims memory in the background stalls a task for a few hundred milliseconds once, which is
// over the threshold and over at once. A firing announces a warning only when the averages
// already show it, or when the trigger fires again within `confirmWithin` (the kernel fires at
// most once per window, so that is a stall that went on past one window). Until then, and while
// the pressure lasts, the averages are followed every poll interval.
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
    // The thresholds tried, in order: 150 ms of stall within 1 s, then 300 ms within 2 s.
    static QList<QByteArray> triggers();
    // A second firing this soon after the one before confirms the pressure.
    static constexpr std::chrono::seconds confirmWithin { 6 };

    // Opens `path` armed with `trigger`; a descriptor the source then owns, or -1 when refused.
    using TriggerOpener = std::function<int(const QString &path, const QByteArray &trigger)>;
    // The kernel's: only a file of the proc file system takes a trigger.
    static int openKernelTrigger(const QString &path, const QByteArray &trigger);

    // Watching starts at once; `clock` must outlive the source. `path` and `opener` are test hooks
    // (a null opener, or one refusing every trigger, leaves only the polling).
    explicit LinuxMemoryPressureSource(Clock &clock, QString path = defaultPath(),
        std::chrono::milliseconds pollInterval = defaultPollInterval, QObject *parent = nullptr,
        TriggerOpener opener = &LinuxMemoryPressureSource::openKernelTrigger);
    ~LinuxMemoryPressureSource() override;

    // The program's one watch of the kernel's file, on the system clock, made on first use on
    // the thread that asks (the GUI thread) and never destroyed: every part that pauses under
    // pressure follows this one, so the file is armed and read once.
    static LinuxMemoryPressureSource &shared();

    // The "some" and "full" 10-second averages of a pressure file's text; absent when unreadable.
    static std::optional<Stall> parse(const QByteArray &text);
    // Nothing below warning.
    static std::optional<Level> levelFor(const Stall &stall);
    // Reads the file once and announces a rise (also called by the timer).
    void poll();
    // The threshold the armed trigger holds; empty while the source polls.
    QByteArray armedTrigger() const { return m_armedTrigger; }
    // Firings of the trigger taken so far.
    int firings() const { return m_firings; }

private:
    void arm(const TriggerOpener &opener);
    void triggerFired();
    void schedule();
    void raise(std::optional<Level> level);
    // A firing within confirmWithin before now.
    bool recentFiring() const;

    Clock &m_clock;
    const QString m_path;
    const std::chrono::milliseconds m_pollInterval;
    std::optional<Level> m_lastLevel;
    int m_triggerFd = -1;
    QByteArray m_armedTrigger;
    QSocketNotifier *m_trigger = nullptr;
    bool m_pollScheduled = false;
    std::optional<QDateTime> m_lastFiring;
    int m_firings = 0;
};

} // namespace tessaly

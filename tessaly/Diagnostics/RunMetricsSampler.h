#pragma once

#include "Core/SerialExecutor.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/Diagnostics/DiagnosticsTelemetrySink.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tessaly {

class Clock;

// The program's own run metrics, in place of the system's metric and diagnostic payloads: each
// run records how long the launch took until the tray icon showed, the hangs the hang watchdog
// saw, and at its end its peak memory (VmHWM), CPU time (getrusage), bytes written (write_bytes)
// and whether the power-saver profile was on. A run that never reached its end crashed; the
// fatal-signal handler's report of it gives the crash its signal and stack. At a launch at
// least a day after the last delivery, the recorded runs go out as one "metrickit_metrics"
// message (info) and, when there were crashes or hangs, one "metrickit_diagnostics" message
// (warning). Values with no source on Linux, and /proc fields that cannot be read, are left
// out.
//
// An actor on its own executor: every call returns at once; files are written there.
class RunMetricsSampler {
public:
    // What /proc and sysfs tell of this run so far.
    struct Sample {
        std::optional<double> peakMemoryBytes; // VmHWM
        std::optional<double> cpuSeconds; // user + system
        std::optional<double> writeBytes; // write_bytes of /proc/self/io
        std::optional<bool> lowPower; // the power-saver platform profile
    };
    struct Hang {
        double durationMs = 0;
        QStringList frames;
    };
    struct Crash {
        int signal = 0; // 0: unknown (the run ended without a report)
        QString signalName;
        QStringList frames;
    };
    struct Run {
        QDateTime started;
        std::optional<double> launchMs;
        bool watchdogRan = false;
        QList<Hang> hangs;
        Sample sample;
        bool endedCleanly = false;
        std::optional<Crash> crash;
    };

    struct Options {
        QString folder; // private: the run records
        QString procSelf = QStringLiteral("/proc/self");
        QString platformProfile = QStringLiteral("/sys/firmware/acpi/platform_profile");
        QString release;
        QString dist;
        std::function<QString()> installID;
        DiagnosticsTelemetrySink sink = DiagnosticsTelemetrySink::facade();
    };

    static constexpr double deliveryInterval = 86400; // seconds
    static constexpr int maxStoredRuns = 30;
    static constexpr int maxHangsPerRun = 20;

    RunMetricsSampler(Clock &clock, Options options);
    ~RunMetricsSampler();

    // At launch: folds the previous run into the stored runs (a crash when it did not end
    // cleanly, with `lastCrash`, the newest fatal-signal report, when there is one), delivers
    // the stored runs when a day has passed since the last delivery, and starts this run's
    // record.
    void start(std::optional<Crash> lastCrash);
    // The tray icon is shown: the launch's duration, measured from `launchStart`.
    void markTrayShown(const QDateTime &launchStart);
    // The hang watchdog runs for this run (hangs can be seen).
    void markWatchdogRunning();
    // A hang of the GUI thread; callable from any thread.
    void recordHang(Hang hang);
    // The program ends normally: the final sample, and the run is not a crash.
    void finish();

    // Finishes once every call made before it has run (tests).
    QCoro::Task<> settled();

    // Reads the sample (a missing file or field leaves its value out).
    static Sample sample(const QString &procSelf, const QString &platformProfile);
    // The messages' properties for stored runs (base properties included).
    TelemetryService::Properties metricsProperties(const QList<Run> &runs) const;
    std::optional<TelemetryService::Properties> diagnosticsProperties(const QList<Run> &runs) const;

private:
    void launch(std::optional<Crash> lastCrash);
    void deliver(const QList<Run> &runs);
    TelemetryService::Properties baseProperties() const;
    void saveCurrent();

    Clock &m_clock;
    Options m_options;
    Run m_run;
    SerialExecutor m_executor { QStringLiteral("RunMetricsSampler") }; // last: destroyed first
};

} // namespace tessaly

#pragma once

#include <memory>

class QObject;

namespace tessaly {

class HookLedger;
class LogFileSink;
class TelemetryStartup;
struct ShellEnvironment;

// Telemetry and the program's own log: the rotating log file under the data folder (which the
// log export reads) and the telemetry start-up, whose remote flags decide the default shortcuts.
// Main thread.
class TelemetryWiring {
public:
    TelemetryWiring(HookLedger &hooks, const ShellEnvironment &env);
    ~TelemetryWiring();
    TelemetryWiring(const TelemetryWiring &) = delete;
    TelemetryWiring &operator=(const TelemetryWiring &) = delete;

    // The program's own log lines of recent days, for the log export.
    void installLogFile();
    // Builds and bootstraps the telemetry; `guiContext` is where its answers arrive.
    void start(QObject *guiContext);

    // Null before start().
    TelemetryStartup *startup() const { return m_telemetry.get(); }

private:
    HookLedger &m_hooks;
    const ShellEnvironment &m_env;
    std::unique_ptr<TelemetryStartup> m_telemetry;
    // The rotating log file the log export reads.
    std::unique_ptr<LogFileSink> m_logFile;
};

} // namespace tessaly

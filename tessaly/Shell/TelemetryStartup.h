#pragma once

#include "Config/TelemetryKeys.h"
#include "Telemetry/BuildChannel.h"
#include "TelemetryProviders/TelemetryProviderSet.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace tessaly {

class RunMetricsSampler;
class TelemetryHub;
class TelemetrySender;
class TelemetryThermalState;
class ThermalMonitor;

// The program's one-time telemetry start-up: the providers from the service keys, the remote
// flag evaluator, the thermal state for the hub and the crash-report provider, the crash and
// hang reporter, then (once the install identity is known) the providers' identity, the
// analytics providers' start, the hub's configuration, the "app_launched" event with the
// memory footprint and the contact e-mail. Consent is kept as the hub and the providers keep
// it: providers start only while telemetry is allowed, and the crash reporter (signal handler
// and hang watchdog) only once its provider has started. Main thread.
//
// In place of the platform's periodic system metrics, the run metrics sampler records each run
// (launch time, hangs, memory, CPU, writes, crashes) and delivers them at most daily at launch.
class TelemetryStartup {
public:
    struct Dependencies {
        bool isTestHost = false;
        TelemetryKeys keys; // TelemetryKeys::current() in the program
        QString spoolRoot;
        std::shared_ptr<TelemetrySender> sender;
        ThermalMonitor *thermalMonitor = nullptr; // ThermalMonitor::shared() when null
        TelemetryHub *hub = nullptr; // TelemetryHub::shared() when null
        std::optional<BuildChannel> channel; // currentBuildChannel() when none
        QString build;
        // The GUI thread's object the hang watchdog pings; none = no watchdog.
        QObject *guiContext = nullptr;
        // The providers; made from the keys when unset (tests hand in recording ones).
        std::function<TelemetryProviderSet()> makeProviders;
        // The e-mail the user last gave with a problem report ("" when none).
        std::function<QString()> contactEmail;
        // The run metrics sampler's private folder; empty: no sampler.
        QString runMetricsFolder;
    };

    explicit TelemetryStartup(Dependencies dependencies);
    // Stops the crash reporter.
    ~TelemetryStartup();

    // Runs once; later calls and a test host do nothing. True when it ran.
    bool bootstrap();
    // The application became active: the hub checks whether the install identity moved on
    // (after bootstrap(), not under a test host).
    void applicationDidBecomeActive();
    // The tray icon is shown: the launch's duration goes to the run metrics.
    void trayShown();
    // The program ends normally: the run metrics' final sample.
    void applicationWillTerminate();
    RunMetricsSampler *runMetrics() const { return m_runMetrics.get(); }
    // The start-up's asynchronous part has run to its end.
    bool finished() const { return m_finished; }

    const TelemetryProviderSet &providers() const { return m_set; }
    bool providersStarted() const { return m_providersStarted; }
    bool crashReporterStarted() const { return m_crashReporterStarted; }
    TelemetryThermalState *thermalState() const { return m_thermal.get(); }

private:
    QCoro::Task<> finishStart(TelemetryHub &hub, BuildChannel channel);
    void startRunMetrics();

    Dependencies m_deps;
    bool m_ran = false;
    bool m_finished = false;
    TelemetryHub *m_hub = nullptr;
    // Cleared by the destructor; the start-up task checks it after each wait.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_providersStarted = false;
    bool m_crashReporterStarted = false;
    TelemetryProviderSet m_set;
    std::unique_ptr<TelemetryThermalState> m_thermal;
    std::unique_ptr<QCoro::Task<>> m_thermalFollow;
    std::unique_ptr<QCoro::Task<>> m_configure;
    QDateTime m_launchStart;
    std::unique_ptr<RunMetricsSampler> m_runMetrics;
};

} // namespace tessaly

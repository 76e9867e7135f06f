/*
 * Opens the log file, then gathers what the telemetry start-up needs into one set of dependencies,
 * hands it over and bootstraps it. The environment is held by reference and first read in start(),
 * so its settings must be filled in by then.
 */
#include "tessaly/Shell/TelemetryWiring.h"

#include "Core/LogFileSink.h"
#include "Core/Logging.h"
#include "Persistence/AppFileLocations.h"
#include "TelemetryProviders/CurlTelemetrySender.h"
#include "tessaly/App/AppIdentity.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Shell/HookLedger.h"
#include "tessaly/Shell/ShellEnvironment.h"
#include "tessaly/Shell/TelemetryStartup.h"

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcTray)

TelemetryWiring::TelemetryWiring(HookLedger &hooks, const ShellEnvironment &env)
    : m_hooks(hooks)
    , m_env(env)
{
}

// Defined here because the header only forward-declares the two owned types, and unique_ptr needs
// them complete to delete them.
TelemetryWiring::~TelemetryWiring() = default;

void TelemetryWiring::installLogFile()
{
    auto installed = LogFileSink::install(AppFileLocations::logsDirectory());
    // On failure m_logFile stays null and start-up goes on with a warning.
    if (installed.ok())
        m_logFile = std::move(*installed);
    else
        qCWarning(lcTray).noquote() << "installLogFile:" << installed.error().message;
}

void TelemetryWiring::start(QObject *guiContext)
{
    TelemetryStartup::Dependencies deps;
    deps.keys = TelemetryKeys::current();
    deps.spoolRoot = AppFileLocations::cacheDirectory() + QStringLiteral("/Telemetry");
    deps.sender = std::make_shared<CurlTelemetrySender>();
    deps.build = AppIdentity::version();
    deps.guiContext = guiContext;
    deps.contactEmail = [settings = m_env.settings] { return settings->feedbackContactEmail(); };
    deps.runMetricsFolder = AppFileLocations::cacheDirectory() + QStringLiteral("/Telemetry/run-metrics");
    // Recorded before the move below, which empties deps.
    m_hooks.record(deps);
    m_telemetry = std::make_unique<TelemetryStartup>(std::move(deps));
    m_telemetry->bootstrap();
}

} // namespace tessaly

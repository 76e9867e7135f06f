/*
 * Starts telemetry in two stages. bootstrap() runs synchronously: it sets up the thermal state,
 * the providers, the flag evaluator, the run metrics and the crash reporter, in an order where
 * each step uses what the earlier ones left in the members. It then launches finishStart(), a
 * coroutine that waits for the install identity and the hub before it sends the launch event.
 * m_providersStarted carries the consent decision from the first stage to the second, and m_alive
 * tells the second whether this object still exists.
 */
#include "tessaly/Shell/TelemetryStartup.h"

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "Persistence/ThermalMonitor.h"
#include "Telemetry/AnalyticsEvent.h"
#include "Telemetry/MemoryFootprint.h"
#include "Telemetry/LaunchTimingTracker.h"
#include "Telemetry/TelemetryConsent.h"
#include "Telemetry/TelemetryHub.h"
#include "Telemetry/TelemetryService.h"
#include "Telemetry/TelemetryThermalState.h"
#include "TelemetryProviders/CrashReporter.h"
#include "TelemetryProviders/ReleaseInfo.h"
#include "tessaly/Diagnostics/RunMetricsSampler.h"

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcTelemetryStartup, "telemetry")

TelemetryStartup::TelemetryStartup(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

TelemetryStartup::~TelemetryStartup()
{
    *m_alive = false;
    // Runs before the members are destroyed, so the reporter is stopped while the sampler its hang
    // observer points to still exists.
    if (m_crashReporterStarted && m_set.crashReporter)
        m_set.crashReporter->stop();
}

bool TelemetryStartup::bootstrap()
{
    if (m_ran)
        return false;
    // Set ahead of the test-host check, so a test host uses up the single run too. The launch
    // start is also recorded there, although the call returns false.
    m_ran = true;
    m_launchStart = TelemetryService::clock().now();
    LaunchTimingTracker::markLaunchStart(m_launchStart);
    if (m_deps.isTestHost)
        return false;

    const BuildChannel channel = m_deps.channel.value_or(currentBuildChannel());
    TelemetryHub &hub = m_deps.hub ? *m_deps.hub : TelemetryHub::shared();
    ThermalMonitor &monitor = m_deps.thermalMonitor ? *m_deps.thermalMonitor : ThermalMonitor::shared();

    // Comes before the providers, because the default set is built with this thermal provider.
    m_thermal = std::make_unique<TelemetryThermalState>(monitor);
    m_thermalFollow = std::make_unique<QCoro::Task<>>(m_thermal->follow());
    hub.setThermalStateProvider(m_thermal->provider());

    // Stays null until here, which keeps applicationDidBecomeActive() without effect before
    // bootstrap() and under a test host.
    m_hub = &hub;
    m_set = m_deps.makeProviders
        ? m_deps.makeProviders()
        : TelemetryProviderSet::make(m_deps.keys, m_deps.spoolRoot, m_deps.sender, m_thermal->provider());
    // Flags are answered whatever the consent: asking sends nothing.
    TelemetryService::setFeatureFlagEvaluator(m_set.featureFlagEvaluator(channel));

    bool anyConfigured = false;
    for (const auto &provider : m_set.telemetryProviders)
        anyConfigured = anyConfigured || provider->isConfigured();
    for (const auto &provider : m_set.analyticsProviders)
        anyConfigured = anyConfigured || provider->isConfigured();
    // Analytics providers count towards anyConfigured but are not started here; finishStart() does
    // that once the identity is known. With only an analytics provider configured and consent
    // given, the loop starts nothing, yet m_providersStarted becomes true so that the second stage
    // goes ahead.
    if (TelemetryConsent::isTelemetryEnabled() && anyConfigured) {
        for (const auto &provider : m_set.telemetryProviders) {
            if (provider->isConfigured())
                provider->start(channel);
        }
        m_providersStarted = true;
    }

    // Crashes and hangs are recorded only for a crash-report provider that has started: without
    // one nothing could ever be sent, and the watchdog would wake the program for nothing.
    const bool crashProviderStarted = m_providersStarted && !m_set.telemetryProviders.empty()
        && m_set.telemetryProviders.front()->isConfigured();
    // Before the crash reporter takes the crash reports of earlier runs: the last one is the
    // stack of a run that ended in a crash.
    startRunMetrics();
    // The crash-report provider is taken to be the first in telemetryProviders, so the order of
    // that list matters.
    if (crashProviderStarted && m_set.crashReporter) {
        if (m_runMetrics && m_deps.guiContext) {
            // The observer holds a plain pointer to the sampler, so m_runMetrics must not be
            // replaced while the reporter runs.
            RunMetricsSampler *metrics = m_runMetrics.get();
            m_set.crashReporter->setHangObserver([metrics](const HangWatchdog::Hang &hang) {
                metrics->recordHang({ double(hang.unanswered.count()), hang.frames });
            });
            metrics->markWatchdogRunning();
        }
        m_set.crashReporter->start(m_deps.build, serviceName(channel), m_deps.guiContext);
        m_crashReporterStarted = true;
    }

    m_configure = std::make_unique<QCoro::Task<>>(finishStart(hub, channel));
    qCInfo(lcTelemetryStartup).noquote() << QStringLiteral("bootstrapTelemetry: providers started=%1 crash reports=%2")
                                                .arg(int(m_providersStarted))
                                                .arg(int(m_crashReporterStarted));
    return true;
}

QCoro::Task<> TelemetryStartup::finishStart(TelemetryHub &hub, BuildChannel channel)
{
    // The coroutine's own copy of the flag can be read after this object is gone; members may be
    // touched after a wait only once it has been checked.
    const std::shared_ptr<bool> alive = m_alive;
    if (m_providersStarted) {
        QCoro::Task<QString> resolving = TelemetryConsent::resolveInstallID(10);
        const QString identity = co_await std::move(resolving);
        if (!*alive)
            co_return;
        for (const auto &provider : m_set.telemetryProviders) {
            if (provider->isConfigured())
                provider->setUserID(identity);
        }
        for (const auto &provider : m_set.analyticsProviders) {
            if (provider->isConfigured())
                provider->start(channel);
        }
    }
    // Reached with no providers started as well: the hub is then configured with false.
    QCoro::Task<> configuring = hub.configure(m_set.telemetryProviders, m_set.analyticsProviders, m_providersStarted);
    co_await std::move(configuring);
    if (!*alive)
        co_return;
    hub.refreshIdentity();
    // Tracked only after the hub has been configured and its identity refreshed.
    TelemetryService::track(QString::fromLatin1(AnalyticsEvent::Name::appLaunched),
        { { QStringLiteral("footprint_mb"), MemoryFootprint::formattedMegabytes() } });
    // An unset callback and an empty address both end up as no contact e-mail.
    const QString email = m_deps.contactEmail ? m_deps.contactEmail() : QString();
    TelemetryService::setContactEmail(email.isEmpty() ? std::nullopt : std::optional<QString>(email));
    m_finished = true;
}

// Needs m_set filled, as the crash reporter's folder is read from it. With no folder for the
// metrics m_runMetrics stays null, which is why its users test it.
void TelemetryStartup::startRunMetrics()
{
    if (m_deps.runMetricsFolder.isEmpty())
        return;
    RunMetricsSampler::Options options;
    options.folder = m_deps.runMetricsFolder;
    const ReleaseInfo release = ReleaseInfo::current();
    options.release = release.shortVersion;
    options.dist = release.buildVersion;
    // Passed as a function because the identity is resolved only later, in finishStart().
    options.installID = [] { return TelemetryConsent::installID(); };
    m_runMetrics = std::make_unique<RunMetricsSampler>(TelemetryService::clock(), std::move(options));
    std::optional<RunMetricsSampler::Crash> lastCrash;
    if (m_set.crashReporter) {
        // Read whenever the set has a crash reporter, even if it will not be started in this run.
        // Of several pending reports only the last is used; with none, lastCrash stays empty.
        const QList<FatalSignalHandler::Report> reports
            = FatalSignalHandler::pendingReports(m_set.crashReporter->folder());
        if (!reports.isEmpty())
            lastCrash = RunMetricsSampler::Crash { reports.last().signal, reports.last().signalName,
                reports.last().frames };
    }
    m_runMetrics->start(lastCrash);
}

void TelemetryStartup::trayShown()
{
    // Needs bootstrap() to have run, since both the sampler and m_launchStart are set there.
    if (m_runMetrics)
        m_runMetrics->markTrayShown(m_launchStart);
}

void TelemetryStartup::applicationWillTerminate()
{
    if (m_runMetrics)
        m_runMetrics->finish();
}

void TelemetryStartup::applicationDidBecomeActive()
{
    if (m_hub)
        m_hub->refreshIdentity();
}

} // namespace tessaly

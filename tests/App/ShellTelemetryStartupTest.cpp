// The program's telemetry start-up: flags, thermal state, hub configuration and the crash
// reporter, in the consent order.

#include "../Telemetry/TelemetryTestSupport.h"
#include "Persistence/ThermalMonitor.h"
#include "Platform/Thermal/FakeThermalStateSource.h"
#include "Telemetry/TelemetryThermalState.h"
#include "TelemetryProviders/CrashReporter.h"
#include "tessaly/Diagnostics/RunMetricsSampler.h"
#include "tessaly/Shell/TelemetryStartup.h"
#include "tests/support/TaskWait.h"

#include <QScopeGuard>

using namespace tessaly;
using namespace tessaly::test;

namespace {

const QString kDSN = QStringLiteral("https://0123456789abcdef0123456789abcdef@reports.example.org/42");

// Supplies start-up dependencies on top of the telemetry fixture. The thermal source is declared
// before the monitor because the monitor is built from it, and it reports serious from the
// beginning.
class ShellTelemetryStartup : public TelemetryTest {
protected:
    // The monitor and the hub are passed as plain pointers into the fixture, so a start-up made
    // from these must not outlive it. Without a key the crash reporter has no address to report
    // to.
    TelemetryStartup::Dependencies deps(BuildChannel channel, bool withKey)
    {
        TelemetryStartup::Dependencies d;
        if (withKey)
            d.keys.crashReportDSN = kDSN;
        d.spoolRoot = m_dir.path() + QStringLiteral("/spool");
        d.thermalMonitor = &monitor;
        d.hub = hub.get();
        d.channel = channel;
        d.build = QStringLiteral("1.0");
        return d;
    }
    std::shared_ptr<FakeThermalStateSource> source = std::make_shared<FakeThermalStateSource>(ThermalState::serious);
    ThermalMonitor monitor { source };
};

} // namespace

TEST_F(ShellTelemetryStartup, WithoutKeysFlagsAndThermalStateAreWiredButNothingStarts)
{
    TelemetryStartup startup(deps(BuildChannel::testFlight, false));
    EXPECT_TRUE(startup.bootstrap());
    EXPECT_FALSE(startup.bootstrap()); // once per process
    drain();
    // On in a tester build without any stored value; a name that is not a known flag reads as off.
    EXPECT_TRUE(TelemetryService::isFeatureEnabled(QStringLiteral("show_system_shortcuts")));
    EXPECT_FALSE(TelemetryService::isFeatureEnabled(QStringLiteral("not_a_flag")));
    // Configured is not the same as started: the hub knows its set-up, but with no key there is no
    // provider to start.
    EXPECT_TRUE(hub->isConfigured());
    EXPECT_FALSE(startup.providersStarted());
    EXPECT_FALSE(startup.crashReporterStarted());
    ASSERT_NE(startup.thermalState(), nullptr);
    // The state arrives through the event loop. The result of the wait is not checked here,
    // because the comparison below fails with the actual value if it never came.
    processEventsUntil([&] { return startup.thermalState()->current() == QStringLiteral("serious"); });
    EXPECT_EQ(startup.thermalState()->current(), QStringLiteral("serious"));
}

TEST_F(ShellTelemetryStartup, AConfiguredProviderWithConsentStartsTheCrashReporter)
{
    // Consent is two values, the answer and whether it has been given. Both are stored before
    // bootstrap, which decides from them what to start.
    TelemetryConsent::setUserConsent(true);
    TelemetryConsent::setConsentDecided(true);
    TelemetryStartup startup(deps(BuildChannel::appStore, true));
    startup.bootstrap();
    EXPECT_TRUE(startup.providersStarted());
    EXPECT_TRUE(startup.crashReporterStarted());
}

TEST_F(ShellTelemetryStartup, WithoutConsentNothingStartsAndNothingIsQueued)
{
    TelemetryConsent::setUserConsent(false);
    TelemetryConsent::setConsentDecided(true);
    TelemetryStartup startup(deps(BuildChannel::appStore, true));
    startup.bootstrap();
    // The key is the same as in the test above and just the answer differs. The event is dropped
    // instead of held, so the pending count stays 0 and a later consent would not send it.
    TelemetryService::track(QStringLiteral("app_launched"));
    drain();
    EXPECT_FALSE(startup.providersStarted());
    EXPECT_FALSE(startup.crashReporterStarted());
    EXPECT_FALSE(hub->isStarted());
    EXPECT_EQ(hub->pendingCount(), 0);
}

TEST_F(ShellTelemetryStartup, UnderATestHostNothingIsRegistered)
{
    TelemetryStartup::Dependencies d = deps(BuildChannel::testFlight, true);
    // Stops the start-up before anything is registered, even with a key. The flag below would be
    // on in a tester build, so its being off shows that no flags were wired.
    d.isTestHost = true;
    TelemetryStartup startup(std::move(d));
    EXPECT_FALSE(startup.bootstrap());
    EXPECT_FALSE(TelemetryService::isFeatureEnabled(QStringLiteral("show_system_shortcuts")));
    EXPECT_FALSE(hub->isConfigured());
}

TEST_F(ShellTelemetryStartup, OnceTheIdentityIsKnownTheProvidersStartAndTheLaunchIsRecorded)
{
    TelemetryConsent::setUserConsent(true);
    TelemetryConsent::setConsentDecided(true);
    const QString identity = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");
    // The identity is stored before bootstrap, so the start-up finds a known one.
    TelemetryConsent::storeInstallID(identity, clock.now());
    // A tester build: only there does a problem report's e-mail travel.
    setBuildChannelForTesting(BuildChannel::testFlight);
    // The channel is global to the process. The guard puts it back even when an ASSERT leaves the
    // test early; otherwise later tests would run as a tester build.
    const auto restoreChannel = qScopeGuard([] { setBuildChannelForTesting(std::nullopt); });
    TelemetryStartup::Dependencies d = deps(BuildChannel::testFlight, false);
    // Hands the hub the fixture's recording providers, so their calls can be read afterwards. No
    // key is needed for that, which is why the dependencies are made without one.
    d.makeProviders = [this] {
        TelemetryProviderSet set;
        set.telemetryProviders.push_back(telemetry);
        set.analyticsProviders.push_back(analytics);
        return set;
    };
    d.contactEmail = [] { return QStringLiteral(" someone@example.org "); };
    TelemetryStartup startup(std::move(d));
    startup.bootstrap();
    // The identity and the provider start come after bootstrap has returned, so the event loop
    // runs until the start-up says it is finished.
    processEventsUntil([&] { return startup.finished(); });
    drain();
    ASSERT_TRUE(startup.finished());
    EXPECT_TRUE(hub->isStarted());

    // The crash-report side learns the identity; the analytics side starts before any event.
    EXPECT_EQ(telemetry->calls.mid(0, 2), QStringList({ QStringLiteral("start"), QStringLiteral("user:") + identity }));
    ASSERT_FALSE(analytics->calls.isEmpty());
    EXPECT_EQ(analytics->calls.constFirst(), QStringLiteral("start"));
    ASSERT_TRUE(analytics->trackedNames().contains(QStringLiteral("app_launched")));
    for (const auto &[name, properties] : analytics->events) {
        if (name == QStringLiteral("app_launched")) {
            bool number = false;
            properties.value(QStringLiteral("footprint_mb")).toInt(&number);
            // The memory figure has to parse as a whole number; an empty or worded value fails and
            // is printed.
            EXPECT_TRUE(number) << properties.value(QStringLiteral("footprint_mb")).toStdString();
        }
    }
    // The stored contact e-mail reaches both kinds of provider, trimmed.
    EXPECT_TRUE(telemetry->calls.contains(QStringLiteral("email:someone@example.org"))) << telemetry->calls.join(u',').toStdString();
    EXPECT_TRUE(analytics->calls.contains(QStringLiteral("email:someone@example.org")));

    // Activation asks the hub to check the identity again; an unchanged one identifies nobody anew.
    const qsizetype identifies = analytics->calls.filter(QStringLiteral("identify:")).size();
    startup.applicationDidBecomeActive();
    drain();
    // Counted before and after instead of expecting a fixed number, since the start itself may
    // have identified already.
    EXPECT_EQ(analytics->calls.filter(QStringLiteral("identify:")).size(), identifies);
}

TEST_F(ShellTelemetryStartup, TheSettingsFileDecidesAFlagBeforeTheBuildAndTheFlagService)
{
    struct Case {
        BuildChannel channel;
        QString flag;
        QVariant stored; // invalid: unset
        bool expected;
    };
    const QString scrolling = QStringLiteral("scrolling_capture_enabled");
    const QString junk = QStringLiteral("junk_triage_enabled");
    const QString shortcuts = QStringLiteral("show_system_shortcuts");
    // Stored values come both as real booleans and as text, because a settings file may give back
    // either: false, "0" and "true" are all understood.
    const QList<Case> cases {
        // No flag service (no analytics key): scrolling capture and junk triage on, the rest off.
        { BuildChannel::appStore, scrolling, {}, true },
        { BuildChannel::appStore, junk, {}, true },
        { BuildChannel::appStore, shortcuts, {}, false },
        { BuildChannel::appStore, QStringLiteral("open_at_login_default_enabled"), {}, false },
        // The user's own value wins, in either direction and in a tester build too.
        { BuildChannel::appStore, shortcuts, QStringLiteral("true"), true },
        { BuildChannel::appStore, scrolling, false, false },
        { BuildChannel::testFlight, junk, QStringLiteral("0"), false },
        { BuildChannel::testFlight, shortcuts, {}, true },
        // A value that reads as neither is no value.
        { BuildChannel::appStore, shortcuts, QStringLiteral("maybe"), false },
    };
    for (const Case &c : cases) {
        // Flags are registered for the whole process, so each case first clears what the case
        // before it wired.
        TelemetryService::resetForTesting();
        auto settings = TelemetryDefaults::open();
        // Removes the whole group, or a value stored by an earlier case would decide this one too.
        settings->remove(QStringLiteral("featureFlags"));
        if (c.stored.isValid())
            settings->setValue(QStringLiteral("featureFlags/") + c.flag, c.stored);
        // Written out before the start-up reads the flags.
        settings->sync();
        TelemetryStartup startup(deps(c.channel, false));
        startup.bootstrap();
        EXPECT_EQ(TelemetryService::isFeatureEnabled(c.flag), c.expected)
            << c.flag.toStdString() << " stored " << c.stored.toString().toStdString();
    }
}

TEST_F(ShellTelemetryStartup, TheRunMetricsOfTheLastRunGoOutAtTheNextLaunch)
{
    TelemetryConsent::setUserConsent(true);
    TelemetryConsent::setConsentDecided(true);
    TelemetryConsent::storeInstallID(QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"), clock.now());
    // One run of the program: a new hub, made the shared one, and a new start-up on the same
    // metrics folder. The folder is what links the two runs. The caller owns the hub and has to
    // keep it alive as long as the start-up returned here, which points to it.
    const auto launch = [this](std::unique_ptr<TelemetryHub> &launchHub) {
        launchHub = std::make_unique<TelemetryHub>(clock);
        TelemetryHub::setSharedForTesting(launchHub.get());
        TelemetryStartup::Dependencies d = deps(BuildChannel::appStore, false);
        d.hub = launchHub.get();
        d.runMetricsFolder = m_dir.path() + QStringLiteral("/run-metrics");
        d.makeProviders = [this] {
            TelemetryProviderSet set;
            set.telemetryProviders.push_back(telemetry);
            return set;
        };
        auto startup = std::make_unique<TelemetryStartup>(std::move(d));
        startup->bootstrap();
        return startup;
    };
    std::unique_ptr<TelemetryHub> firstHub;
    auto first = launch(firstHub);
    ASSERT_NE(first->runMetrics(), nullptr);
    // The time between launch and the tray icon, which becomes the run's launch time.
    clock.advance(std::chrono::milliseconds(420));
    first->trayShown();
    first->applicationWillTerminate();
    // The end of the run has to be on disk before the second launch looks for it.
    wait(first->runMetrics()->settled());
    processEventsUntil([&] { return first->finished(); });
    drain();
    // The first run finds no earlier one in the folder, so it has nothing to report, not even its
    // own figures.
    EXPECT_TRUE(telemetry->calls.filter(QStringLiteral("metrickit")).isEmpty());
    first.reset();

    std::unique_ptr<TelemetryHub> secondHub;
    auto second = launch(secondHub);
    wait(second->runMetrics()->settled());
    ASSERT_TRUE(processEventsUntil([&] {
        return !telemetry->calls.filter(QStringLiteral("message:info:metrickit_metrics")).isEmpty();
    }));
    // The 420 ms measured above are reported as 450, so this property is not the raw time.
    EXPECT_EQ(telemetry->lastProperties.value(QStringLiteral("launch_p50_ms")), QStringLiteral("450"));
    EXPECT_EQ(telemetry->lastProperties.value(QStringLiteral("install_id")),
        QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"));
    EXPECT_TRUE(telemetry->calls.filter(QStringLiteral("metrickit_diagnostics")).isEmpty()); // a clean run
    // The start-up goes before the shared hub is changed back. The second hub is a local that ends
    // with this test, and the shared pointer must not be left pointing to it.
    second.reset();
    TelemetryHub::setSharedForTesting(hub.get());
}

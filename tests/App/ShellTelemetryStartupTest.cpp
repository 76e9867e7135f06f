// The program's telemetry start-up: flags, thermal state, hub configuration and the crash
// reporter, in the consent order.

#include "../Telemetry/TelemetryTestSupport.h"
#include "Persistence/ThermalMonitor.h"
#include "Platform/Thermal/FakeThermalStateSource.h"
#include "Telemetry/TelemetryThermalState.h"
#include "TelemetryProviders/CrashReporter.h"
#include "tessaly/Shell/TelemetryStartup.h"
#include "tests/support/TaskWait.h"

using namespace tessaly;
using namespace tessaly::test;

namespace {

const QString kDSN = QStringLiteral("https://0123456789abcdef0123456789abcdef@reports.example.org/42");

class ShellTelemetryStartup : public TelemetryTest {
protected:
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
    EXPECT_TRUE(TelemetryService::isFeatureEnabled(QStringLiteral("show_system_shortcuts")));
    EXPECT_FALSE(TelemetryService::isFeatureEnabled(QStringLiteral("not_a_flag")));
    EXPECT_TRUE(hub->isConfigured());
    EXPECT_FALSE(startup.providersStarted());
    EXPECT_FALSE(startup.crashReporterStarted());
    ASSERT_NE(startup.thermalState(), nullptr);
    processEventsUntil([&] { return startup.thermalState()->current() == QStringLiteral("serious"); });
    EXPECT_EQ(startup.thermalState()->current(), QStringLiteral("serious"));
}

TEST_F(ShellTelemetryStartup, AConfiguredProviderWithConsentStartsTheCrashReporter)
{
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
    d.isTestHost = true;
    TelemetryStartup startup(std::move(d));
    EXPECT_FALSE(startup.bootstrap());
    EXPECT_FALSE(TelemetryService::isFeatureEnabled(QStringLiteral("show_system_shortcuts")));
    EXPECT_FALSE(hub->isConfigured());
}

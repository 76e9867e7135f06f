/*
 * Drives a thermal-state reader from a fake source through the monitor and checks that each new
 * state reaches both the reader and the properties of tracked events. Updates arrive
 * asynchronously, so the test polls for each expected reading before relying on it. Its last part
 * destroys the reader before the task that follows the monitor has been awaited.
 */
#include "tests/support/TaskWait.h"
#include "tests/Telemetry/TelemetryTestSupport.h"

#include "Persistence/ThermalMonitor.h"
#include "Platform/Thermal/FakeThermalStateSource.h"
#include "Telemetry/TelemetryThermalState.h"

#include <QDeadlineTimer>

#include <thread>

namespace tessaly::test {
namespace {

// Lets the monitor's hand-overs arrive (from its executor's thread) until the reading shows
// `expected`; gives up after a generous bound.
bool settlesOn(const TelemetryThermalState &thermal, const QString &expected)
{
    const QDeadlineTimer bound(10000);
    while (thermal.current() != expected && !bound.hasExpired()) {
        // Work posted to this thread runs only while its event loop is pumped, so yielding alone
        // would not deliver it.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::yield();
    }
    // Reads once more, so a state that arrives just as the bound expires still counts.
    return thermal.current() == expected;
}

class TelemetryThermalStateTest : public TelemetryTest {
protected:
    std::shared_ptr<FakeThermalStateSource> source = std::make_shared<FakeThermalStateSource>(ThermalState::fair);
    // Must stay below source: members are initialised in declaration order, and this one is built
    // from it.
    ThermalMonitor monitor { source };
};

TEST_F(TelemetryThermalStateTest, FollowsTheMonitorAndFeedsTheHub)
{
    auto thermal = std::make_unique<TelemetryThermalState>(monitor);
    EXPECT_EQ(thermal->current(), QStringLiteral("unknown"));
    QCoro::Task<> following = thermal->follow();
    ASSERT_TRUE(settlesOn(*thermal, QStringLiteral("fair")));

    hub->setThermalStateProvider(thermal->provider());
    startHub();
    source->setState(ThermalState::critical);
    ASSERT_TRUE(settlesOn(*thermal, QStringLiteral("critical")));
    TelemetryService::track(QStringLiteral("some_event"));
    drain();
    ASSERT_FALSE(analytics->events.isEmpty());
    EXPECT_EQ(analytics->events.last().second.value(QStringLiteral("thermal_state")), QStringLiteral("critical"));

    // The provider outlives the reader and keeps the last state.
    const auto provider = thermal->provider();
    thermal.reset();
    drain();
    EXPECT_EQ(provider(), QStringLiteral("critical"));
    // Awaited after the reader is gone, so the task has to finish without it.
    test::wait(following);
}

} // namespace
} // namespace tessaly::test

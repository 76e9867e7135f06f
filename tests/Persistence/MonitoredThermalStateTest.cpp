/*
 * Follows a MonitoredThermalState from its first reading through later changes to the end of its
 * subscription. Readings arrive through the event loop, so the tests process events until the
 * expected state shows and only then count notices.
 */
#include "Persistence/MonitoredThermalState.h"

#include "Platform/Thermal/FakeThermalStateSource.h"
#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tessaly;

namespace {

using tessaly::test::processEventsUntil;
using tessaly::test::wait;

class MonitoredThermalStateTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeThermalStateSource> source = std::make_shared<FakeThermalStateSource>();
    // Declared after source, which its initializer uses.
    ThermalMonitor monitor { source };
};

TEST_F(MonitoredThermalStateTest, StartsFromTheMonitorsReadingAndAnnouncesOnlyChanges)
{
    source->setStateSilently(ThermalState::serious);
    MonitoredThermalState state(monitor);
    int notices = 0;
    QObject::connect(&state, &ThermalStateSource::stateChanged, [&] { ++notices; });
    EXPECT_EQ(state.currentState(), ThermalState::nominal); // nothing read on this thread
    ASSERT_TRUE(processEventsUntil([&] { return state.hasReading(); }));
    EXPECT_EQ(state.currentState(), ThermalState::serious);
    // The first reading counts as a change here because it moved the state from nominal to
    // serious.
    EXPECT_EQ(notices, 1);

    source->setState(ThermalState::critical);
    ASSERT_TRUE(processEventsUntil([&] { return state.currentState() == ThermalState::critical; }));
    // A second notice of the same state (as two quick kernel notices give) announces nothing.
    source->setState(ThermalState::critical);
    // Waiting for a different state gives the repeated one time to arrive first. The three notices
    // are serious, critical and fair.
    source->setState(ThermalState::fair);
    ASSERT_TRUE(processEventsUntil([&] { return state.currentState() == ThermalState::fair; }));
    EXPECT_EQ(notices, 3);
}

TEST_F(MonitoredThermalStateTest, ItsSubscriptionEndsWithIt)
{
    {
        MonitoredThermalState state(monitor);
        ASSERT_TRUE(processEventsUntil([&] { return state.hasReading(); }));
        EXPECT_EQ(wait(monitor.subscriberCount()), 1);
    }
    EXPECT_EQ(wait(monitor.subscriberCount()), 0);
    source->setState(ThermalState::serious); // reaches no one
    EXPECT_EQ(wait(monitor.subscriberCount()), 0);
}

} // namespace

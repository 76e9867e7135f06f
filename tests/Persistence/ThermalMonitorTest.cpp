/*
 * Exercises ThermalMonitor over a fake source: subscriptions are opened with updates(), fed by a
 * state change at the source or by a direct broadcast, and read with next(). The tests pin down
 * that a subscription buffers its own states in order, that repeated states are delivered, that
 * closing or dropping a subscription unregisters it, and that several subscriptions share one
 * observer at the source. Monitor calls are run to their end with wait before the following step,
 * while a read is left pending where a test needs a waiting reader.
 */
#include "Persistence/ThermalMonitor.h"

#include "Platform/Thermal/FakeThermalStateSource.h"
#include "tests/support/TaskWait.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace tessaly;

namespace {

using tessaly::test::wait;

class ThermalMonitorTest : public ::testing::Test {
protected:
    // Declared before the monitor, whose initialiser uses it. The fixture's own reference keeps
    // the source alive, so observerCount() can still be asked after the monitor is destroyed.
    std::shared_ptr<FakeThermalStateSource> source = std::make_shared<FakeThermalStateSource>();
    std::unique_ptr<ThermalMonitor> monitor = std::make_unique<ThermalMonitor>(source);

    ThermalMonitor::Updates subscribe() { return wait(monitor->updates()); }
    // nullopt marks a closed subscription. On an open one, a test reads only as many states as it
    // has caused.
    std::optional<ThermalState> next(ThermalMonitor::Updates &updates) { return wait(updates.next()); }
};

TEST_F(ThermalMonitorTest, CurrentStateIsReadAfresh)
{
    // This changes the state without a notice, so the second read can give fair only if the
    // monitor asks the source again instead of returning a remembered value.
    source->setStateSilently(ThermalState::serious);
    EXPECT_EQ(wait(monitor->currentState()), ThermalState::serious);
    source->setStateSilently(ThermalState::fair);
    EXPECT_EQ(wait(monitor->currentState()), ThermalState::fair);
}

TEST_F(ThermalMonitorTest, TwoSubscribersEachReceiveEveryChange)
{
    auto first = subscribe();
    auto second = subscribe();
    EXPECT_NE(first.id(), second.id());

    // Each notice is read when the monitor handles it, so the test lets one be handled (a reader
    // received it) before it changes the state again.
    for (ThermalState state : { ThermalState::serious, ThermalState::critical, ThermalState::nominal }) {
        source->setState(state);
        EXPECT_EQ(next(first), state);
    }
    // The second subscriber reads nothing until now. Its three states waited in its own buffer,
    // and the first one's reads took none of them.
    EXPECT_EQ(next(second), ThermalState::serious);
    EXPECT_EQ(next(second), ThermalState::critical);
    EXPECT_EQ(next(second), ThermalState::nominal);
}

TEST_F(ThermalMonitorTest, ANewSubscriberReceivesOnlyLaterChanges)
{
    auto early = subscribe();
    source->setState(ThermalState::serious);
    EXPECT_EQ(next(early), ThermalState::serious); // that notice has been handled

    // This subscription starts while the state is serious, yet its first value is fair: the
    // current state is not replayed to a newcomer.
    auto late = subscribe();
    source->setState(ThermalState::fair);
    EXPECT_EQ(next(late), ThermalState::fair);
    EXPECT_EQ(next(early), ThermalState::fair);
}

TEST_F(ThermalMonitorTest, RepeatedNoticesAreNotFiltered)
{
    auto updates = subscribe();
    // Two source notices and one direct broadcast must give three deliveries. No read is needed
    // between the two changes, because a notice handled late would still read fair.
    source->setState(ThermalState::fair);
    source->setState(ThermalState::fair);
    wait(monitor->broadcast(ThermalState::fair));
    EXPECT_EQ(next(updates), ThermalState::fair);
    EXPECT_EQ(next(updates), ThermalState::fair);
    EXPECT_EQ(next(updates), ThermalState::fair);
}

TEST_F(ThermalMonitorTest, ASlowReaderGetsEveryStateInOrder)
{
    auto updates = subscribe();
    std::vector<ThermalState> sent;
    for (int i = 0; i < 200; ++i) {
        // i % 4 makes neighbouring states differ, so a single lost, doubled or swapped one breaks
        // the sequence. All 200 are sent before the first read, so the buffer has to hold them
        // all.
        const auto state = static_cast<ThermalState>(i % 4);
        sent.push_back(state);
        wait(monitor->broadcast(state));
    }
    for (ThermalState expected : sent)
        ASSERT_EQ(next(updates), expected);
}

TEST_F(ThermalMonitorTest, AwaitingReaderIsResumedByTheNextBroadcast)
{
    auto updates = subscribe();
    auto pending = updates.next(); // parks: nothing buffered yet
    source->setState(ThermalState::critical);
    EXPECT_EQ(wait(std::move(pending)), ThermalState::critical);
}

TEST_F(ThermalMonitorTest, ADroppedSubscriptionIsRemovedAndReceivesNothing)
{
    auto kept = subscribe();
    // The optional lets the test destroy the subscription at a chosen point. Destruction alone,
    // without close(), must take the count from 2 to 1.
    std::optional<ThermalMonitor::Updates> dropped = subscribe();
    EXPECT_EQ(wait(monitor->subscriberCount()), 2);

    dropped.reset();
    EXPECT_EQ(wait(monitor->subscriberCount()), 1);

    auto closed = subscribe();
    wait(monitor->broadcast(ThermalState::serious));
    closed.close();
    EXPECT_EQ(wait(monitor->subscriberCount()), 1);
    // A closed subscription drops what it had buffered and yields nothing more.
    EXPECT_EQ(next(closed), std::nullopt);
    wait(monitor->broadcast(ThermalState::critical));
    EXPECT_EQ(next(closed), std::nullopt);

    EXPECT_EQ(next(kept), ThermalState::serious);
    EXPECT_EQ(next(kept), ThermalState::critical);
}

TEST_F(ThermalMonitorTest, ClosingEndsAnAwaitingReader)
{
    auto updates = subscribe();
    // The read starts before close(), so it is already waiting when the stream ends and must
    // finish with nullopt instead of waiting on.
    auto pending = updates.next();
    updates.close();
    EXPECT_EQ(wait(std::move(pending)), std::nullopt);
}

TEST_F(ThermalMonitorTest, RemoveSubscriberForgetsOnlyThatId)
{
    auto first = subscribe();
    auto second = subscribe();
    // The monitor forgets the id here while the subscription object itself still exists.
    wait(monitor->removeSubscriber(first.id()));
    wait(monitor->removeSubscriber(QUuid::createUuid())); // unknown: no change
    EXPECT_EQ(wait(monitor->subscriberCount()), 1);
    wait(monitor->broadcast(ThermalState::fair));
    EXPECT_EQ(next(second), ThermalState::fair);
}

TEST_F(ThermalMonitorTest, ManySubscriptionsShareOneObservation)
{
    // Building the monitor doesn't attach it to the source; the first subscription does.
    EXPECT_FALSE(wait(monitor->isObserving()));
    EXPECT_EQ(source->observerCount(), 0);

    std::vector<ThermalMonitor::Updates> subscriptions;
    for (int i = 0; i < 5; ++i)
        subscriptions.push_back(subscribe());
    // Observation already runs because of the subscriptions, so this call must not add a second
    // observer.
    wait(monitor->startObserving());

    EXPECT_TRUE(wait(monitor->isObserving()));
    EXPECT_EQ(source->observerCount(), 1);
}

TEST_F(ThermalMonitorTest, StartObservingAloneFollowsTheSource)
{
    wait(monitor->startObserving());
    EXPECT_EQ(source->observerCount(), 1);
    EXPECT_EQ(wait(monitor->subscriberCount()), 0);
}

TEST_F(ThermalMonitorTest, SubscriptionsOutliveTheMonitorSafely)
{
    auto updates = subscribe();
    wait(monitor->broadcast(ThermalState::serious));
    // Destroying the monitor detaches it from the source, but the subscription keeps its own
    // buffer, so serious can still be read afterwards.
    monitor.reset();
    EXPECT_EQ(source->observerCount(), 0);
    EXPECT_EQ(next(updates), ThermalState::serious);
    updates.close(); // nobody to tell; must not crash
    EXPECT_EQ(next(updates), std::nullopt);
}

TEST_F(ThermalMonitorTest, MovedSubscriptionKeepsItsStream)
{
    auto original = subscribe();
    // The moved-from object lives on to the end of the test. It must not count as a second
    // subscriber, nor may the move unregister the stream.
    ThermalMonitor::Updates moved = std::move(original);
    wait(monitor->broadcast(ThermalState::fair));
    EXPECT_EQ(next(moved), ThermalState::fair);
    EXPECT_EQ(wait(monitor->subscriberCount()), 1);
}

} // namespace

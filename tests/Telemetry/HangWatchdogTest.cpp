// The hang watchdog follows the GUI thread's loop (played by a fake) on the manual clock: it
// looks only while the loop is awake and reports a round that never ends, once.

#include "tests/Telemetry/FakeHangWatchdogActivity.h"
#include "tests/support/TaskWait.h"

#include "Core/ManualClock.h"
#include "TelemetryProviders/HangWatchdog.h"
#include "TelemetryProviders/HangWatchdogDispatcherActivity.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace tessaly::test {
namespace {

constexpr std::chrono::milliseconds interval { 200 };

class HangWatchdogTest : public ::testing::Test {
protected:
    ManualClock clock;
    std::shared_ptr<FakeHangWatchdogActivity::Control> loop = std::make_shared<FakeHangWatchdogActivity::Control>();
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> hangs;
    HangWatchdog watchdog { clock, std::make_unique<FakeHangWatchdogActivity>(loop), interval,
        [this](const HangWatchdog::Hang &hang) {
            std::lock_guard lock(mutex);
            hangs.push_back(hang.unanswered);
        } };

    int hangCount()
    {
        std::lock_guard lock(mutex);
        return int(hangs.size());
    }
    // Moves the clock to the next look and waits until the watchdog's thread has taken it.
    void look()
    {
        ASSERT_TRUE(processEventsUntil([&] { return clock.pendingCount() == 1; }));
        const int before = watchdog.looksTaken();
        clock.advance(interval);
        ASSERT_TRUE(processEventsUntil([&] { return watchdog.looksTaken() > before; }));
    }
    void expectAsleep()
    {
        ASSERT_TRUE(processEventsUntil([&] { return !watchdog.isArmed(); }));
        EXPECT_EQ(clock.pendingCount(), 0);
    }
};

TEST_F(HangWatchdogTest, AWaitingLoopLeavesTheWatchdogAsleepWithNoTimer)
{
    watchdog.start();
    loop->block();
    look();
    expectAsleep();
    // Short rounds, each back to waiting before the look: one look each, then asleep again.
    for (int round = 0; round < 3; ++round) {
        loop->wake();
        loop->block();
        look();
        expectAsleep();
    }
    EXPECT_EQ(watchdog.looksTaken(), 4);
    EXPECT_EQ(hangCount(), 0);
}

TEST_F(HangWatchdogTest, ALoopBusyWithManyShortRoundsIsNotHung)
{
    watchdog.start();
    ASSERT_TRUE(processEventsUntil([&] { return clock.pendingCount() == 1; }));
    for (int round = 0; round < 5; ++round) {
        // Awake at each look, but in a new round every time: it keeps coming back to its loop.
        loop->block();
        loop->wake();
        look();
        EXPECT_TRUE(watchdog.isArmed());
    }
    loop->block();
    look();
    expectAsleep();
    EXPECT_EQ(hangCount(), 0);
}

TEST_F(HangWatchdogTest, ARoundThatNeverEndsIsReportedOnceAfterOneInterval)
{
    watchdog.start();
    loop->block();
    look();
    expectAsleep();

    loop->wake();
    look();
    ASSERT_EQ(hangCount(), 1);
    EXPECT_EQ(hangs[0], interval);
    // Still stuck in the same round: looked at again, not reported again.
    look();
    look();
    EXPECT_EQ(hangCount(), 1);

    // It comes back and waits: asleep. A later round stuck again is a new hang.
    loop->block();
    look();
    expectAsleep();
    loop->wake();
    look();
    EXPECT_EQ(hangCount(), 2);
    loop->block();
    look();
    expectAsleep();
}

TEST(HangWatchdogDispatcherActivity, FollowsTheThreadsEventLoopAndItsEvents)
{
    HangWatchdogDispatcherActivity activity(QThread::currentThread());
    std::atomic<int> running { 0 };
    std::atomic<int> waiting { 0 };
    activity.watch([&] { ++running; }, [&] { ++waiting; });
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    ASSERT_TRUE(processEventsUntil([&] { return fired; }));
    EXPECT_GT(running.load(), 0);
    EXPECT_GT(waiting.load(), 0);
    // An event handled without any wait around it still counts as taking something up.
    const int before = running.load();
    QObject target;
    QEvent poke(QEvent::User);
    QCoreApplication::sendEvent(&target, &poke);
    EXPECT_EQ(running.load(), before + 1);

    activity.unwatch();
    const int runningBefore = running.load();
    fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    ASSERT_TRUE(processEventsUntil([&] { return fired; }));
    QCoreApplication::sendEvent(&target, &poke);
    EXPECT_EQ(running.load(), runningBefore);
}

} // namespace
} // namespace tessaly::test

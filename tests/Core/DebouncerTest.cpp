/*
 * Runs a Debouncer on a ManualClock, so its quiet periods are measured exactly. A trigger restarts
 * the period and the action runs when it ends; flush runs a waiting action at once, while cancel
 * and destruction drop it.
 */
#include "Core/Debouncer.h"
#include "Core/ManualClock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using tessaly::Debouncer;
using tessaly::ManualClock;

TEST(Debouncer, FiresOnceAfterTheLastTriggerGoesQuiet)
{
    ManualClock clock;
    std::vector<long> fired;
    Debouncer debouncer(clock, 100ms, [&] { fired.push_back(long(clock.elapsed().count())); });
    debouncer.trigger();
    clock.advance(50ms);
    debouncer.trigger();
    clock.advance(40ms);
    debouncer.trigger(); // at 90: quiet until 190
    clock.advance(99ms);
    EXPECT_TRUE(fired.empty());
    EXPECT_TRUE(debouncer.isPending());
    clock.advance(1ms);
    EXPECT_EQ(fired, std::vector<long> { 190 });
    EXPECT_FALSE(debouncer.isPending());
    clock.advance(1000ms);
    EXPECT_EQ(fired.size(), 1u);
    debouncer.trigger();
    clock.advance(100ms);
    // The clock stood at 190 + 1000 = 1190 when triggered again, so the second run comes at 1290.
    EXPECT_EQ(fired, (std::vector<long> { 190, 1290 }));
}

TEST(Debouncer, CancelFlushAndDestructionDropOrRunThePendingCall)
{
    ManualClock clock;
    int runs = 0;
    {
        Debouncer debouncer(clock, 10ms, [&] { ++runs; });
        debouncer.trigger();
        debouncer.cancel();
        clock.advance(20ms);
        EXPECT_EQ(runs, 0);
        // Nothing is waiting after the cancel, so flush must not run the action.
        debouncer.flush();
        EXPECT_EQ(runs, 0);
        debouncer.trigger();
        debouncer.flush();
        EXPECT_EQ(runs, 1);
        // Flush has to drop the scheduled call as well, or the action would run a second time
        // here.
        clock.advance(20ms);
        EXPECT_EQ(runs, 1);
        debouncer.trigger();
    }
    EXPECT_EQ(clock.pendingCount(), 0);
    clock.advance(20ms);
    EXPECT_EQ(runs, 1);
}

TEST(Debouncer, TriggerFromTheActionStartsANewPeriod)
{
    ManualClock clock;
    int runs = 0;
    // Declared before it is filled, so that the action can refer to the debouncer that owns it.
    std::unique_ptr<Debouncer> debouncer;
    debouncer = std::make_unique<Debouncer>(clock, 10ms, [&] {
        if (++runs == 1)
            debouncer->trigger();
    });
    debouncer->trigger();
    clock.advance(10ms);
    EXPECT_EQ(runs, 1);
    clock.advance(10ms);
    EXPECT_EQ(runs, 2);
}

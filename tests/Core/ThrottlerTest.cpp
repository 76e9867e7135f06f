/*
 * Drives a Throttler with a hand-moved clock, so that each call happens at an exact time and no
 * test has to sleep. The callback records the clock's time or counts its runs, which shows whether
 * a trigger ran at once, was put off to the end of the interval or was dropped.
 */
#include "Core/Throttler.h"
#include "Core/ManualClock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using tessaly::ManualClock;
using tessaly::Throttler;

TEST(Throttler, LeadingCallThenOneTrailingCallPerInterval)
{
    ManualClock clock;
    std::vector<long> fired;
    Throttler throttler(clock, 100ms, [&] { fired.push_back(long(clock.elapsed().count())); });
    throttler.trigger(); // leading, at 0
    EXPECT_EQ(fired, std::vector<long> { 0 });
    clock.advance(10ms);
    throttler.trigger();
    clock.advance(10ms);
    throttler.trigger();
    EXPECT_TRUE(throttler.hasTrailingCall());
    clock.advance(80ms); // interval ends at 100: one trailing call, opening the next interval
    EXPECT_EQ(fired, (std::vector<long> { 0, 100 }));
    clock.advance(50ms);
    throttler.trigger(); // at 150, inside 100..200
    EXPECT_EQ(fired.size(), 2u);
    clock.advance(50ms);
    EXPECT_EQ(fired, (std::vector<long> { 0, 100, 200 }));
    clock.advance(150ms); // 200..300 passes quietly
    throttler.trigger(); // at 350: a new leading call
    EXPECT_EQ(fired, (std::vector<long> { 0, 100, 200, 350 }));
    clock.advance(1000ms);
    // Nothing was triggered after 350, so the interval ending at 450 brings no trailing call.
    EXPECT_EQ(fired.size(), 4u);
}

TEST(Throttler, CancelAndDestructionDropTheTrailingCall)
{
    ManualClock clock;
    int runs = 0;
    {
        Throttler throttler(clock, 100ms, [&] { ++runs; });
        throttler.trigger();
        throttler.trigger();
        throttler.cancel();
        clock.advance(100ms);
        EXPECT_EQ(runs, 1);
        throttler.trigger(); // interval over: leading
        EXPECT_EQ(runs, 2);
        // Leaves a trailing call pending when the throttler is destroyed at the end of this block.
        // The clock outlives it, so the advance below would run that call if it were still
        // scheduled.
        throttler.trigger();
    }
    clock.advance(200ms);
    EXPECT_EQ(runs, 2);
}

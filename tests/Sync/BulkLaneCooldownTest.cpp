// The bulk lane's cooldowns on the injected clock: thermal deferral, the growing thermal
// cooldown and the nominal minute that ends it, and the report of the effective wait.
#include "Sync/BulkUploadLane.h"
#include "tests/Sync/BulkLaneTestSupport.h"
#include "tests/support/RecordedLogLines.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;
using namespace std::chrono_literals;

namespace {

TEST(BulkLaneCooldown, HotDeviceWaitsFiftySecondsThenCoolsDownLongerEachTime)
{
    LaneRig rig;
    rig.thermal.setState(ThermalState::serious);
    BulkUploadLane &lane = rig.open();
    RecordedLogLines log;

    // The first list is the cooldown that each round starts, the second the length stored for the
    // next one. It doubles from 60 and stops at 900, as twice 480 would be 960. The last round
    // starts and stores 900 alike.
    const double expectedCooldowns[] = { 60, 120, 240, 480, 900, 900 };
    const double expectedNext[] = { 120, 240, 480, 900, 900, 900 };
    for (int round = 0; round < 6; ++round) {
        // The mark limits the count below to the lines of this round, since the log keeps those of
        // earlier rounds too.
        const qsizetype mark = log.mark();
        const auto started = rig.clock.elapsed();
        const QDateTime startedAt = rig.clock.now();
        const ThermalWaitOutcome outcome = rig.runWithClock(lane.deferIfHot(), 10s);
        EXPECT_EQ(outcome, ThermalWaitOutcome::exhausted);
        EXPECT_EQ(rig.clock.elapsed() - started, 50s);
        EXPECT_EQ(log.linesStartingWith(QStringLiteral("bulk: device hot (serious)"), mark).size(), 5);
        const BulkUploadLane::Cooldowns state = test::wait(lane.cooldowns());
        ASSERT_TRUE(state.thermalCooldownUntil);
        // The cooldown counts from the end of the 50 seconds of waiting. In the first round it
        // ends 50 + 60 = 110 seconds after the start. Later rounds begin while the previous
        // cooldown still runs, and the new end replaces the old one instead of being added to it.
        EXPECT_EQ(startedAt.addSecs(50).secsTo(*state.thermalCooldownUntil), qint64(expectedCooldowns[round])) << round;
        EXPECT_EQ(state.thermalCooldownDuration, expectedNext[round]) << round;
        // Both the next length and the end are stored right away, which is what allows a later
        // open to continue from them.
        EXPECT_EQ(rig.settings()->value(BulkUploadLane::thermalCooldownDurationKey()).toDouble(), expectedNext[round]);
        EXPECT_EQ(rig.settings()->value(BulkUploadLane::thermalCooldownUntilKey()).toDateTime(), *state.thermalCooldownUntil);
    }

    // A relaunch keeps the ladder where it stood.
    rig.open();
    EXPECT_EQ(test::wait(rig.lane->cooldowns()).thermalCooldownDuration, 900);
}

TEST(BulkLaneCooldown, FairOrNominalDeviceProceedsAtOnce)
{
    for (ThermalState state : { ThermalState::nominal, ThermalState::fair }) {
        LaneRig rig;
        rig.thermal.setState(state);
        BulkUploadLane &lane = rig.open();
        EXPECT_EQ(test::wait(lane.deferIfHot()), ThermalWaitOutcome::proceed);
        // The clock has not moved, so the lane went on without a single wait.
        EXPECT_EQ(rig.clock.elapsed(), 0ms);
    }
}

TEST(BulkLaneCooldown, ThermalCooldownEndsOnlyAfterAMinuteOfNominal)
{
    LaneRig rig;
    rig.thermal.setState(ThermalState::critical);
    BulkUploadLane &lane = rig.open();
    ASSERT_EQ(rig.runWithClock(lane.deferIfHot(), 10s), ThermalWaitOutcome::exhausted);
    const QDateTime end = *test::wait(lane.cooldowns()).thermalCooldownUntil;

    // While the cooldown runs, no nominal time ends it.
    const QDateTime early = end.addSecs(-30);
    // The two reports lie 130 and 30 seconds before the end, which is 100 seconds of nominal. That
    // would be more than enough after the end but must not count as long as the cooldown runs.
    test::wait(lane.handleThermalChange(ThermalState::nominal, early.addSecs(-100)));
    test::wait(lane.handleThermalChange(ThermalState::nominal, early));
    EXPECT_TRUE(test::wait(lane.cooldowns()).thermalCooldownUntil);

    struct Step {
        ThermalState state;
        int secondsAfterEnd;
        bool stillRecorded;
    };
    // The times are passed in, so the clock does not have to move. The fair report matters because
    // nominal was already seen before the end; the minute has to start afresh at 2 seconds, which
    // makes 61 too early and 62 exactly enough.
    const std::vector<Step> steps = {
        { ThermalState::fair, 1, true }, // restarts the nominal minute
        { ThermalState::nominal, 2, true },
        { ThermalState::nominal, 61, true }, // 59 s of nominal
        { ThermalState::nominal, 62, false }, // 60 s
    };
    for (const Step &step : steps) {
        test::wait(lane.handleThermalChange(step.state, end.addSecs(step.secondsAfterEnd)));
        EXPECT_EQ(test::wait(lane.cooldowns()).thermalCooldownUntil.has_value(), step.stillRecorded)
            << step.secondsAfterEnd;
    }
    // The stored end has to go as well, or the next open would bring the finished cooldown back.
    EXPECT_FALSE(rig.settings()->contains(BulkUploadLane::thermalCooldownUntilKey()));
}

TEST(BulkLaneCooldown, ConfigureDropsAStoredCooldownThatHasPassed)
{
    const struct {
        int offsetSeconds;
        bool restored;
        bool keyKept;
    } cases[] = { { -60, false, false }, { 120, true, true } };
    for (const auto &c : cases) {
        LaneRig rig;
        // Written before the lane is opened, because that is when the stored end is read. The end
        // 60 seconds ago is dropped together with its key, and the one 120 seconds ahead is kept.
        rig.settings()->setValue(BulkUploadLane::thermalCooldownUntilKey(), rig.clock.now().addSecs(c.offsetSeconds));
        BulkUploadLane &lane = rig.open();
        EXPECT_EQ(test::wait(lane.cooldowns()).thermalCooldownUntil.has_value(), c.restored);
        EXPECT_EQ(rig.settings()->contains(BulkUploadLane::thermalCooldownUntilKey()), c.keyKept);
        std::lock_guard lock(rig.mutex);
        // Taking up a stored cooldown is not a change to report, so the list stays empty even in
        // the case that restores one.
        EXPECT_TRUE(rig.cooldownReports.empty());
    }
}

TEST(BulkLaneCooldown, ReportNamesTheLatestWaitAndItsReason)
{
    LaneRig rig;
    BulkUploadLane &lane = rig.open();
    const QDateTime now = rig.clock.now();

    // No cooldown: nothing, nothing.
    test::wait(lane.resetCooldowns());
    {
        // The lock covers just this block. The lane's reports go into the same list, so holding
        // the mutex over the next call to the lane could block it.
        std::lock_guard lock(rig.mutex);
        ASSERT_EQ(rig.cooldownReports.size(), 1u);
        EXPECT_FALSE(rig.cooldownReports.back().first);
        EXPECT_FALSE(rig.cooldownReports.back().second);
    }
    EXPECT_FALSE(test::wait(lane.cooldownRemaining(now)));
    EXPECT_FALSE(test::wait(lane.isCoolingDown(now)));

    // Zero seconds changes nothing and reports nothing.
    test::wait(lane.extendRetryNotBefore(now, 0));
    {
        std::lock_guard lock(rig.mutex);
        EXPECT_EQ(rig.cooldownReports.size(), 1u);
    }
    // A shorter extension keeps the later end and still reports it.
    test::wait(lane.extendRetryNotBefore(now, 60));
    // Five seconds would end before the 60 already set, so the end stays where it is. The call is
    // still reported, which brings the count to 1 + 2 = 3, as the zero before it added nothing.
    test::wait(lane.extendRetryNotBefore(now, 5));
    {
        std::lock_guard lock(rig.mutex);
        ASSERT_EQ(rig.cooldownReports.size(), 3u);
        EXPECT_EQ(rig.cooldownReports.back().first, now.addSecs(60));
        EXPECT_EQ(rig.cooldownReports.back().second, SyncPauseReason::retryBackoff);
    }
    EXPECT_EQ(test::wait(lane.cooldownRemaining(now)), std::optional<double>(60));
    EXPECT_TRUE(test::wait(lane.isCoolingDown(now.addSecs(59))));
    // The end itself no longer belongs to the wait: at 59 seconds the lane is still cooling down,
    // at exactly 60 it is free.
    EXPECT_FALSE(test::wait(lane.isCoolingDown(now.addSecs(60))));
}

} // namespace

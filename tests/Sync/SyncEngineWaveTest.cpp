/*
 * Checks the activity the engine holds during a sync wave: when begin takes it, when end or a
 * thirty-second safety timer gives it up, and how an epoch ties a release to one particular hold.
 * The probe calls the engine's private methods on its executor and copies the held flag, epoch and
 * timer state in one step, so the three belong to the same moment. The fixture moves the harness's
 * clock, so no test waits in real time.
 */
#include "tests/Sync/SyncEngineHarness.h"
#include "tests/support/RecordedLogLines.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

namespace tessaly {
namespace {
// In an unnamed namespace, so the tag and the probe specialization built on it belong to this file
// alone.
struct WaveTag;
}

template<>
struct SyncEngineTestProbe<WaveTag> {
    struct Wave {
        bool held = false;
        int epoch = 0;
        bool timerPending = false;
    };
    static Wave wave(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] {
            return Wave { e.m_napAssertionHeld, e.m_napAssertionEpoch,
                e.m_napAssertionSafetyTask.isPending() };
        }));
    }
    static void begin(SyncEngine &e)
    {
        test::wait(e.executor().run([&e] { e.beginSyncWaveActivity(); }));
    }
    static void end(SyncEngine &e)
    {
        test::wait(e.executor().run([&e] { e.endSyncWaveActivity(); }));
    }
    static void release(SyncEngine &e, int epoch)
    {
        test::wait(e.executor().run([&e, epoch] { e.releaseSyncWaveActivityIfStale(epoch); }));
    }
    // Pretends that a send or a fetch wave is running. No real work stands behind the flags, so
    // nothing clears them until the test does.
    static void setInFlight(SyncEngine &e, bool send, bool fetchWave)
    {
        test::wait(e.executor().run([&e, send, fetchWave] {
            e.m_sendInFlight = send;
            e.m_fetchWaveInFlight = fetchWave;
        }));
    }
};

namespace {

using Probe = SyncEngineTestProbe<WaveTag>;
using namespace std::chrono_literals;
using test::SyncEngineHarness;

class SyncEngineWave : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLoggingCategory::setFilterRules(QStringLiteral("halvrn7.tessaly.sync.debug=true"));
    }
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }

    // Moves the clock and lets the timer the move fired run on the engine's thread (the probe's
    // read is queued behind it there).
    void advance(std::chrono::milliseconds by)
    {
        harness.clock.advance(by);
        Probe::wave(*harness.engine);
    }

    SyncEngineHarness harness;
};

TEST_F(SyncEngineWave, ASecondBeginKeepsTheHeldActivityAndItsFirstTimer)
{
    SyncEngine &engine = *harness.engine;
    Probe::begin(engine);
    advance(20s);
    Probe::begin(engine);
    const auto wave = Probe::wave(engine);
    EXPECT_TRUE(wave.held);
    // A second begin that took a new hold would have made this 2.
    EXPECT_EQ(wave.epoch, 1);

    // The first timer (due 30 s after the first begin) releases it: the second begin did not
    // restart it.
    advance(10s);
    EXPECT_FALSE(Probe::wave(engine).held);
}

TEST_F(SyncEngineWave, NothingInFlightReleasesAfterThirtySecondsWithTheLogLine)
{
    test::RecordedLogLines lines;
    SyncEngine &engine = *harness.engine;
    Probe::begin(engine);
    advance(29s);
    EXPECT_TRUE(Probe::wave(engine).held);

    // Taken at 29 s, with the activity still held, so the search below covers just the lines
    // logged from the last second on.
    const auto mark = lines.mark();
    advance(1s);
    const auto wave = Probe::wave(engine);
    EXPECT_FALSE(wave.held);
    EXPECT_FALSE(wave.timerPending);
    EXPECT_TRUE(lines.containsSince(
        mark, QStringLiteral("[off-by-one] nap assertion safety release after 30s (wake-up pending=false)")));
}

TEST_F(SyncEngineWave, AWaveInFlightKeepsTheActivityUntilItsOwnEnd)
{
    struct Case {
        const char *name;
        bool send;
        bool fetchWave;
    };
    const Case cases[] = { { "send", true, false }, { "fetch wave", false, true } };
    // Both cases use the fixture's one engine, so each has to end with the flags cleared and the
    // activity released for the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncEngine &engine = *harness.engine;
        Probe::begin(engine);
        Probe::setInFlight(engine, c.send, c.fetchWave);
        // A 75 s wave: the timer fires at 30 s and 60 s and re-arms each time.
        advance(30s);
        EXPECT_TRUE(Probe::wave(engine).held);
        advance(30s);
        auto wave = Probe::wave(engine);
        EXPECT_TRUE(wave.held);
        EXPECT_TRUE(wave.timerPending);
        // This makes 75 s, ahead of the timer's next turn at 90 s, so the release below comes from
        // end() and not from the timer.
        advance(15s);
        Probe::setInFlight(engine, false, false);
        Probe::end(engine);
        wave = Probe::wave(engine);
        EXPECT_FALSE(wave.held);
        EXPECT_FALSE(wave.timerPending);
    }
}

TEST_F(SyncEngineWave, AStaleEpochReleasesNothing)
{
    SyncEngine &engine = *harness.engine;
    Probe::begin(engine);
    const int firstEpoch = Probe::wave(engine).epoch;
    Probe::end(engine);
    Probe::begin(engine);
    // Each new hold raises the epoch by one, here from 1 to 2, and end() leaves the number alone.
    ASSERT_EQ(Probe::wave(engine).epoch, firstEpoch + 1);

    // The first activity's timer, had it fired, finds the second activity held.
    Probe::release(engine, firstEpoch);
    EXPECT_TRUE(Probe::wave(engine).held);

    // The epoch now matches and nothing is in flight, so the same call does release the activity.
    Probe::release(engine, firstEpoch + 1);
    EXPECT_FALSE(Probe::wave(engine).held);
}

TEST_F(SyncEngineWave, EndCancelsTheTimer)
{
    SyncEngine &engine = *harness.engine;
    Probe::begin(engine);
    Probe::end(engine);
    const auto wave = Probe::wave(engine);
    EXPECT_FALSE(wave.held);
    // A timer left pending here would later fire for a hold that has already ended.
    EXPECT_FALSE(wave.timerPending);
}

} // namespace
} // namespace tessaly

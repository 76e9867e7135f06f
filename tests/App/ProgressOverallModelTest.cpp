// The overall progress model on the manual clock: sessions, coalescing, the fraction that never
// falls, and the status line.

#include "Core/ManualClock.h"
#include "tessaly/Progress/OverallProgressModel.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace std::chrono_literals;

namespace {

using Input = OverallProgressModel::Input;

// Drives the overall progress model with hand-made inputs and checks the session flag, the
// displayed fraction and the status line. The first input that counts is applied at once and opens
// a session; inside a session an input waits for the 500 ms interval, so later update() calls need
// an advance() before they show. The last test needs neither model nor clock, since fraction() and
// line() are static and work on an input alone.
Input uploading(int64_t done, int64_t total)
{
    Input input;
    input.phase = SyncPhase::uploading;
    input.uploadDone = done;
    input.uploadTotal = total;
    return input;
}

struct ModelFixture {
    ManualClock clock;
    OverallProgressModel model { clock, 500ms };
};

TEST(ProgressOverallModel, AFirstSettledInputStartsASessionAtOnce)
{
    ModelFixture f;
    f.model.update(uploading(3, 10));
    EXPECT_TRUE(f.model.isSessionActive());
    EXPECT_DOUBLE_EQ(f.model.displayedFraction(), 0.3);
    EXPECT_EQ(f.model.line(), QStringLiteral("Uploading 3 of 10"));
}

TEST(ProgressOverallModel, UnsettledIdleAndSmallIndexingInputsStartNothing)
{
    Input unsettled = uploading(1, 2);
    unsettled.isSettled = false;
    // Four waiting, 10 - 6, are too few to open a session; five, 10 - 5, are enough.
    Input indexingFour;
    indexingFour.phase = SyncPhase::indexing;
    indexingFour.indexDone = 6;
    indexingFour.indexTotal = 10;
    Input indexingFive = indexingFour;
    indexingFive.indexDone = 5;
    for (const Input &input : { unsettled, Input {}, indexingFour }) {
        ModelFixture f;
        f.model.update(input);
        EXPECT_FALSE(f.model.isSessionActive());
        EXPECT_EQ(f.model.displayedFraction(), 0);
    }
    ModelFixture f;
    f.model.update(indexingFive);
    EXPECT_TRUE(f.model.isSessionActive());
    EXPECT_EQ(f.model.line(), QStringLiteral("Indexing 5 of 10"));
}

TEST(ProgressOverallModel, InputsWithinTheIntervalApplyOnceWithTheLatest)
{
    ModelFixture f;
    f.model.update(uploading(1, 10));
    int changes = 0;
    QObject::connect(&f.model, &OverallProgressModel::changed, [&] { ++changes; });
    // Updates come at 0, 40, 80, 120 and 160 ms, and the loop ends at 200 ms. The wait runs from
    // the first, and later ones only replace the value, so it ends at 200 + 299 + 1 = 500 ms with
    // 6 of 10, in a single change.
    for (int done = 2; done <= 6; ++done) {
        f.model.update(uploading(done, 10));
        f.clock.advance(40ms);
    }
    EXPECT_EQ(changes, 0);
    f.clock.advance(299ms);
    EXPECT_EQ(changes, 0);
    f.clock.advance(1ms); // 0.5 s after the first of them
    EXPECT_EQ(changes, 1);
    EXPECT_DOUBLE_EQ(f.model.displayedFraction(), 0.6);
    EXPECT_EQ(f.model.line(), QStringLiteral("Uploading 6 of 10"));
}

TEST(ProgressOverallModel, TheFractionNeverFallsAndStopsAt95UntilIdle)
{
    ModelFixture f;
    f.model.update(uploading(6, 10));
    // 0.4 is less than the 0.6 on show, so the fraction stays. After that 10 of 10 is held at
    // 0.95, and only the idle input brings it to 1, with the session still active.
    f.model.update(uploading(4, 10));
    f.clock.advance(500ms);
    EXPECT_DOUBLE_EQ(f.model.displayedFraction(), 0.6);
    f.model.update(uploading(10, 10));
    f.clock.advance(500ms);
    EXPECT_DOUBLE_EQ(f.model.displayedFraction(), 0.95);
    f.model.update(Input {});
    f.clock.advance(500ms);
    EXPECT_DOUBLE_EQ(f.model.displayedFraction(), 1);
    EXPECT_EQ(f.model.line(), QStringLiteral("All caught up"));
    EXPECT_EQ(f.model.phase(), SyncPhase::idle);
    EXPECT_TRUE(f.model.isSessionActive());
}

TEST(ProgressOverallModel, AResetDropsThePendingInput)
{
    ModelFixture f;
    f.model.update(uploading(3, 10));
    f.model.update(uploading(9, 10));
    f.model.reset();
    // Longer than the interval: 9 of 10 would appear here as 0.9 if it were still waiting.
    f.clock.advance(1s);
    EXPECT_EQ(f.model.displayedFraction(), 0);
    EXPECT_EQ(f.model.line(), QString());
    // The next input is handled as outside a session: at once.
    f.model.update(uploading(2, 10));
    EXPECT_DOUBLE_EQ(f.model.displayedFraction(), 0.2);
}

TEST(ProgressOverallModel, FractionSumsAllWorkAndLinesFollowThePhase)
{
    Input mixed = uploading(10, 40);
    mixed.downloadedThisSession = 30;
    mixed.indexTotal = 20;
    // Done is 10 uploads plus 30 downloads; the whole is 40 uploads, 30 downloads and 20 to index.
    // The downloads count on both sides.
    EXPECT_NEAR(OverallProgressModel::fraction(mixed), 40.0 / 90.0, 1e-9);
    EXPECT_EQ(OverallProgressModel::fraction(Input {}), 0);

    struct Case {
        Input input;
        const char *line;
    };
    auto importing = [](int64_t scanned, int64_t planned, int64_t beyond) {
        Input input;
        input.phase = SyncPhase::importing;
        input.importScanned = scanned;
        input.importPlanned = planned;
        input.beyondLimitSkipped = beyond;
        return input;
    };
    Input downloading;
    downloading.phase = SyncPhase::downloading;
    Input downloaded = downloading;
    downloaded.downloadedThisSession = 7;
    Input removing;
    removing.phase = SyncPhase::removingExcess;
    removing.removalDone = 12;
    removing.removalTotal = 40;
    // In the first case 50 planned less 5 skipped leaves 45, below the 48 already scanned, so the
    // total is raised to 48. With nothing planned the line gives what was found, and it names the
    // limit only when something was skipped.
    const std::vector<Case> cases {
        { importing(48, 50, 5), "Importing 48 of 48" },
        { importing(12, 40, 0), "Importing 12 of 40" },
        { importing(7, 0, 3), "Importing: 7 found \u00b7 3 beyond limit" },
        { importing(7, 0, 0), "Importing: 7 found" },
        { downloading, "Syncing\u2026" },
        { downloaded, "Downloading 7" },
        { removing, "Removing 12 of 40" },
        { Input {}, "All caught up" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(OverallProgressModel::line(c.input), QString::fromUtf8(c.line)) << c.line;
    EXPECT_EQ(importing(48, 50, 5).importTotal(), 48);
}

} // namespace

// The clean-up coalescer on the manual clock, and the card it drives.

#include "Core/ManualClock.h"
#include "tessaly/Progress/LibraryCleanupProgressCoalescer.h"
#include "tessaly/Progress/LibraryCleanupProgressView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>

using namespace tessaly;
using namespace std::chrono_literals;

namespace {

using Progress = ScreenshotStore::LibraryCleanupProgress;
using Phase = Progress::Phase;

// Feeds clean-up progress values into the coalescer and moves a manual clock by hand to pin, to
// the millisecond, when a value is shown, replaced or hidden. Each scenario takes a fresh fixture,
// so no wait is left over from another. The pattern is ingest(), then advance(), then a look at
// displayed(), where nullopt means that no card is due. The last test leaves the coalescer out and
// checks the card's own texts and bar range.
struct CoalescerFixture {
    ManualClock clock;
    // Declared after the clock it refers to, so it is destroyed first.
    LibraryCleanupProgressCoalescer coalescer { clock };
};

TEST(ProgressCleanup, SmallRunsNeverShowAndTheFirstValueShowsAtOnce)
{
    CoalescerFixture f;
    f.coalescer.ingest(Progress { Phase::index, 0, 4 });
    EXPECT_EQ(f.coalescer.displayed(), std::nullopt);
    f.coalescer.ingest(Progress { Phase::index, 0, 40 });
    EXPECT_EQ(f.coalescer.displayed(), (Progress { Phase::index, 0, 40 }));
    // Counts of the shown phase follow at once, however close together.
    f.coalescer.ingest(Progress { Phase::index, 1, 40 });
    f.coalescer.ingest(Progress { Phase::index, 2, 40 });
    EXPECT_EQ(f.coalescer.displayed(), (Progress { Phase::index, 2, 40 }));
    // A phase of fewer than 5 after a larger one ends the display 2 s later.
    f.coalescer.ingest(Progress { Phase::local, 0, 4 });
    f.clock.advance(1999ms);
    EXPECT_NE(f.coalescer.displayed(), std::nullopt);
    f.clock.advance(1ms);
    EXPECT_EQ(f.coalescer.displayed(), std::nullopt);
}

TEST(ProgressCleanup, ANewPhaseWaitsUntilTheShownOneHadItsTime)
{
    CoalescerFixture early;
    early.coalescer.ingest(Progress { Phase::index, 0, 40 });
    early.clock.advance(300ms);
    // Arrives at 300 ms, before the index phase has been up long enough, so it waits until 300 +
    // 500 = 800 ms. The newer counts at 400 ms replace the waiting value without restarting that
    // wait, hence index at 799 ms and local with 5 of 30 at 800 ms.
    early.coalescer.ingest(Progress { Phase::local, 0, 30 });
    early.clock.advance(100ms);
    early.coalescer.ingest(Progress { Phase::local, 5, 30 });
    early.clock.advance(399ms);
    EXPECT_EQ(early.coalescer.displayed()->phase, Phase::index);
    early.clock.advance(1ms); // 0.5 s after the new phase arrived
    EXPECT_EQ(early.coalescer.displayed(), (Progress { Phase::local, 5, 30 }));

    CoalescerFixture late;
    late.coalescer.ingest(Progress { Phase::index, 0, 40 });
    late.clock.advance(1s);
    late.coalescer.ingest(Progress { Phase::local, 0, 30 });
    EXPECT_EQ(late.coalescer.displayed()->phase, Phase::local);

    // Three phases within 0.2 s: the middle one is never shown.
    CoalescerFixture three;
    std::vector<std::optional<Progress>> shown;
    QObject::connect(&three.coalescer, &LibraryCleanupProgressCoalescer::displayedChanged,
        [&] { shown.push_back(three.coalescer.displayed()); });
    three.coalescer.ingest(Progress { Phase::index, 0, 40 });
    three.clock.advance(100ms);
    three.coalescer.ingest(Progress { Phase::local, 0, 40 });
    three.clock.advance(100ms);
    three.coalescer.ingest(Progress { Phase::cloudKit, 0, 40 });
    // Now at 800 ms, which is 700 ms after local arrived and 600 ms after cloudKit, so the wait is
    // over whichever of them it counts from.
    three.clock.advance(600ms);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1]->phase, Phase::cloudKit);
}

TEST(ProgressCleanup, TheCardStaysTwoSecondsAfterTheEndAndOverAShortGap)
{
    CoalescerFixture gap;
    gap.coalescer.ingest(Progress { Phase::index, 0, 40 });
    gap.coalescer.ingest(std::nullopt);
    gap.clock.advance(1s);
    gap.coalescer.ingest(Progress { Phase::index, 3, 40 });
    // Runs well past 2 s after the nullopt, so a hide left pending from it would show up here.
    gap.clock.advance(5s);
    EXPECT_NE(gap.coalescer.displayed(), std::nullopt);

    CoalescerFixture end;
    end.coalescer.ingest(Progress { Phase::index, 0, 40 });
    end.coalescer.ingest(std::nullopt);
    end.clock.advance(1500ms);
    end.coalescer.ingest(std::nullopt); // does not extend the wait
    // 1500 + 500 = 2000 ms after the first nullopt; a restarted wait would last until 3500 ms.
    end.clock.advance(500ms);
    EXPECT_EQ(end.coalescer.displayed(), std::nullopt);

    // A change of phase still waiting when the run ends leaves the old phase until the hide.
    CoalescerFixture pending;
    pending.coalescer.ingest(Progress { Phase::index, 0, 40 });
    pending.coalescer.ingest(Progress { Phase::local, 0, 40 });
    pending.coalescer.ingest(std::nullopt);
    pending.clock.advance(1s);
    EXPECT_EQ(pending.coalescer.displayed()->phase, Phase::index);
    pending.clock.advance(1s);
    EXPECT_EQ(pending.coalescer.displayed(), std::nullopt);
}

TEST(ProgressCleanup, TheCardReadsPhaseAndCounts)
{
    LibraryCleanupProgressView card(Progress { Phase::cloudKit, 12, 40 });
    EXPECT_EQ(card.accessibleName(), QStringLiteral("Removing from the cloud, 12 of 40"));
    EXPECT_EQ(card.countLabel()->text(), QStringLiteral("12/40"));
    EXPECT_EQ(card.bar()->maximum(), 40);
    // A total of 0 gives a maximum of 1; a QProgressBar with minimum and maximum both 0 turns into
    // a busy indicator.
    card.setProgress(Progress { Phase::index, 0, 0 });
    EXPECT_EQ(card.phaseLabel()->text(), QStringLiteral("Removing from search"));
    EXPECT_EQ(card.bar()->maximum(), 1);
    card.setProgress(Progress { Phase::local, 1, 5 });
    EXPECT_EQ(card.phaseLabel()->text(), QStringLiteral("Cleaning Tessaly storage"));
}

} // namespace

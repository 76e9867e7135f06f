// The upload progress strip on the manual clock: it comes up after 0.4 s, holds "All caught up"
// for 1.2 s, fades for 0.3 s (at once with reduced motion), then ends the session; a small
// indexing backlog never brings it up; failures and pauses show.

#include "Core/ManualClock.h"
#include "ManualProgressSource.h"
#include "Platform/Appearance/FakeMotionPreferenceSource.h"
#include "tessaly/Detail/DetailChip.h"
#include "tessaly/Feed/UploadProgressStrip.h"
#include "tessaly/Progress/OverallProgressModel.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QVBoxLayout>

using namespace tessaly;
using namespace std::chrono_literals;

namespace {

using ManualProgress = test::ManualProgressSource;

// Drives the strip without real waiting: each test changes the readings held by a fake source,
// advances a manual clock by chosen amounts, then checks what the strip shows. The two builders
// fill in a single kind of work and derive what is left as total minus done, so uploads(1, 4)
// leaves 3 pending. The fixture wires the source, clock, motion preference and session model to
// one strip, which lets a test compare the widget with the session behind it. Timed limits are
// approached from just below where the exact moment matters.
UploadProgressReadings uploads(int64_t done, int64_t total)
{
    UploadProgressReadings r;
    r.rawUploadDone = done;
    r.rawUploadTotal = total;
    r.pendingUploads = total - done;
    return r;
}

UploadProgressReadings indexing(int64_t done, int64_t total)
{
    UploadProgressReadings r;
    r.ocrCompleted = done;
    r.ocrTotal = total;
    r.ocrRemaining = total - done;
    return r;
}

// Puts one strip in a shown host widget, with its collaborators in reach of the test. The strip is
// a child of the host, so Qt deletes it with the host and the raw pointer owns nothing.
struct StripFixture {
    explicit StripFixture(UploadProgressReadings initial = {}, bool reduce = false)
        : motion(reduce)
    {
        // Written before the strip is constructed, so the initial readings are already in place
        // when it first sees the source.
        source.current = initial;
        host.resize(320, 80);
        new QVBoxLayout(&host);
        strip = new UploadProgressStrip(source, { &overall, &clock, &motion }, &host);
        host.layout()->addWidget(strip);
        host.show();
    }
    // Member order matters: the session model is built on the clock, so the clock comes first. The
    // host comes after everything the strip was given and is therefore destroyed, strip included,
    // before any of it.
    ManualClock clock;
    FakeMotionPreferenceSource motion;
    ManualProgress source;
    OverallProgressModel overall { clock, 500ms };
    QWidget host;
    UploadProgressStrip *strip = nullptr;
};

TEST(ProgressStrip, WorkComesUpAfterAPauseHoldsItsCompletionThenFades)
{
    StripFixture f;
    f.source.set(uploads(1, 4));
    // isShown() and isHidden() are not opposites. During the fade both are false: the strip has
    // stopped counting as shown, but its widget is still on screen.
    EXPECT_FALSE(f.strip->isShown());
    // One millisecond short of the 400 ms delay; the next step lands exactly on it.
    f.clock.advance(399ms);
    EXPECT_TRUE(f.strip->isHidden());
    f.clock.advance(1ms);
    EXPECT_TRUE(f.strip->isShown());
    EXPECT_FALSE(f.strip->isHidden());
    EXPECT_EQ(f.strip->phaseLabel()->text(), QStringLiteral("Uploading 1 of 4"));
    EXPECT_TRUE(f.strip->accessibleDescription().startsWith(QStringLiteral("Uploading, ")));

    f.source.set(uploads(4, 4));
    // Empty readings follow the final 4 of 4, and the completion text must survive them although
    // no counts remain to describe.
    f.source.set({});
    EXPECT_TRUE(f.strip->isHolding());
    EXPECT_EQ(f.strip->phaseLabel()->text(), QStringLiteral("All caught up"));
    EXPECT_EQ(f.strip->accessibleDescription(), QStringLiteral("Complete"));
    // 1199 + 1 ms reaches the end of the 1.2 s hold. The session outlives the hold and ends once
    // the 300 ms fade has hidden the widget.
    f.clock.advance(1199ms);
    EXPECT_TRUE(f.strip->isShown());
    f.clock.advance(1ms);
    EXPECT_FALSE(f.strip->isShown()); // fading
    EXPECT_FALSE(f.strip->isHidden());
    EXPECT_TRUE(f.overall.isSessionActive());
    f.clock.advance(300ms);
    EXPECT_TRUE(f.strip->isHidden());
    EXPECT_FALSE(f.strip->isHolding());
    EXPECT_FALSE(f.overall.isSessionActive()); // reset
}

TEST(ProgressStrip, WorkThatEndsWithinTheDelayNeverShowsAndItsSessionIsDiscarded)
{
    StripFixture f;
    f.source.set(uploads(0, 2));
    // The session starts with the work, before the strip is visible, so work too brief to show
    // still leaves a session to discard.
    EXPECT_TRUE(f.overall.isSessionActive());
    f.clock.advance(200ms);
    f.source.set({});
    // Runs well past the 400 ms mark, where a show left pending from the first reading would come
    // up.
    f.clock.advance(2s);
    EXPECT_TRUE(f.strip->isHidden());
    EXPECT_FALSE(f.overall.isSessionActive());
}

TEST(ProgressStrip, ASmallIndexingBacklogNeverShowsButALargerOneStaysToTheEnd)
{
    // Two fixtures keep the clocks and sessions apart: four remaining items stay hidden even after
    // a full second, while five come up at 400 ms.
    StripFixture four;
    four.source.set(indexing(0, 4));
    four.clock.advance(1s);
    EXPECT_TRUE(four.strip->isHidden());

    StripFixture f;
    f.source.set(indexing(0, 5));
    f.clock.advance(400ms);
    EXPECT_TRUE(f.strip->isShown());
    // One item remains, fewer than the four that were too few above. The size of the backlog
    // decides whether the strip comes up, not whether it stays.
    f.source.set(indexing(4, 5));
    f.clock.advance(500ms);
    EXPECT_TRUE(f.strip->isShown());
    EXPECT_FALSE(f.strip->isHolding());
    EXPECT_EQ(f.strip->phaseLabel()->text(), QStringLiteral("Indexing 4 of 5"));
}

TEST(ProgressStrip, WorkResumingDuringTheHoldEndsItAndReducedMotionHidesAtOnce)
{
    StripFixture f({}, true);
    f.source.set(uploads(0, 3));
    f.clock.advance(400ms);
    f.source.set({});
    EXPECT_TRUE(f.strip->isHolding());
    // Halfway through the 1200 ms hold when work resumes.
    f.clock.advance(600ms);
    f.source.set(uploads(1, 3));
    EXPECT_FALSE(f.strip->isHolding());
    // Covers the 600 ms that were left of the interrupted hold, so an end still scheduled from it
    // would hide the strip here.
    f.clock.advance(2s);
    EXPECT_TRUE(f.strip->isShown());
    f.source.set({});
    f.clock.advance(1200ms);
    EXPECT_TRUE(f.strip->isHidden()); // no fade with reduced motion
    EXPECT_FALSE(f.overall.isSessionActive());
}

TEST(ProgressStrip, NothingShowsBeforeTheCountsSettle)
{
    // Real pending work, with the settled flag as the one thing holding the strip back; the same
    // counts are sent again later with the flag set.
    UploadProgressReadings unsettled = uploads(0, 3);
    unsettled.isSettled = false;
    StripFixture f;
    f.source.set(unsettled);
    f.clock.advance(1s);
    EXPECT_TRUE(f.strip->isHidden());
    UploadProgressReadings settled = unsettled;
    settled.isSettled = true;
    f.source.set(settled);
    f.clock.advance(400ms);
    EXPECT_TRUE(f.strip->isShown());
}

TEST(ProgressStrip, OneFailedUploadIsSingularOnTheMark)
{
    UploadProgressReadings failed;
    failed.rawFailedCount = 1;
    StripFixture f;
    f.source.set(failed);
    f.clock.advance(400ms);
    // An assertion rather than an expectation, since the name is worth checking only on a visible
    // mark.
    ASSERT_FALSE(f.strip->failureMark()->isHidden());
    EXPECT_EQ(f.strip->failureMark()->accessibleName(), QStringLiteral("1 upload failed"));
}

TEST(ProgressStrip, FailedUploadsAloneKeepItUpWithTheMarkAndAPauseShowsItsChip)
{
    // No upload counts are set, so the failures alone must bring the strip up, and its activity
    // still reads as uploading.
    UploadProgressReadings failed;
    failed.rawFailedCount = 2;
    failed.pauseReason = SyncPauseReason::thermal;
    StripFixture f;
    f.source.set(failed);
    f.clock.advance(400ms);
    EXPECT_TRUE(f.strip->isShown());
    EXPECT_EQ(f.strip->activity(), SyncPhase::uploading);
    EXPECT_FALSE(f.strip->failureMark()->isHidden());
    EXPECT_EQ(f.strip->failureMark()->accessibleName(), QStringLiteral("2 uploads failed"));
    EXPECT_FALSE(f.strip->pauseChip()->isHidden());
    EXPECT_EQ(f.strip->pauseChip()->content().text, QStringLiteral("Paused to cool down"));
}

TEST(ProgressStrip, TakenOffScreenItCancelsAPendingShowAndDecidesAfreshWhenBack)
{
    StripFixture f;
    f.source.set(uploads(0, 3));
    // Hidden before the 400 ms delay has run, so the show is still pending.
    f.host.hide();
    f.clock.advance(1s);
    EXPECT_FALSE(f.strip->isShown());
    // The source is not set again: the strip has to pick up the unfinished 0 of 3 by itself once
    // its host is back.
    f.host.show();
    f.clock.advance(400ms);
    EXPECT_TRUE(f.strip->isShown());
}

} // namespace

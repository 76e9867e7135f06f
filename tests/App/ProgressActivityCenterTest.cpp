// The activity centre: indexing counts under the library limit and their high-water mark, the
// current phase, original downloads and their flags, the retry report, and silence on equal values.

#include "ShellTestSupport.h"
#include "tessaly/Progress/ActivityCenter.h"
#include "tessaly/Progress/DownloadFlag.h"

#include <QSignalSpy>

#include <array>

using namespace tessaly;
using namespace tessaly::test::shell;

namespace {

// An activity centre over settings of its own, so that neither counts nor a limit carry over from
// one fixture to the next. Tests that need a clean start build another one instead of undoing what
// they did.
struct CenterFixture {
    CenterFixture()
        : settings(settingsFile.make())
        , center(settings.get())
    {
    }
    // The limit counts only while it is confirmed, so both settings are written together. With no
    // value the confirmation is withdrawn too, which is the "no limit" case.
    void confirmLimit(std::optional<int64_t> cap)
    {
        settings->setLibraryCap(cap);
        settings->setLibraryCapConfirmed(cap.has_value());
    }
    // The order of these members matters: each is built from the one above it, and destruction
    // runs in reverse. The centre gets a plain pointer to the settings, which therefore have to
    // outlive it.
    TemporarySettings settingsFile;
    std::unique_ptr<AppSettings> settings;
    ActivityCenter center;
};

using Phase = ActivityCenter::SyncPhase;

TEST(ProgressActivityCenter, IndexCountsAreHeldToTheConfirmedLimit)
{
    struct Case {
        const char *name;
        std::optional<int64_t> cap;
        // The total stands before the done count here, while updateIndexCounts takes done first;
        // keep that in mind when adding a row.
        int64_t total, done;
        int64_t ocrTotal, ocrCompleted, ocrRemaining;
        std::optional<Phase> phase;
    };
    // In the second row 150 acts as 200, so the total of 300 becomes 200, the 250 done are cut to
    // 200, nothing remains and there is no phase. In the third row 500 lies above the total and
    // changes nothing: 300 - 250 leaves 50.
    const std::vector<Case> cases {
        { "no limit", std::nullopt, 300, 120, 300, 120, 180, Phase { Phase::Kind::indexing, 120, 300 } },
        { "150 counts as 200", 150, 300, 250, 200, 200, 0, std::nullopt },
        { "500", 500, 300, 250, 300, 250, 50, Phase { Phase::Kind::indexing, 250, 300 } },
    };
    for (const Case &c : cases) {
        // A fresh centre for each row, since the highest total seen is remembered and would leak
        // into the next one.
        CenterFixture f;
        f.confirmLimit(c.cap);
        f.center.updateIndexCounts(c.done, c.total);
        EXPECT_EQ(f.center.ocrTotal(), c.ocrTotal) << c.name;
        EXPECT_EQ(f.center.ocrCompleted(), c.ocrCompleted) << c.name;
        EXPECT_EQ(f.center.ocrRemaining(), c.ocrRemaining) << c.name;
        EXPECT_EQ(f.center.isIndexing(), c.ocrRemaining != 0) << c.name;
        EXPECT_EQ(f.center.currentPhase(), c.phase) << c.name;
    }
    // An unconfirmed limit holds nothing; confirming it tells the readers.
    CenterFixture f;
    f.settings->setLibraryCap(150);
    f.center.updateIndexCounts(120, 300);
    EXPECT_EQ(f.center.ocrTotal(), 300);
    QSignalSpy changed(&f.center, &ActivityCenter::indexCountsChanged);
    // No new counts are reported after this: the 300 given earlier must be held to 200 by the
    // confirmation alone.
    f.settings->setLibraryCapConfirmed(true);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(f.center.ocrTotal(), 200);
}

TEST(ProgressActivityCenter, AShrinkingQueueMovesTheCountForwardUntilAReset)
{
    CenterFixture f;
    // The total stays at the highest seen, and completed is that total less what is still open.
    // For 5 of 60, 55 are open, so 100 - 55 gives 45. An empty queue has nothing open and reads as
    // 120 of 120.
    const std::vector<std::array<int64_t, 4>> steps {
        // done, total -> total, completed
        { 10, 100, 100, 10 },
        { 5, 60, 100, 45 },
        { 80, 120, 120, 80 },
        { 0, 0, 120, 120 },
    };
    for (const auto &[done, total, wantTotal, wantCompleted] : steps) {
        f.center.updateIndexCounts(done, total);
        EXPECT_EQ(f.center.ocrTotal(), wantTotal) << done << "/" << total;
        EXPECT_EQ(f.center.ocrCompleted(), wantCompleted) << done << "/" << total;
    }
    // Without the reset the mark of 120 would stay, and 3 of 10 would read as 113 of 120.
    f.center.resetIndexing();
    f.center.updateIndexCounts(3, 10);
    EXPECT_EQ(f.center.ocrTotal(), 10);
    EXPECT_EQ(f.center.ocrCompleted(), 3);

    CenterFixture negative;
    negative.center.updateIndexCounts(-5, -1);
    EXPECT_EQ(negative.center.ocrTotal(), 0);
    EXPECT_EQ(negative.center.ocrCompleted(), 0);

    CenterFixture single;
    single.center.updateIndexCounts(8, 10);
    // 8 + 5 would be 13, so the count stops at the total of 10.
    single.center.indexCompleted(5);
    EXPECT_EQ(single.center.ocrCompleted(), 10);
    // A report of 8 does not take the count back from 10, and the negative step below neither
    // lowers it nor signals.
    single.center.updateIndexCounts(8, 10);
    QSignalSpy changed(&single.center, &ActivityCenter::indexCountsChanged);
    single.center.indexCompleted(-3);
    EXPECT_EQ(single.center.ocrCompleted(), 10);
    EXPECT_EQ(changed.count(), 0);
}

TEST(ProgressActivityCenter, OriginalDownloadsRaiseAndLowerTheirOwnFlags)
{
    CenterFixture f;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid(),
                d = QUuid::createUuid();
    f.center.beginOriginalDownload(a);
    // The pointer is kept to show that the flag object survives the end of its download, so
    // readers can hold on to it.
    DownloadFlag *flagA = f.center.flag(a);
    EXPECT_TRUE(flagA->isDownloading());
    ASSERT_EQ(f.center.activeOperations().size(), 1u);
    EXPECT_EQ(f.center.activeOperations()[0].label, QStringLiteral("Downloading original"));
    EXPECT_EQ(f.center.activeOperations()[0].id, QStringLiteral("download"));
    f.center.beginOriginalDownload(b);
    f.center.beginOriginalDownload(c);
    // All running downloads share one operation, whose label changes from the single form to a
    // count.
    EXPECT_EQ(f.center.activeOperations()[0].label, QStringLiteral("Downloading 3 originals"));
    QSignalSpy bFlag(f.center.flag(b), &DownloadFlag::isDownloadingChanged);
    f.center.endOriginalDownload(a);
    EXPECT_FALSE(flagA->isDownloading());
    EXPECT_EQ(f.center.flag(a), flagA);
    EXPECT_EQ(bFlag.count(), 0); // another screenshot's download leaves b's readers alone

    // Begun twice, ended once: not downloading. A download never begun creates no flag.
    f.center.beginOriginalDownload(a);
    // Downloads are tracked by id and not counted per id, so a single end is enough however often
    // one was begun.
    f.center.beginOriginalDownload(a);
    f.center.endOriginalDownload(a);
    EXPECT_FALSE(f.center.flag(a)->isDownloading());
    f.center.endOriginalDownload(d);
    EXPECT_FALSE(f.center.flag(d)->isDownloading());

    // Uploads pending come first, then downloads.
    CenterFixture phases;
    phases.center.beginOriginalDownload(a);
    // The download of a is still running, yet the 2 pending uploads decide the phase. Once none
    // are pending, the same download shows as the phase with a count of 1.
    phases.center.updateSync({ 5, 3, 2, 0 });
    EXPECT_EQ(phases.center.currentPhase(), (Phase { Phase::Kind::uploading, 2, 0 }));
    phases.center.updateSync({ 5, 5, 0, 0 });
    EXPECT_EQ(phases.center.currentPhase(), (Phase { Phase::Kind::downloading, 1, 0 }));
}

TEST(ProgressActivityCenter, ARetryReportWithoutADateClearsTheReason)
{
    CenterFixture f;
    const QDateTime at(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    // A reason is kept only together with a date, so this one is dropped. The reverse, a date
    // without a reason, is valid.
    f.center.updateNextRetryAt(std::nullopt, SyncPauseReason::thermal);
    EXPECT_EQ(f.center.nextRetryAt(), std::nullopt);
    EXPECT_EQ(f.center.pauseReason(), std::nullopt);
    f.center.updateNextRetryAt(at, std::nullopt);
    EXPECT_EQ(f.center.nextRetryAt(), at);
    EXPECT_EQ(f.center.pauseReason(), std::nullopt);
    // The date is the same as before and only the reason differs, which must still count as a
    // change.
    f.center.updateNextRetryAt(at, SyncPauseReason::retryBackoff);
    EXPECT_EQ(f.center.pauseReason(), SyncPauseReason::retryBackoff);
    // Through the shell's interface as well.
    ActivityCenterService &service = f.center;
    // Here a date and a reason are already set, so the call has to clear a stored reason, not just
    // ignore a new one.
    service.updateNextRetryAt(std::nullopt, SyncPauseReason::accountOrQuota);
    EXPECT_EQ(f.center.pauseReason(), std::nullopt);
}

TEST(ProgressActivityCenter, EqualValuesTellNoOne)
{
    CenterFixture f;
    QSignalSpy sync(&f.center, &ActivityCenter::syncProgressChanged);
    f.center.updateSync({ 4, 1, 3, 0 });
    // The first report differs from the initial state and signals once; the identical second one
    // must add nothing.
    f.center.updateSync({ 4, 1, 3, 0 });
    EXPECT_EQ(sync.count(), 1);
    QSignalSpy cache(&f.center, &ActivityCenter::originalsCacheBytesChanged);
    f.center.updateOriginalsCacheBytes(10);
    f.center.updateOriginalsCacheBytes(10);
    EXPECT_EQ(cache.count(), 1);
    QSignalSpy counts(&f.center, &ActivityCenter::indexCountsChanged);
    f.center.updateIndexCounts(1, 10);
    f.center.updateIndexCounts(1, 10);
    EXPECT_EQ(counts.count(), 1);

    // An end without a begin stops at 0. Had it gone to -1, the two begins and one end below would
    // give 0 and not 1.
    f.center.endCloudPhotosDownload();
    EXPECT_EQ(f.center.cloudPhotosDownloadingCount(), 0);
    f.center.beginCloudPhotosDownload();
    f.center.beginCloudPhotosDownload();
    f.center.endCloudPhotosDownload();
    EXPECT_EQ(f.center.cloudPhotosDownloadingCount(), 1);
}

} // namespace

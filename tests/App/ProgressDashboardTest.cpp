// The sync dashboard: header, phase, tiles, the retry countdown on the manual clock (no countdown
// for a date that is not valid or too far to count), the purge confirmation and the clean-up card.

#include "Core/ManualClock.h"
#include "ShellTestSupport.h"
#include "tessaly/Detail/DetailChip.h"
#include "tessaly/Progress/ActivityCenter.h"
#include "tessaly/Progress/LibraryCleanupProgressView.h"
#include "tessaly/Progress/SyncDashboard.h"
#include "tessaly/Progress/SyncPauseReasonChip.h"
#include "tessaly/Services/SyncProgressModel.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <limits>

using namespace tessaly;
using namespace tessaly::test::shell;
using namespace std::chrono_literals;

namespace {

using Inputs = SyncDashboard::Inputs;
using IDs = std::vector<QString>;

// Builds a sync dashboard from plain inputs and reads back its labels, tiles, pause chip and
// clean-up card. News reaches the dashboard in two ways: as a whole new set through setInputs(),
// or as a change in the activity centre, the progress model or the manual clock, which it picks up
// without such a call. A test therefore calls make(), then either edits its inputs and hands them
// over again, or moves one of the fixture's members and checks the result directly.
struct DashboardFixture {
    DashboardFixture()
        : settings(settingsFile.make())
        , center(settings.get())
    {
    }
    // Creates the model first, because the dashboard is given plain pointers to it, the centre and
    // the clock. Without withModel the model pointer is null, which the dashboard accepts. The
    // returned reference lasts until the next make() or the end of the fixture.
    SyncDashboard &make(Inputs inputs, bool withModel = false)
    {
        if (withModel)
            model = std::make_unique<SyncProgressModel>(SyncProgressModel::CountReader {}, settings.get());
        dashboard = std::make_unique<SyncDashboard>(
            inputs, SyncDashboard::Environment { &center, model.get(), &clock });
        dashboard->resize(600, 400);
        dashboard->show();
        return *dashboard;
    }
    // Members are destroyed in reverse order, so the dashboard goes before the model, centre and
    // clock it points to. The settings must likewise come before the centre that is built from
    // them.
    ManualClock clock;
    TemporarySettings settingsFile;
    std::unique_ptr<AppSettings> settings;
    ActivityCenter center;
    std::unique_ptr<SyncProgressModel> model;
    std::unique_ptr<SyncDashboard> dashboard;
};

Inputs library(int64_t count = 40)
{
    Inputs in;
    in.libraryCount = count;
    return in;
}

TEST(ProgressDashboard, AnEmptyLibraryShowsOnlyItsSentence)
{
    DashboardFixture f;
    Inputs in = library(0);
    in.uploadTotal = 5;
    // A total of 40 is enough for a card in a library that has screenshots; here the empty library
    // keeps it away.
    in.cleanupProgress = ScreenshotStore::LibraryCleanupProgress { {}, 1, 40 };
    SyncDashboard &d = f.make(in);
    EXPECT_FALSE(d.emptyLabel()->isHidden());
    EXPECT_EQ(d.emptyLabel()->text(), QStringLiteral("No screenshots imported yet."));
    // Also false when a parent between the label and the dashboard is hidden, which isHidden() on
    // the label would miss.
    EXPECT_FALSE(d.countLabel()->isVisibleTo(&d));
    EXPECT_EQ(d.shownTileIDs(), IDs {});
    EXPECT_EQ(d.cleanupCard(), nullptr);
}

TEST(ProgressDashboard, TheCountOfOneScreenshotIsSingular)
{
    DashboardFixture f;
    EXPECT_EQ(f.make(library(1)).countLabel()->text(), QStringLiteral("1 screenshot"));
}

TEST(ProgressDashboard, NothingActiveShowsTheCountAndTheFiveStandingTiles)
{
    DashboardFixture f;
    SyncDashboard &d = f.make(library(40));
    EXPECT_EQ(d.countLabel()->text(), QStringLiteral("40 screenshots"));
    EXPECT_TRUE(d.phaseLabel()->isHidden());
    EXPECT_EQ(d.shownTileIDs(), (IDs { "upload", "download", "index", "import", "cache" }));
    Inputs compact = library(40);
    compact.compact = true;
    d.setInputs(compact);
    EXPECT_EQ(d.shownTileIDs(), IDs {});
    // Compact with only an import running: the import tile alone, not filling the row height.
    compact.isImporting = true;
    compact.importScanned = 7;
    d.setInputs(compact);
    EXPECT_EQ(d.shownTileIDs(), IDs { "import" });
    EXPECT_FALSE(d.tile(QStringLiteral("import"))->inputs().fillsHeight);
}

TEST(ProgressDashboard, PhaseWordsWithAndWithoutAModel)
{
    DashboardFixture f;
    Inputs done = library();
    done.uploadTotal = 5;
    done.uploadDone = 5;
    SyncDashboard &d = f.make(done);
    EXPECT_EQ(d.phaseLabel()->text(), QStringLiteral("All synced"));
    done.terminalFailedCount = 2;
    d.setInputs(done);
    EXPECT_EQ(d.phaseLabel()->text(), QStringLiteral("Synced, 2 couldn't upload"));

    // With a model, failed uploads keep the phase at uploading though every upload is counted.
    DashboardFixture m;
    SyncDashboard &withModel = m.make(done, true);
    // Recorded after the dashboard was made and with no setInputs() after it, so the label has to
    // follow the model by itself.
    m.model->recordUploadFailed(3);
    EXPECT_EQ(withModel.phase(), SyncPhase::uploading);
    EXPECT_EQ(withModel.phaseLabel()->text(), QStringLiteral("Uploading"));

    // Down with indexing: downloading until something arrived and more than four wait.
    DashboardFixture down;
    Inputs syncing = library();
    syncing.hasSyncDownActivity = true;
    syncing.indexTotal = 10;
    syncing.indexDone = 6;
    SyncDashboard &dd = down.make(syncing, true);
    // 10 - 6 = 4 are waiting here, and 11 - 6 = 5 after the next count. The inputs keep their
    // total of 10 throughout, so the move to indexing comes from the centre's counts. The recorded
    // download alone does not bring it about, as the step in between shows.
    down.center.updateIndexCounts(6, 10);
    EXPECT_EQ(dd.phase(), SyncPhase::downloading);
    down.model->recordDownload(1);
    EXPECT_EQ(dd.phase(), SyncPhase::downloading); // exactly four waiting
    down.center.updateIndexCounts(6, 11);
    EXPECT_EQ(dd.phase(), SyncPhase::indexing);
}

// A library with no cloud: rows waiting for an upload that nothing will take, failures of an
// earlier cloud, a filled cache: none of it is sync work under way, with or without the model.
TEST(ProgressDashboard, WithoutACloudTheLibraryIsOnThisComputerOnly)
{
    for (bool withModel : { false, true }) {
        SCOPED_TRACE(withModel ? "with the progress model" : "without the model");
        DashboardFixture f;
        Inputs in = library(6);
        in.localOnly = true;
        in.uploadTotal = 6;
        in.uploadDone = 1;
        in.failedCount = 2;
        in.cacheBytes = 4'194'304;
        in.indexTotal = 6;
        in.indexDone = 6;
        in.onPurgeCache = [] {};
        SyncDashboard &d = f.make(in, withModel);
        if (withModel)
            f.model->recordUploadFailed(2);
        d.setInputs(in);
        EXPECT_EQ(d.phase(), SyncPhase::idle);
        EXPECT_EQ(d.countLabel()->text(), QStringLiteral("6 screenshots"));
        EXPECT_FALSE(d.phaseLabel()->isHidden());
        EXPECT_EQ(d.phaseLabel()->text(), QStringLiteral("On this computer only"));
        // The upload, download and cache tiles are gone although uploads wait, the cache is filled
        // and a purge is offered, and the two failures bring no retry tile.
        EXPECT_EQ(d.shownTileIDs(), (IDs { "index", "import" }));

        // The library's own work still shows.
        in.indexDone = 2;
        // Leaves 6 - 2 = 4 waiting, which is enough here, while four do not displace the
        // downloading phase of a syncing library.
        d.setInputs(in);
        EXPECT_EQ(d.phaseLabel()->text(), QStringLiteral("Indexing"));
        in.isImporting = true;
        // The four index rows still wait, so importing takes precedence over indexing.
        d.setInputs(in);
        EXPECT_EQ(d.phaseLabel()->text(), QStringLiteral("Importing"));
    }
}

TEST(ProgressDashboard, TilesFollowTheirInputs)
{
    DashboardFixture f;
    Inputs in = library();
    in.hasSyncDownActivity = true;
    // 1.5 times 1'048'576 bytes. Whole megabytes are shown, rounded down, so this reads 1 MB, and
    // the 1'048'575 further down, one byte short, counts as 0.
    in.cacheBytes = 1'572'864;
    in.cloudPhotosDownloadingCount = 2;
    // The tile takes the second number only while the first is above zero: 3 and 40 give 40, 0 and
    // 40 give 0.
    in.lastImportSummary = ImportCoordinator::ImportSummary { 3, 40, {} };
    SyncDashboard &d = f.make(in);
    EXPECT_EQ(d.shownTileIDs(), (IDs { "upload", "download", "index", "import", "icloud_photos", "cache" }));
    EXPECT_EQ(SyncTile::countText(d.tile(QStringLiteral("download"))->inputs()),
        QStringLiteral("Checking for updates"));
    EXPECT_EQ(d.tile(QStringLiteral("download"))->inputs().subtitle, std::nullopt);
    EXPECT_EQ(SyncTile::countText(d.tile(QStringLiteral("cache"))->inputs()), QStringLiteral("1 MB"));
    EXPECT_EQ(d.tile(QStringLiteral("import"))->inputs().done, 40);
    EXPECT_TRUE(d.tile(QStringLiteral("icloud_photos"))->inputs().isRunning);
    in.cacheBytes = 1'048'575;
    in.lastImportSummary = ImportCoordinator::ImportSummary { 0, 40, {} };
    d.setInputs(in);
    EXPECT_EQ(d.tile(QStringLiteral("cache"))->inputs().done, 0);
    EXPECT_EQ(d.tile(QStringLiteral("import"))->inputs().done, 0);
}

TEST(ProgressDashboard, TheRetryCountdownTicksDownAndTheTileGoesAtZero)
{
    DashboardFixture f;
    Inputs in = library();
    in.nextRetryAt = f.clock.now().addSecs(30);
    SyncDashboard &d = f.make(in);
    ASSERT_NE(d.tile(QStringLiteral("retry")), nullptr);
    EXPECT_EQ(d.tile(QStringLiteral("retry"))->inputs().subtitle, QStringLiteral("in 30s"));
    // Only the clock moves, so the countdown has to tick without setInputs(). After 1 + 29 = 30 s
    // it reaches zero and the tile is gone, which is why each check looks the tile up afresh.
    f.clock.advance(1s);
    EXPECT_EQ(d.tile(QStringLiteral("retry"))->inputs().subtitle, QStringLiteral("in 29s"));
    f.clock.advance(29s);
    EXPECT_EQ(d.tile(QStringLiteral("retry")), nullptr);

    // With failures the tile stays, without a subtitle, and offers "Retry".
    int retries = 0;
    in.failedCount = 2;
    in.onRetryFailed = [&] { ++retries; };
    // The old retry date is still set and equals the clock's present time, so it has nothing left
    // to count and only the failures keep the tile.
    d.setInputs(in);
    SyncTile *retry = d.tile(QStringLiteral("retry"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->inputs().subtitle, std::nullopt);
    ASSERT_FALSE(retry->actionButton()->isHidden());
    retry->actionButton()->click();
    EXPECT_EQ(retries, 1);

    // A date in the past shows no tile.
    in.failedCount = 0;
    in.nextRetryAt = f.clock.now().addSecs(-5);
    d.setInputs(in);
    EXPECT_EQ(d.tile(QStringLiteral("retry")), nullptr);
}

TEST(ProgressDashboard, ARetryDateThatIsNotValidOrTooFarCountsDownNothing)
{
    const QDateTime now(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(SyncDashboard::retrySeconds(QDateTime(), now), 0);
    EXPECT_EQ(SyncDashboard::retrySeconds(std::nullopt, now), 0);
    const QDateTime farthest = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::max(), Qt::UTC);
    const QDateTime earliest = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min(), Qt::UTC);
    // The two lie about twice the range of a positive qint64 apart, so a plain difference in
    // milliseconds would overflow; the answer is 0, as for no date.
    EXPECT_EQ(SyncDashboard::retrySeconds(farthest, earliest), 0);
    EXPECT_EQ(SyncDashboard::retrySeconds(now.addSecs(90), now), 90);
    // Whole seconds, rounded down: 1999 ms count as 1.
    EXPECT_EQ(SyncDashboard::retrySeconds(now.addMSecs(1999), now), 1);

    DashboardFixture f;
    Inputs in = library();
    in.nextRetryAt = QDateTime();
    SyncDashboard &d = f.make(in);
    EXPECT_EQ(d.tile(QStringLiteral("retry")), nullptr);
    EXPECT_EQ(d.retrySubtitle(f.clock.now()), std::nullopt);
}

TEST(ProgressDashboard, PauseChipsAndThePurgeConfirmation)
{
    DashboardFixture f;
    Inputs in = library();
    int purges = 0;
    in.onPurgeCache = [&] { ++purges; };
    SyncDashboard &d = f.make(in);
    EXPECT_TRUE(d.pauseChip()->isHidden());
    for (SyncPauseReason reason :
        { SyncPauseReason::thermal, SyncPauseReason::retryBackoff, SyncPauseReason::accountOrQuota }) {
        in.pauseReason = reason;
        d.setInputs(in);
        EXPECT_FALSE(d.pauseChip()->isHidden());
        EXPECT_EQ(d.pauseChip()->content().text, statusChip(reason).title);
    }
    SyncTile *cache = d.tile(QStringLiteral("cache"));
    ASSERT_FALSE(cache->actionButton()->isHidden());
    EXPECT_EQ(cache->actionButton()->text(), QStringLiteral("Purge"));
    // click() returns with the box there to be found, so the question does not block in an event
    // loop of its own and the test can press its button.
    cache->actionButton()->click();
    EXPECT_EQ(purges, 0); // only the confirmation purges
    QMessageBox *box = d.purgeConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Purge Originals Cache?"));
    // Found by its text; it stays null when no button matches, and the check after the loop stops
    // the test before the click.
    QAbstractButton *purge = nullptr;
    for (QAbstractButton *button : box->buttons())
        if (button->text() == QStringLiteral("Purge Cache"))
            purge = button;
    ASSERT_NE(purge, nullptr);
    purge->click();
    EXPECT_EQ(purges, 1);
}

TEST(ProgressDashboard, TheCleanUpCardIsSmoothedByItsCoalescer)
{
    DashboardFixture f;
    Inputs in = library();
    in.cleanupProgress
        = ScreenshotStore::LibraryCleanupProgress { ScreenshotStore::LibraryCleanupProgress::Phase::cloudKit,
              12, 40 };
    SyncDashboard &d = f.make(in);
    ASSERT_NE(d.cleanupCard(), nullptr);
    EXPECT_EQ(d.cleanupCard()->accessibleName(), QStringLiteral("Removing from the cloud, 12 of 40"));
    in.cleanupProgress.reset();
    // The input is gone at once, but the card holds for 2 s. After that it is hidden and not
    // deleted, so cleanupCard() can still be followed.
    d.setInputs(in);
    f.clock.advance(1999ms);
    EXPECT_FALSE(d.cleanupCard()->isHidden());
    f.clock.advance(1ms);
    EXPECT_TRUE(d.cleanupCard()->isHidden());
}

} // namespace

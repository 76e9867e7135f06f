// The hand-over of the services to the application delegate, the start sequence of the history
// panel's root view, sync start and the history-panel bootstrap, as recorded call sequences.

#include "ShellTestSupport.h"
#include "StoreTrashFakes.h"
#include "Telemetry/AnalyticsBucket.h"
#include "Telemetry/TelemetryDefaults.h"

#include "Persistence/AppFileLocations.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"

#include <QDir>
#include <QFileInfo>

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;

namespace {
// Three nested maps, forwarded once in the step-order test, which expects it to come out as a
// single syncEngine.handlePush.
const QVariantMap privatePush { { QStringLiteral("ck"),
    QVariantMap { { QStringLiteral("met"), QVariantMap { { QStringLiteral("dbs"), 2 } } } } } };
} // namespace

TEST(ShellStartSequence, TheHandOverSetsTheDelegatesServicesInOrderAndCreatesOneCaptureService)
{
    ShellFixture f;
    // Must be set before start(). The fixture otherwise counts as a test host, and then nothing
    // reaches the delegate, as the next test shows.
    f.isTestHost = false;
    f.start();
    AppDelegate &delegate = *f.delegate;

    // These compare addresses, so the delegate must hold the fixture's own objects and not equal
    // copies.
    EXPECT_EQ(delegate.syncEngine, &f.syncEngine);
    EXPECT_EQ(delegate.sharedSyncEngine, &f.sharedSyncEngine);
    EXPECT_EQ(delegate.store.data(), f.services->store());
    EXPECT_EQ(delegate.progressModel, &f.progressModel);
    EXPECT_EQ(delegate.importCoordinator, &f.importer);
    EXPECT_EQ(delegate.appSettings, f.settings.get());
    EXPECT_EQ(delegate.visionIndexer, &f.indexer);
    ASSERT_NE(delegate.captureService, nullptr);
    EXPECT_TRUE(inOrder(f.log.calls(),
        { QStringLiteral("syncEngine.configure"), QStringLiteral("sharedSyncEngine.setCallbacks"),
            QStringLiteral("platform.libraryCapConfirmationVisible(0)"), QStringLiteral("capture.make"),
            QStringLiteral("capture.warmUpScreenAccess") }));

    // The start sequence finds the capture service in place and makes no second one.
    wait(f.services->runStartSequence());
    // The log was not cleared after the hand-over, so the single capture.make counted here is the
    // one from start().
    EXPECT_EQ(f.log.count(QStringLiteral("capture.make")), 1);
}

TEST(ShellStartSequence, UnderATestHostServicesAreBuiltButNothingIsHandedOver)
{
    ShellFixture f;
    f.start();
    EXPECT_TRUE(f.services->isReady());
    EXPECT_EQ(f.delegate->syncEngine, nullptr);
    EXPECT_EQ(f.delegate->store.data(), nullptr);
    EXPECT_EQ(f.delegate->captureService, nullptr);
    // The service is not made at all here, rather than made and kept back from the delegate. The
    // start sequence makes it later, as the next test shows.
    EXPECT_FALSE(f.log.contains(QStringLiteral("capture.make")));
}

TEST(ShellStartSequence, RunsItsStepsInOrderAndReplaysAPushQueuedBeforeTheMigration)
{
    ShellFixture f;
    // A cap of 150 appears as 200 in the resetUploadWindow call expected below, while 300 in the
    // following test comes through unchanged. The second argument there is the confirmed flag, 1
    // here.
    f.settings->setLibraryCap(150);
    f.settings->setLibraryCapConfirmed(true);
    f.start();
    // The indexer starts with the services, not behind sync or the panel's start sequence.
    EXPECT_TRUE(inOrder(f.log.calls(),
        { QStringLiteral("indexer.start"), QStringLiteral("indexer.installSpotlightReindexHandlers"),
            QStringLiteral("indexer.redonateNamedIndexOnce") }));
    // The migration has not completed yet, so the delegate queues the push instead of passing it
    // to the engine.
    f.delegate->forwardRemoteNotification(privatePush);
    ASSERT_EQ(f.delegate->pendingPushNotifications.size(), 1);
    // Drops the calls made by start(). Without this, the later check that the indexer is not
    // started again would find the first start.
    f.log.clear();

    wait(f.services->runStartSequence());
    drainEvents();

    EXPECT_TRUE(f.delegate->migrationsComplete);
    EXPECT_TRUE(f.delegate->pendingPushNotifications.isEmpty());
    const QStringList calls = f.log.calls();
    // Under a test host no capture service was handed over, so capture.make falls inside the
    // sequence. The queued push is replayed before the engine starts, and the importer comes after
    // progress is reconciled.
    EXPECT_TRUE(inOrder(calls,
        { QStringLiteral("removeTemporaryFolder(TessalyDragExports)"),
            QStringLiteral("removeTemporaryFolder(TessalyShareExports)"),
            QStringLiteral("removeTemporaryFolder(TessalyClipboardExports)"), QStringLiteral("capture.make"),
            QStringLiteral("capture.warmUpScreenAccess"), QStringLiteral("platform.libraryCapConfirmationVisible(0)"),
            QStringLiteral("syncEngine.handlePush"), QStringLiteral("syncEngine.enqueuePending(push,0)"),
            QStringLiteral("progress.seed(0,0,0,0)"), QStringLiteral("syncLogStore.close"),
            QStringLiteral("syncEngine.resetUploadWindow(200,1)"), QStringLiteral("syncEngine.start"),
            QStringLiteral("progress.reconcile"), QStringLiteral("importer.start") }));
    EXPECT_FALSE(f.log.contains(QStringLiteral("indexer.start"))) << "started once, with the services";
    // The list above passes although this call sits between its entries, so inOrder allows gaps. A
    // separate check pins the shared engine between the window reset and the reconcile and leaves
    // its order against syncEngine.start open.
    EXPECT_TRUE(inOrder(calls,
        { QStringLiteral("syncEngine.resetUploadWindow(200,1)"), QStringLiteral("sharedSyncEngine.start"),
            QStringLiteral("progress.reconcile") }));
    EXPECT_EQ(f.log.count(QStringLiteral("syncEngine.handlePush")), 1);
    EXPECT_TRUE(f.services->didTrackSyncStarted());

    // The indexer's backfill follows 20 seconds later.
    f.clock.advance(std::chrono::milliseconds(19'999));
    // The backfill hangs on the injected clock, so no real time passes: 19,999 ms is one short of
    // the delay, and the next single millisecond makes it 20,000.
    EXPECT_FALSE(f.log.contains(QStringLiteral("indexer.backfill(0)")));
    f.clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(f.log.contains(QStringLiteral("indexer.backfill(0)")));

    // A second run does not start the import coordinator again.
    wait(f.services->runStartSequence());
    EXPECT_EQ(f.log.count(QStringLiteral("importer.start")), 1);
}

TEST(ShellStartSequence, AnUnconfirmedLimitLetsTheEngineRunUnlimited)
{
    ShellFixture f;
    f.settings->setLibraryCap(300);
    f.settings->setLibraryCapConfirmed(false);
    f.start();
    wait(f.services->runStartSequence());
    // The limit is still passed on as 300. What marks it as unconfirmed is the 0 in second place.
    EXPECT_TRUE(f.log.contains(QStringLiteral("syncEngine.resetUploadWindow(300,0)")));
}

// The launch sweeps the backups that Restore Original retired: a confirmed screenshot's goes, an
// unconfirmed one's stays until the server holds its original.
TEST(ShellStartSequence, TheLaunchSweepsRetiredSealingBackupsTheServerNoLongerNeeds)
{
    ShellFixture f;
    f.start();
    std::vector<Screenshot> rows;
    // The order matters: rows[0] is the confirmed screenshot and rows[1] the unconfirmed one, and
    // the checks below rely on those positions.
    for (bool confirmed : { true, false }) {
        Screenshot s(QUuid::createUuid());
        // Gives each row its own 32-byte hash, filled with 'c' or 'u', so the two screenshots do
        // not share one.
        s.sha256 = QByteArray(32, confirmed ? 'c' : 'u');
        s.createdAt = f.clock.now();
        s.originalConfirmedOnServer = confirmed;
        rows.push_back(s);
        // An empty directory is enough to stand for a backup. Both it and the row must exist
        // before the start sequence runs.
        ASSERT_TRUE(QDir().mkpath(AppFileLocations::restoreStagingDirectory(s.id())));
    }
    wait(f.services->database()->dbWriter().write([rows](SqlConnection &db) {
        for (const Screenshot &row : rows)
            ScreenshotRow::insert(db, row);
    }));

    wait(f.services->runStartSequence());

    const QString swept = AppFileLocations::restoreStagingDirectory(rows[0].id());
    // The sweep may still be going when the sequence returns, so its result is polled for. The
    // unconfirmed backup is looked at after the confirmed one has gone, when the sweep has
    // demonstrably done some work.
    EXPECT_TRUE(processEventsUntil([&] { return !QFileInfo::exists(swept); }));
    EXPECT_TRUE(QFileInfo::exists(AppFileLocations::restoreStagingDirectory(rows[1].id())));
    // This directory survives the sweep by design, so the test removes it itself.
    QDir(AppFileLocations::restoreStagingDirectory(rows[1].id())).removeRecursively();
}

TEST(ShellStartSequence, AFailingEngineStartIsReportedAndTheSharedEngineStillStarts)
{
    ShellFixture f;
    // Set before the services start, and the log is cleared afterwards, so the calls checked below
    // come from startSync() alone.
    f.syncEngine.failStart = true;
    f.start();
    f.log.clear();
    wait(f.services->startSync());
    drainEvents();
    EXPECT_TRUE(f.log.contains(QStringLiteral("syncEngine.start")));
    EXPECT_TRUE(f.log.contains(QStringLiteral("sharedSyncEngine.start")));
    // The failed start was attempted, as the log shows, but it does not count as sync having
    // started.
    EXPECT_FALSE(f.services->didTrackSyncStarted());
}

TEST(ShellStartSequence, SyncStartBeforeTheServicesExistDoesNothing)
{
    ShellFixture f;
    // A separate instance that is constructed and not started. The fixture's own start() is not
    // called either, so any entry in the log would come from this object.
    AppServices services(f.dependencies());
    wait(services.startSync());
    EXPECT_TRUE(f.log.calls().isEmpty());
}

TEST(ShellStartSequence, TheBootstrapWaitsForReadinessAndOnboardingThenBuildsThePanelOnce)
{
    ShellFixture f;
    f.isTestHost = false;
    // Built by hand instead of through f.start(), because the bootstrap has to be installed while
    // the services are not yet ready.
    f.services = std::make_unique<AppServices>(f.dependencies());
    f.makeDelegate();
    f.services->installHistoryPanelBootstrap(f.delegate.get());
    EXPECT_EQ(f.delegate->services.data(), f.services.get());
    // Gives queued work a chance to run, so that the absence checked next means the bootstrap is
    // really waiting.
    drainEvents();
    EXPECT_FALSE(f.log.contains(QStringLiteral("platform.ensureHistoryPanelWindow")));

    wait(f.services->start(f.delegate.get()));
    drainEvents();
    EXPECT_FALSE(f.log.contains(QStringLiteral("platform.ensureHistoryPanelWindow"))) << "onboarding is not done";

    // The last open condition. Changing the setting is enough to set the waiting bootstrap going,
    // with no further call to the services.
    f.settings->setDesktopOnboardingDone(true);
    ASSERT_TRUE(processEventsUntil([&] { return f.log.contains(QStringLiteral("platform.showPanelAnchor")); }));
    EXPECT_TRUE(inOrder(f.log.calls(),
        { QStringLiteral("platform.ensureHistoryPanelWindow"), QStringLiteral("platform.showPanelAnchor") }));
    ASSERT_TRUE(f.platform.anchorReveal);
    // Plays the anchor's part by calling the callback the platform was given. The true passed in
    // comes out as the 1 in revealFromAnchor(1).
    f.platform.anchorReveal(true);
    EXPECT_TRUE(f.log.contains(QStringLiteral("platform.revealFromAnchor(1)")));

    // Readiness and onboarding both hold by now, so a second installation has nothing left to wait
    // for and could build a second panel at once.
    f.services->installHistoryPanelBootstrap(f.delegate.get());
    drainEvents();
    EXPECT_EQ(f.log.count(QStringLiteral("platform.ensureHistoryPanelWindow")), 1);
}

// The start sequence reports the daily library snapshot with whether the cloud's account is
// there: none is under a test host, where no cloud is made. A second start the same day adds none.
TEST(ShellStartSequence, ReportsTheDailyLibrarySnapshotOnce)
{
    AnalyticsCapture analytics;
    // Forgets the stored snapshot date. A date left by an earlier run on the same day would
    // suppress the report this test waits for.
    TelemetryDefaults::open()->remove(ScreenshotStore::librarySnapshotDateKey());
    ShellFixture f;
    f.start();
    wait(f.services->runStartSequence());
    ASSERT_TRUE(
        processEventsUntil([&] { return !analytics.events(QStringLiteral("library_snapshot")).isEmpty(); }));
    const QList<QMap<QString, QString>> reported = analytics.events(QStringLiteral("library_snapshot"));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0].value(QStringLiteral("icloud_account_present")), QStringLiteral("false"));
    // No screenshots were added, so the expected bucket is the one for a library of size 0.
    EXPECT_EQ(reported[0].value(QStringLiteral("library_size_bucket")), AnalyticsBucket::librarySize(0));

    wait(f.services->runStartSequence());
    // Lets a late second report arrive before counting, since the first one also had to be waited
    // for.
    drainEvents();
    EXPECT_EQ(analytics.events(QStringLiteral("library_snapshot")).size(), 1);
}

// What the store's hooks and the sync engines' callbacks reach once the composition root has
// wired them.

#include "ShellTestSupport.h"

#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;

namespace {

// The same number gives the same id, time and hash each time, so a test can name a screenshot
// again without keeping it. Higher numbers are later by one second each.
Screenshot screenshot(int n)
{
    Screenshot s(QUuid(uint(n), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
    s.createdAt = QDateTime(QDate(2024, 1, 1), QTime(10, 0), Qt::UTC).addSecs(n);
    s.sha256 = QByteArray(32, char(n));
    return s;
}

// Writes the row straight to the database and waits for it. No store hook is called here, so the
// log holds nothing that an insert through the store would cause.
void insertRow(AppServices &services, const Screenshot &s)
{
    wait(services.database()->dbWriter().write([s](SqlConnection &c) { ScreenshotRow::insert(c, s); }));
}

} // namespace

TEST(ShellStoreHooks, InsertsAndUpdatesReachBothEnginesAndDeletionsAreHandedOff)
{
    ShellFixture f;
    f.start();
    ScreenshotStore &store = *f.services->store();
    // The start makes calls of its own; they are cleared so that the whole log can be compared.
    f.log.clear();

    store.hooks.onInserted(screenshot(1).id());
    store.hooks.onUpdated(screenshot(1).id());
    store.hooks.onIndexPayloadReady(screenshot(1).id());
    // An insert asks for priority 1 and an update for 0, and both also go to the shared engine.
    // The index payload goes to the private engine alone.
    EXPECT_EQ(f.log.calls(),
        (QStringList { QStringLiteral("syncEngine.enqueuePriority(1,1)"), QStringLiteral("sharedSyncEngine.enqueue(1)"),
            QStringLiteral("syncEngine.enqueuePriority(1,0)"), QStringLiteral("sharedSyncEngine.enqueue(1)"),
            QStringLiteral("syncEngine.enqueueIndexUpload(1)") }));

    // The engine reports one deletion recorded out of two. The hook passes that number on, and the
    // store takes 1 < 2 as a hand-off that did not succeed.
    f.syncEngine.recordedDeletes = 1;
    EXPECT_EQ(wait(store.hooks.onDeletedBatch({ screenshot(1).id(), screenshot(2).id() })), 1);
    EXPECT_FALSE(wait(store.handOffCloudDeletes({ screenshot(1).id(), screenshot(2).id() })))
        << "a short hand-off keeps the rows";
}

// A private screenshot's record leaves the cloud through the private engine alone (a screenshot
// received through a share is someone else's record), and goes up again through it.
TEST(ShellStoreHooks, PrivateMarksReachThePrivateEngine)
{
    ShellFixture f;
    f.start();
    ScreenshotStore &store = *f.services->store();
    f.log.clear();

    store.hooks.onMarkedPrivate(screenshot(1).id());
    store.hooks.onRemovedFromPrivate(screenshot(1).id());
    // The whole log is compared, so a call to the shared engine would fail the test.
    EXPECT_EQ(f.log.calls(),
        (QStringList { QStringLiteral("syncEngine.enqueuePrivateWithdrawal(1)"),
            QStringLiteral("syncEngine.enqueueReturnFromPrivate(1)") }));
}

TEST(ShellStoreHooks, StoppingAShareFailsWhileSharingIsNotWired)
{
    ShellFixture f;
    f.start();
    // The hook is set but throws, so a caller cannot mistake the share for stopped.
    EXPECT_ANY_THROW(wait(f.services->store()->hooks.stopSharing(screenshot(1).id())));
}

TEST(ShellStoreHooks, ALimitChangeResetsTheEngineThenTheIndexerThenRestartsTheImporter)
{
    // A fresh fixture for each case. The indexer step depends on the importer's own indexer
    // pointer; without it the other two steps still run, in the same order.
    for (bool importerHasIndexer : { true, false }) {
        ShellFixture f;
        f.start();
        f.importer.indexer = importerHasIndexer ? &f.indexer : nullptr;
        f.log.clear();
        wait(f.services->store()->hooks.onLibraryCapChanged(300, true));
        QStringList expected { QStringLiteral("syncEngine.resetUploadWindow(300,1)") };
        if (importerHasIndexer)
            expected << QStringLiteral("indexer.resetForLibraryLimitChange");
        expected << QStringLiteral("importer.requestRestart");
        // The order matters as well as the calls: the upload window and the index are reset before
        // the importer is asked to restart.
        EXPECT_EQ(f.log.calls(), expected);
    }
}

TEST(ShellStoreHooks, ReindexRequestsReadTheRowAndSkipAMissingOne)
{
    ShellFixture f;
    f.start();
    // Only screenshot 1 gets a row; the request for screenshot 2 has nothing to read and must end
    // without a call.
    insertRow(*f.services, screenshot(1));
    f.log.clear();
    f.services->store()->hooks.onNeedsReindex(screenshot(1).id());
    f.services->store()->hooks.onForceRecompute(screenshot(1).id());
    f.services->store()->hooks.onNeedsReindex(screenshot(2).id());
    // The hooks return before their row is read, so the test waits for the two expected calls. The
    // drain after it gives a wrong third call time to show up.
    ASSERT_TRUE(processEventsUntil([&] { return f.log.calls().size() >= 2; }));
    drainEvents();
    const QString shortID = ScreenshotStore::shortID(screenshot(1).id());
    QStringList calls = f.log.calls();
    // The two reads are independent and may finish in either order, so the calls are sorted before
    // comparing.
    calls.sort();
    EXPECT_EQ(calls,
        (QStringList { QStringLiteral("indexer.enqueuePriority(%1)").arg(shortID),
            QStringLiteral("indexer.recompute(%1)").arg(shortID) }));
}

TEST(ShellStoreHooks, WithoutLaterSubsystemsTheirHooksStayUnset)
{
    ShellFixture f;
    // Must be set before the start, which does the wiring.
    f.wireLaterSubsystems = false;
    f.start();
    const ScreenshotStore::Hooks &hooks = f.services->store()->hooks;
    EXPECT_FALSE(hooks.onInserted);
    // No cloud copy to hand deletions to: every one counts as handed over, so trims can run.
    ASSERT_TRUE(hooks.onDeletedBatch);
    EXPECT_EQ(wait(hooks.onDeletedBatch({ QUuid::createUuid(), QUuid::createUuid() })), 2);
    EXPECT_FALSE(hooks.onNeedsReindex);
    // Nothing of a private screenshot is on a cloud that is not there.
    EXPECT_FALSE(hooks.onMarkedPrivate);
    EXPECT_FALSE(hooks.onRemovedFromPrivate);
    // This hook stays set even here, unlike the others that depend on a later subsystem.
    EXPECT_TRUE(hooks.stopSharing);
}

TEST(ShellSyncCallbacks, CountsReachTheProgressModelAndErrorsOnlyQuota)
{
    ShellFixture f;
    f.start();
    SyncEngineCallbacks &callbacks = f.syncEngine.callbacks;
    f.log.clear();

    callbacks.onUploadEnqueued(3);
    wait(callbacks.onUploadCompleted(2));
    callbacks.onDownloadArrived(4);
    wait(callbacks.onUploadFailed(1));
    callbacks.onUploadFailureResolved(1);
    wait(callbacks.onUploadTerminallyFailed(1));
    // Four kinds of error go in and the notifier is called once, for the exceeded quota; the other
    // three stay silent.
    for (auto kind : { SyncErrorCategory::Kind::schemaError, SyncErrorCategory::Kind::notAuthenticated,
             SyncErrorCategory::Kind::other, SyncErrorCategory::Kind::quotaExceeded })
        callbacks.onErrorCategoryChanged({ kind, 7 });
    // Part of the work runs through the event loop, so the log is complete only after this.
    drainEvents();

    EXPECT_TRUE(inOrder(f.log.calls(),
        { QStringLiteral("progress.uploadEnqueued(3)"), QStringLiteral("progress.uploadDone(2)"),
            QStringLiteral("progress.download(4)"), QStringLiteral("progress.uploadFailed(1)"),
            QStringLiteral("progress.uploadFailureResolved(1)"), QStringLiteral("progress.uploadTerminallyFailed(1)") }));
    EXPECT_EQ(f.log.count(QStringLiteral("notifier.quotaExceeded")), 1);
    EXPECT_TRUE(f.services->store()->isUploadBursting());
}

TEST(ShellSyncCallbacks, ArrivalsReachTheNotifiersEvenAfterTheStoreIsGone)
{
    ShellFixture f;
    f.start();
    // A copy, not a reference: it stays callable whatever stop does to the engine's own set.
    SyncEngineCallbacks callbacks = f.syncEngine.callbacks;
    f.services->stop();
    f.log.clear();
    callbacks.onDownloadArrivedScreenshots({ screenshot(1), screenshot(2) });
    callbacks.onSyncedScreenshots({ screenshot(1) });
    drainEvents();
    // The two arrivals are reported by count to both notifiers. The synced screenshot leaves no
    // entry, since there is no store left to look it up in.
    EXPECT_EQ(f.log.calls(),
        (QStringList { QStringLiteral("notifier.downloaded(2)"), QStringLiteral("crossDevice.arrivals(2)") }));
}

TEST(ShellSyncCallbacks, SyncedScreenshotsStillInTheLibraryGoToTheIndexer)
{
    ShellFixture f;
    f.start();
    ScreenshotStore &store = *f.services->store();
    store.startWindowObservation();
    insertRow(*f.services, screenshot(1));
    // The indexer's backfill, which the services schedule 20 s after they start, out of the way.
    f.clock.advance(std::chrono::seconds(20));
    drainEvents();
    f.log.clear();
    // Both are reported as synced, but only screenshot 1 has a row, so the indexer gets that one.
    f.syncEngine.callbacks.onSyncedScreenshots({ screenshot(1), screenshot(2) });
    // The store re-reads its window after a short pause on its clock.
    ASSERT_TRUE(processEventsUntil([&] {
        // The manual clock stands still by itself, so each pass moves it on by 50 ms; without that
        // the store's pause would never end and the wait would time out.
        f.clock.advance(std::chrono::milliseconds(50));
        return !f.log.calls().isEmpty();
    }));
    drainEvents();
    EXPECT_EQ(f.log.calls(),
        QStringList { QStringLiteral("indexer.enqueueForSync(%1)").arg(ScreenshotStore::shortID(screenshot(1).id())) });
}

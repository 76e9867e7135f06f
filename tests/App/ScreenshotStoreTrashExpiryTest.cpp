/*
 * Checks the two ways rows leave the trash for good: the timed purge and emptying by hand. Both
 * run in the same order: fetch the trashed rows, hand their ids to onDeletedBatch, then delete
 * rows, files and search entries. If the hand-off reports fewer ids than it was given, or the
 * delete fails, the files and entries stay. The fixture's recordHandOffs() keeps each batch and
 * the row count at that moment, so that the tests can tell that nothing was deleted too early.
 */
#include "StoreTrashFakes.h"

namespace tessaly::test {
namespace {

using Purge = QCoro::Task<> (ScreenshotStore::*)();

struct PurgeKind {
    const char *name;
    Purge purge;
};

const std::vector<PurgeKind> &purges()
{
    static const std::vector<PurgeKind> kinds { { "expiry", &ScreenshotStore::autoPurgeExpiredTrash },
        { "empty", &ScreenshotStore::emptyTrash } };
    return kinds;
}

// Further back than thirty days on the fixture's clock, so the timed purge takes these rows as
// well as emptyTrash().
const QDateTime &longAgo()
{
    static const QDateTime when = QDateTime(QDate(2023, 6, 1), QTime(9, 0), Qt::UTC);
    return when;
}

class ScreenshotStoreTrashExpiryTest : public ::testing::Test {
protected:
    StoreWithFiles s;
    // Refers into s, so it must be declared after it: members are initialised in order of
    // declaration.
    StoreFixture &f = s.f;
    std::vector<std::vector<QUuid>> handOffs;
    // Row counts seen by the hand-off when it ran.
    std::vector<int64_t> rowsAtHandOff;

    // A shortfall of 0 confirms every id; with 1, a batch of two is answered with 1 and the purge
    // has to give up. The lambda's captures live in the hook itself, so the hook must not be
    // replaced while a hand-off is running.
    void recordHandOffs(int64_t shortfall = 0)
    {
        s.store().hooks.onDeletedBatch = [this, shortfall](std::vector<QUuid> ids) -> QCoro::Task<int64_t> {
            handOffs.push_back(ids);
            auto read = f.db().dbWriter().read([](SqlConnection &c) {
                return c.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM screenshot")).value_or(-1);
            });
            rowsAtHandOff.push_back(co_await read);
            co_return int64_t(ids.size()) - shortfall;
        };
    }
    Screenshot trashedWithFiles(int n, const QDateTime &trashedAt)
    {
        Screenshot shot = s.insertWithFiles(sampleScreenshot(n));
        trashAt(f, shot, trashedAt);
        return shot;
    }
};

TEST_F(ScreenshotStoreTrashExpiryTest, ThirtyDaysExactlyStaysOneSecondMoreIsPurged)
{
    const QDateTime now = f.clock.now();
    // Thirty days are 30 * 86,400 = 2,592,000 seconds. The comparison is strict: at exactly that
    // age the row stays, at 2,592,001 it goes.
    const Screenshot boundary = trashedWithFiles(1, now.addSecs(-2'592'000));
    const Screenshot expired = trashedWithFiles(2, now.addSecs(-2'592'001));
    const Screenshot live = s.insertWithFiles(sampleScreenshot(3));
    recordHandOffs();

    wait(s.store().autoPurgeExpiredTrash());

    ASSERT_EQ(handOffs.size(), 1u);
    EXPECT_EQ(handOffs[0], std::vector<QUuid> { expired.id() });
    EXPECT_EQ(rowsAtHandOff[0], 3); // handed over before anything was deleted
    EXPECT_FALSE(s.rowExists(expired));
    EXPECT_TRUE(StoreWithFiles::hasNoFiles(expired));
    EXPECT_EQ(f.spotlight.deleted, QStringList { uuidText(expired.id()) });
    for (const auto &kept : { boundary, live }) {
        EXPECT_TRUE(s.rowExists(kept));
        EXPECT_TRUE(StoreWithFiles::hasFiles(kept));
    }
}

TEST_F(ScreenshotStoreTrashExpiryTest, ATrashDateInTheFutureCountsFromNow)
{
    // Trashed while the clock was 400 days ahead; the clock is right again.
    const QDateTime now = f.clock.now();
    const Screenshot ahead = trashedWithFiles(1, now.addDays(400));
    recordHandOffs();

    wait(s.store().autoPurgeExpiredTrash());
    EXPECT_TRUE(handOffs.empty());
    // The purge pulled the future date back to now. Without that the row would stay for 400 days
    // more than the thirty.
    EXPECT_EQ(s.column(ahead, QStringLiteral("trashedAt")), databaseDateText(now));

    // From the corrected date the usual boundary holds: kept at 2,592,000 seconds, purged one
    // second later.
    f.clock.advance(std::chrono::seconds(2'592'000));
    wait(s.store().autoPurgeExpiredTrash());
    EXPECT_TRUE(s.rowExists(ahead));

    f.clock.advance(std::chrono::seconds(1));
    wait(s.store().autoPurgeExpiredTrash());
    ASSERT_EQ(handOffs.size(), 1u);
    EXPECT_EQ(handOffs[0], std::vector<QUuid> { ahead.id() });
    EXPECT_FALSE(s.rowExists(ahead));
}

TEST_F(ScreenshotStoreTrashExpiryTest, EmptyingTheTrashDeletesEveryTrashedRowWithItsFiles)
{
    const Screenshot a = trashedWithFiles(1, f.clock.now());
    const Screenshot b = trashedWithFiles(2, longAgo());
    const Screenshot live = s.insertWithFiles(sampleScreenshot(3));
    recordHandOffs();

    wait(s.store().emptyTrash());

    ASSERT_EQ(handOffs.size(), 1u);
    EXPECT_EQ(handOffs[0].size(), 2u);
    EXPECT_EQ(rowsAtHandOff[0], 3);
    for (const auto &gone : { a, b }) {
        EXPECT_FALSE(s.rowExists(gone));
        EXPECT_TRUE(StoreWithFiles::hasNoFiles(gone));
        EXPECT_TRUE(f.spotlight.deleted.contains(uuidText(gone.id())));
    }
    // Exactly two, so the live screenshot's entry was not removed along with them.
    EXPECT_EQ(f.spotlight.deleted.size(), 2);
    EXPECT_TRUE(s.rowExists(live));
    EXPECT_TRUE(StoreWithFiles::hasFiles(live));
}

TEST_F(ScreenshotStoreTrashExpiryTest, AShortHandOffKeepsRowsFilesAndEntries)
{
    for (const PurgeKind &kind : purges()) {
        // Each failed pass still records its hand-off, so the numbers are 1 and then 2. The first
        // row is still in the trash on the second pass, which hands over both and gets 1 back.
        const Screenshot shot = trashedWithFiles(int(handOffs.size()) + 1, longAgo());
        recordHandOffs(1);
        EXPECT_THROW(wait((s.store().*kind.purge)()), ScreenshotStore::CloudDeleteHandoffFailed) << kind.name;
        EXPECT_TRUE(s.rowExists(shot)) << kind.name;
        EXPECT_TRUE(StoreWithFiles::hasFiles(shot)) << kind.name;
        EXPECT_TRUE(f.spotlight.deleted.isEmpty()) << kind.name;
        // The row is still in the trash, where a later purge can find it.
        EXPECT_NE(s.column(shot, QStringLiteral("trashedAt")), QStringLiteral("NULL"));
    }
}

TEST_F(ScreenshotStoreTrashExpiryTest, AnEmptyTrashNeverCallsTheHandOff)
{
    s.insertWithFiles(sampleScreenshot(1));
    recordHandOffs();
    for (const PurgeKind &kind : purges())
        wait((s.store().*kind.purge)());
    EXPECT_TRUE(handOffs.empty());
}

TEST_F(ScreenshotStoreTrashExpiryTest, AScreenshotRestoredDuringTheHandOffSurvivesAndUploadsAgain)
{
    for (const PurgeKind &kind : purges()) {
        // The checks below compare whole lists, so entries from the previous pass have to go.
        f.spotlight.donated.clear();
        f.spotlight.deleted.clear();
        // One hand-off is recorded per pass, which gives the pairs 1, 2 and then 3, 4.
        const int n = int(handOffs.size()) * 2 + 1;
        Screenshot restoredShot = sampleScreenshot(n);
        // Fully uploaded before it was trashed, so the pending state and the cleared confirmation
        // checked below show a real change.
        restoredShot.syncState = Screenshot::SyncState::uploaded;
        restoredShot.originalConfirmedOnServer = true;
        restoredShot.cloudRecordId = QStringLiteral("record");
        restoredShot = s.insertWithFiles(restoredShot);
        trashAt(f, restoredShot, longAgo());
        const Screenshot purged = trashedWithFiles(n + 1, longAgo());
        std::vector<QUuid> inserted;
        s.store().hooks.onInserted = [&](const QUuid &id) { inserted.push_back(id); };
        s.store().hooks.onDeletedBatch = [&](std::vector<QUuid> ids) -> QCoro::Task<int64_t> {
            handOffs.push_back(ids);
            // The user takes one back while the sync layer records the deletions.
            auto restore = s.store().restoreFromTrash(restoredShot.id(), QStringLiteral("undo"), false);
            co_await restore;
            co_return int64_t(ids.size());
        };

        wait((s.store().*kind.purge)());

        // Both ids went to the sync layer as deletions, including the one that came back. That is
        // why it has to be pending again and go through onInserted: otherwise it would stay here
        // with its deletion recorded for the cloud.
        EXPECT_EQ(handOffs.back().size(), 2u) << kind.name;
        EXPECT_TRUE(s.rowExists(restoredShot)) << kind.name;
        EXPECT_TRUE(StoreWithFiles::hasFiles(restoredShot)) << kind.name;
        EXPECT_EQ(s.column(restoredShot, QStringLiteral("trashedAt")), QStringLiteral("NULL")) << kind.name;
        EXPECT_EQ(s.column(restoredShot, QStringLiteral("syncState")), QStringLiteral("pending"))
            << kind.name;
        EXPECT_EQ(s.column(restoredShot, QStringLiteral("originalConfirmedOnServer")), QStringLiteral("0"))
            << kind.name;
        EXPECT_EQ(inserted, std::vector<QUuid> { restoredShot.id() }) << kind.name;
        EXPECT_FALSE(f.spotlight.deleted.contains(uuidText(restoredShot.id()))) << kind.name;
        ASSERT_EQ(f.spotlight.donated.size(), 1u) << kind.name;
        EXPECT_EQ(f.spotlight.donated[0].id, restoredShot.id()) << kind.name;

        EXPECT_FALSE(s.rowExists(purged)) << kind.name;
        EXPECT_TRUE(StoreWithFiles::hasNoFiles(purged)) << kind.name;
        EXPECT_EQ(f.spotlight.deleted, QStringList { uuidText(purged.id()) }) << kind.name;
    }
}

TEST_F(ScreenshotStoreTrashExpiryTest, AFailedDeleteIsLoggedRethrownAndKeepsFiles)
{
    const Screenshot a = trashedWithFiles(1, longAgo());
    trashedWithFiles(2, longAgo());
    trashedWithFiles(3, longAgo());
    recordHandOffs();
    failWrites(f, QStringLiteral("DELETE"));
    StoreLogCapture log;

    EXPECT_THROW(wait(s.store().emptyTrash()), SqlError);
    EXPECT_THROW(wait(s.store().autoPurgeExpiredTrash()), SqlError);

    ASSERT_EQ(log.texts().size(), 2);
    // The message gives the number of rows in the batch, here the three trashed above.
    EXPECT_TRUE(log.texts()[0].startsWith(QStringLiteral("emptyTrash 3 items failed: ")));
    EXPECT_TRUE(log.texts()[0].contains(QStringLiteral("simulated failure")));
    EXPECT_TRUE(log.texts()[1].startsWith(QStringLiteral("autoPurgeExpiredTrash delete failed: ")));
    EXPECT_EQ(handOffs.size(), 2u); // the hand-off stays recorded
    EXPECT_TRUE(s.rowExists(a));
    EXPECT_TRUE(StoreWithFiles::hasFiles(a));
    EXPECT_TRUE(f.spotlight.deleted.isEmpty());
}

TEST_F(ScreenshotStoreTrashExpiryTest, AFailedFetchIsLoggedAndRethrownWithoutAHandOff)
{
    recordHandOffs();
    // With the table gone the first read already fails, so neither purge has ids to hand over.
    f.write([](SqlConnection &c) { c.execute(QStringLiteral("DROP TABLE screenshot")); });
    StoreLogCapture log;
    EXPECT_THROW(wait(s.store().autoPurgeExpiredTrash()), SqlError);
    EXPECT_THROW(wait(s.store().emptyTrash()), SqlError);
    ASSERT_EQ(log.texts().size(), 2);
    EXPECT_TRUE(log.texts()[0].startsWith(QStringLiteral("autoPurgeExpiredTrash fetch failed: ")));
    EXPECT_TRUE(log.texts()[1].startsWith(QStringLiteral("emptyTrash fetch failed: ")));
    EXPECT_TRUE(handOffs.empty());
}

} // namespace
} // namespace tessaly::test

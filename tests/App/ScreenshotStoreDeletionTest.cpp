/*
 * Drives the deletion of one screenshot through a store with real files, a recording hand-off and
 * a fake search index. The order under test is reading the row, handing its id off, deleting the
 * row, and only then removing files and search entry and reporting the count. Each failure test
 * breaks one of these steps and checks that the later ones did not happen. The last test covers
 * which rows count in the reported number.
 */
#include "FileStoreTestSupport.h"
#include "StoreIngestFakes.h"

#include "Persistence/Sql/SqlError.h"

#include <QFile>

namespace tessaly::test {
namespace {

// A store over the temporary library with a file store over its folders and a recording hand-off.
class DeletionFixture : public StoreFixture {
public:
    DeletionFixture()
    {
        // The store comes first, since the hooks below are set on it.
        makeStoreWithFiles();
        store->hooks.onDeletedBatch = [this](std::vector<QUuid> ids) -> QCoro::Task<int64_t> {
            handedOff.push_back(ids);
            // This counts the whole table rather than the ids handed over, so it is only telling
            // while the library holds a single row. Each further hand-off overwrites it.
            rowPresentAtHandOff = count(QStringLiteral("SELECT COUNT(*) FROM screenshot")) > 0;
            // With the shortfall on, the hook claims one id fewer than it was given: for a single
            // deletion that is 0 of 1, the figures the log line in the short hand-off test shows.
            co_return recordShortfall ? int64_t(ids.size()) - 1 : int64_t(ids.size());
        };
        store->hooks.onBulkRemoval = [this](int64_t n) { bulkRemovals.push_back(n); };
    }
    void makeStoreWithFiles()
    {
        makeStore([this](ScreenshotStore::Services &services) { services.fileStore = &files; });
    }
    // A row whose original and thumbnails exist on disk.
    Screenshot withFiles(int n)
    {
        // The files go to disk before the row is inserted. Each holds a single byte and is no real
        // picture, which is enough here because the tests only ask whether the paths exist.
        Screenshot s = sampleScreenshot(n);
        const QString base = QStringLiteral("shot-%1").arg(n);
        s.originalPath = files.originalsURL() + QLatin1Char('/') + base + QStringLiteral(".png");
        s.thumbnailPath = files.thumbsURL() + QLatin1Char('/') + base + QStringLiteral(".jpg");
        s.hiThumbPath = files.thumbsURL() + QLatin1Char('/') + base + QStringLiteral("-hi.jpg");
        for (const QString &path : { *s.originalPath, *s.thumbnailPath, *s.hiThumbPath }) {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        insert(s);
        return s;
    }
    // True only when all three files are there, which suits the tests where nothing may be lost.
    // Its negation would not prove a full removal, as one missing file already makes it false.
    bool filesExist(const Screenshot &s) const
    {
        return QFile::exists(*s.originalPath) && QFile::exists(*s.thumbnailPath)
            && QFile::exists(*s.hiThumbPath);
    }
    // True as soon as one file is left, so its negation proves that all three are gone. The paths
    // are dereferenced unchecked: pass only rows made by withFiles, which sets them.
    bool anyFileExists(const Screenshot &s) const
    {
        return QFile::exists(*s.originalPath) || QFile::exists(*s.thumbnailPath)
            || QFile::exists(*s.hiThumbPath);
    }

    // Members are built in order of declaration, so the temporary library is in place before the
    // file store is created.
    TemporaryLibrary dataHome;
    FileStore files;
    std::vector<std::vector<QUuid>> handedOff;
    bool rowPresentAtHandOff = false;
    bool recordShortfall = false;
    std::vector<int64_t> bulkRemovals;
};

TEST(ScreenshotStoreDeletion, AfterTheHandOffTheRowItsFilesAndItsSearchEntryGo)
{
    DeletionFixture f;
    const Screenshot row = f.withFiles(1);
    ASSERT_TRUE(f.filesExist(row));

    wait(f.store->deleteScreenshot(row.id()));

    ASSERT_EQ(f.handedOff.size(), 1u);
    EXPECT_EQ(f.handedOff[0], std::vector<QUuid> { row.id() });
    // Proves the order: the id was handed off while the row was still in the table.
    EXPECT_TRUE(f.rowPresentAtHandOff);
    EXPECT_EQ(f.count(QStringLiteral("SELECT COUNT(*) FROM screenshot")), 0);
    EXPECT_FALSE(f.anyFileExists(row));
    EXPECT_EQ(f.spotlight.deleted, QStringList { uuidText(row.id()) });
    EXPECT_EQ(f.bulkRemovals, std::vector<int64_t> { 1 });
}

TEST(ScreenshotStoreDeletion, AShortHandOffKeepsEverything)
{
    DeletionFixture f;
    StoreLogCapture log;
    f.recordShortfall = true;
    const Screenshot row = f.withFiles(1);

    // The hook accepts 0 of 1 ids. The deletion must throw at that point, before it touches the
    // row, the files or the search entry, so that the screenshot is not lost here while its
    // removal went unrecorded.
    EXPECT_THROW(wait(f.store->deleteScreenshot(row.id())), ScreenshotStore::CloudDeleteHandoffFailed);
    EXPECT_EQ(f.count(QStringLiteral("SELECT COUNT(*) FROM screenshot")), 1);
    EXPECT_TRUE(f.filesExist(row));
    EXPECT_TRUE(f.spotlight.deleted.isEmpty());
    EXPECT_TRUE(f.bulkRemovals.empty());
    EXPECT_TRUE(
        log.texts().contains(QStringLiteral("cloud delete handoff recorded 0/1 — keeping local rows")));
}

TEST(ScreenshotStoreDeletion, AFailedPreReadStopsBeforeTheHandOff)
{
    DeletionFixture f;
    StoreLogCapture log;
    const Screenshot row = f.withFiles(1);
    // A creation date no reader can decode makes the row unreadable.
    f.write([](SqlConnection &c) {
        // The row can still be counted, because COUNT(*) never decodes the date; only reading it
        // as a screenshot fails.
        c.execute(QStringLiteral("UPDATE screenshot SET createdAt = 'not a date'"));
    });

    EXPECT_THROW(wait(f.store->deleteScreenshot(row.id())), SqlError);
    // An empty list shows that the row is read before the hand-off, so a failed read leaves no
    // recorded deletion behind for a row that stays.
    EXPECT_TRUE(f.handedOff.empty());
    EXPECT_EQ(f.count(QStringLiteral("SELECT COUNT(*) FROM screenshot")), 1);
    EXPECT_TRUE(f.filesExist(row));
    EXPECT_TRUE(f.spotlight.deleted.isEmpty());
    ASSERT_EQ(log.texts().size(), 1);
    EXPECT_TRUE(log.texts()[0].startsWith(
        QStringLiteral("delete %1 pre-read failed: ").arg(ScreenshotStore::shortID(row.id()))));
}

TEST(ScreenshotStoreDeletion, AFailedRowDeleteKeepsTheRowAndTheRecordedHandOff)
{
    DeletionFixture f;
    StoreLogCapture log;
    const Screenshot row = f.withFiles(1);
    // Set after the insert, so the row is in place and the read and the hand-off still succeed;
    // the failure comes at the row's own DELETE.
    failEvery(f, QStringLiteral("DELETE"));

    EXPECT_THROW(wait(f.store->deleteScreenshot(row.id())), SqlError);
    // The hand-off has already happened and is not taken back when the row delete fails. A second
    // attempt would hand the same id off again.
    EXPECT_EQ(f.handedOff.size(), 1u);
    EXPECT_EQ(f.count(QStringLiteral("SELECT COUNT(*) FROM screenshot")), 1);
    EXPECT_TRUE(f.filesExist(row));
    EXPECT_TRUE(f.spotlight.deleted.isEmpty());
    ASSERT_EQ(log.texts().size(), 1);
    EXPECT_TRUE(log.texts()[0].startsWith(
        QStringLiteral("delete %1 DB row failed: ").arg(ScreenshotStore::shortID(row.id()))));
}

TEST(ScreenshotStoreDeletion, AnUnknownIdIsHandedOffAndOtherwiseIgnored)
{
    DeletionFixture f;
    const QUuid id = sampleScreenshot(7).id();
    // No row is found, yet this does not throw: the id is still handed off, and the hook's 1 of 1
    // lets the call finish. With no row removed, neither the search index nor the removal hook
    // hears of it.
    wait(f.store->deleteScreenshot(id));
    EXPECT_EQ(f.handedOff.size(), 1u);
    EXPECT_TRUE(f.spotlight.deleted.isEmpty());
    EXPECT_TRUE(f.bulkRemovals.empty());
}

TEST(ScreenshotStoreDeletion, OnlyRowsOfTheUploadTotalAreReportedAsRemoved)
{
    using State = Screenshot::SyncState;
    struct Case {
        const char *name;
        std::function<void(Screenshot &)> change;
        bool counts;
    };
    // Each case changes one fresh pending sample. An uploaded row stops counting only once it has
    // a record id, and a failed row counts at 4 attempts but no longer at 5, or at once when
    // marked as failed permanently.
    const std::vector<Case> cases = {
        { "live pending", [](Screenshot &) {}, true },
        { "private", [](Screenshot &s) { s.isPrivate = true; }, false },
        { "shared", [](Screenshot &s) { s.isShared = true; }, false },
        { "trashed", [](Screenshot &s) { s.trashedAt = QDateTime::currentDateTimeUtc(); }, false },
        { "placeholder original", [](Screenshot &s) { s.originalIsPlaceholder = true; }, false },
        { "uploaded with record",
            [](Screenshot &s) {
                s.syncState = State::uploaded;
                s.cloudRecordId = QStringLiteral("record");
            },
            false },
        { "uploaded without record", [](Screenshot &s) { s.syncState = State::uploaded; }, true },
        { "failed 4 times",
            [](Screenshot &s) {
                s.syncState = State::failed;
                s.syncAttempts = 4;
            },
            true },
        { "failed 5 times",
            [](Screenshot &s) {
                s.syncState = State::failed;
                s.syncAttempts = 5;
            },
            false },
        { "failed for good",
            [](Screenshot &s) {
                s.syncState = State::failed;
                s.syncPermanentlyFailed = true;
            },
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Screenshot s = sampleScreenshot(1);
        c.change(s);
        EXPECT_EQ(s.countsTowardUploadProgress(), c.counts);
    }

    // The same rule seen through a real deletion: the private row does go, but the hook is not
    // called at all, not even with 0, which would leave an entry in the list.
    DeletionFixture f;
    Screenshot privateRow = sampleScreenshot(2);
    privateRow.isPrivate = true;
    f.insert(privateRow);
    wait(f.store->deleteScreenshot(privateRow.id()));
    EXPECT_EQ(f.count(QStringLiteral("SELECT COUNT(*) FROM screenshot")), 0);
    EXPECT_TRUE(f.bulkRemovals.empty());
}

} // namespace
} // namespace tessaly::test

/*
 * Checks what an ingest leaves behind in the database, in the two library folders and in the
 * store's loaded rows. An ingest first decides what the bytes are: known by digest, a changed
 * version of a known source file, or new. It then writes files and row, and the hi thumb follows
 * after the answer. The tests compare all three places, because a failure at any step must not
 * leave a row without files or files without a row. Tests that start the ingest task themselves
 * wait for it and then for waitForBackgroundWork before they look at the final state.
 */
#include "tests/App/FileStoreTestSupport.h"

#include "Core/Sha256.h"
#include "Core/Uuid.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlStatement.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QPromise>

#include <algorithm>
#include <set>

namespace tessaly {
namespace {

using namespace tessaly::test;
using Outcome = FileStore::IngestOutcome;

using FileStoreIngestTest = FileStoreIngestFixture;

// Follows a new picture through the whole path: row, original, thumbnail, hi thumb and the
// onIngested callback, which must fire once with the stored row's id.
TEST_F(FileStoreIngestTest, ANewScreenshotGetsOneRowAndThreeNamedFiles)
{
    std::vector<Screenshot> handed;
    m_fileStore->onIngested
        = [&](const Screenshot &screenshot, const QByteArray &) { handed.push_back(screenshot); };
    const QByteArray bytes = pngBytes(3000, 1000);

    ASSERT_EQ(ingest(input(bytes)), Outcome::inserted);

    const std::vector<Screenshot> stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    const Screenshot &row = stored.front();
    const QString base = QStringLiteral("Tessaly_20250103_142501_") + uuidText(row.id());
    EXPECT_EQ(row.sha256, Sha256::hash(bytes));
    EXPECT_EQ(row.sourceLocalId, QStringLiteral("capture-1"));
    EXPECT_EQ(row.source, Screenshot::Source::macos);
    EXPECT_EQ(row.syncState, Screenshot::SyncState::pending);
    EXPECT_EQ(row.originalPath, originals() + QStringLiteral("/") + base + QStringLiteral(".png"));
    EXPECT_EQ(row.thumbnailPath, thumbs() + QStringLiteral("/") + base + QStringLiteral(".jpg"));
    // The completion records the hi thumb after the ingest has answered.
    EXPECT_EQ(row.hiThumbPath, thumbs() + QStringLiteral("/") + base + QStringLiteral("-hi.jpg"));
    // The late hi thumb path has to reach the loaded copy as well as the database, or the two
    // would disagree until the next load.
    EXPECT_EQ(m_store->loaded.at(row.id()).hiThumbPath, row.hiThumbPath);

    EXPECT_EQ(readFile(*row.originalPath), bytes);
    // The longer side is limited to 1200 for the thumbnail and 800 for the hi thumb. 3000 by 1000
    // becomes 1200 by 400, and then 800 by 266.67, rounded to 267.
    EXPECT_EQ(imageSize(*row.thumbnailPath), QSize(1200, 400));
    EXPECT_EQ(imageSize(*row.hiThumbPath), QSize(800, 267));
    // Hidden names are where unfinished writes would show, so empty listings mean that no
    // temporary file was left.
    EXPECT_TRUE(hiddenFiles(thumbs()).isEmpty());
    EXPECT_TRUE(hiddenFiles(originals()).isEmpty());
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed.front().id(), row.id());
}

TEST_F(FileStoreIngestTest, TheSameBytesTwiceGiveOneRowAndOneSetOfFiles)
{
    const QByteArray bytes = pngBytes(400, 300);
    int handed = 0;
    m_fileStore->onIngested = [&](const Screenshot &, const QByteArray &) { ++handed; };

    EXPECT_EQ(ingest(input(bytes, QStringLiteral("a"))), Outcome::inserted);
    // The local id differs, so only the digest can reveal the duplicate. The second call must not
    // fire onIngested again.
    EXPECT_EQ(ingest(input(bytes, QStringLiteral("b"))), Outcome::duplicate);

    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(visibleFiles(originals()).size(), 1);
    // The two files are the thumbnail and the hi thumb of the one row.
    EXPECT_EQ(visibleFiles(thumbs()).size(), 2);
    EXPECT_EQ(handed, 1);
}

TEST_F(FileStoreIngestTest, ADuplicateInTheTrashComesBack)
{
    const QByteArray bytes = pngBytes(200, 100);
    ASSERT_EQ(ingest(input(bytes)), Outcome::inserted);
    execute(QStringLiteral("UPDATE \"screenshot\" SET \"trashedAt\" = '2025-01-04 10:00:00.000'"));
    ASSERT_TRUE(rows().front().trashedAt.has_value());

    // The bytes match a trashed row. Ingesting them again counts as wanting the picture back, so
    // the row is restored instead of a second one being added.
    EXPECT_EQ(ingest(input(bytes, QStringLiteral("other"))), Outcome::duplicate);

    EXPECT_EQ(m_store->restoreCalls, 1);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_FALSE(rows().front().trashedAt.has_value());
    EXPECT_EQ(visibleFiles(originals()).size(), 1);
}

// The row is written after the files, so a failed upsert has to take them back. The listings
// include hidden entries to catch temporary files too.
TEST_F(FileStoreIngestTest, AFailedRowWriteLeavesNoFilesBehind)
{
    FileStoreLogCapture log;
    m_store->failUpsertWith = 1; // SQLITE_ERROR

    EXPECT_EQ(ingest(input(pngBytes(300, 200))), Outcome::failed);

    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(QDir(originals()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(QDir(thumbs()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(log.texts().filter(QStringLiteral("upsert after ingest failed for Tessaly_")).size() == 1);
}

TEST_F(FileStoreIngestTest, AUniqueCollisionOnInsertIsADuplicateWithoutFiles)
{
    // SQLite's extended code for a UNIQUE violation. Here it stands for another ingest that stored
    // the same bytes between the look-up and the insert, so the answer is duplicate and not
    // failed.
    m_store->failUpsertWith = 2067;

    EXPECT_EQ(ingest(input(pngBytes(300, 200))), Outcome::duplicate);

    EXPECT_TRUE(QDir(originals()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(QDir(thumbs()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The same local id with different bytes means that the source file was edited. The row keeps its
// id, creation time and paths, while everything derived from the old content is renewed or
// cleared.
TEST_F(FileStoreIngestTest, NewBytesForAKnownSourceFileUpdateItsRowInPlace)
{
    ASSERT_EQ(ingest(input(pngBytes(600, 400, 1), QStringLiteral("shot.png"))), Outcome::inserted);
    const Screenshot before = rows().front();
    execute(QStringLiteral("UPDATE \"screenshot\" SET \"ocrText\" = 'old text', \"ocrIndexed\" = 1, "
                           "\"syncState\" = 'uploaded'"));
    // The statement above changes only the database, so the loaded copy gets its old text
    // separately; otherwise the later check that it was cleared would prove nothing.
    m_store->loaded.at(before.id()).ocrText = QStringLiteral("old text");
    std::vector<QUuid> reindexed;
    m_store->needsReindexHook = [&](const QUuid &id) { reindexed.push_back(id); };
    const QByteArray newBytes = pngBytes(900, 300, 2);

    EXPECT_EQ(ingest(input(newBytes, QStringLiteral("shot.png"))), Outcome::inserted);

    ASSERT_EQ(rows().size(), 1u);
    const Screenshot after = rows().front();
    EXPECT_EQ(after.id(), before.id());
    EXPECT_EQ(after.createdAt, before.createdAt);
    EXPECT_EQ(after.originalPath, before.originalPath);
    EXPECT_EQ(after.thumbnailPath, before.thumbnailPath);
    EXPECT_EQ(after.sha256, Sha256::hash(newBytes));
    EXPECT_EQ(after.width, 900);
    // The revision tells readers that the content changed although the paths did not.
    EXPECT_EQ(after.contentRevision, before.contentRevision + 1);
    // The row was marked as uploaded, but the new bytes have not been, so it has to go back to
    // pending.
    EXPECT_EQ(after.syncState, Screenshot::SyncState::pending);
    EXPECT_FALSE(after.ocrText.has_value());
    EXPECT_TRUE(after.editedAt.has_value());
    EXPECT_EQ(readFile(*after.originalPath), newBytes);
    // 900 by 300 is already within 1200 and keeps its size; the hi thumb still shrinks to 800 by
    // 267.
    EXPECT_EQ(imageSize(*after.thumbnailPath), QSize(900, 300));
    EXPECT_EQ(imageSize(*after.hiThumbPath), QSize(800, 267));
    EXPECT_EQ(visibleFiles(originals()).size(), 1);
    EXPECT_EQ(visibleFiles(thumbs()).size(), 2);
    EXPECT_TRUE(hiddenFiles(thumbs()).isEmpty());
    EXPECT_TRUE(hiddenFiles(originals()).isEmpty());
    EXPECT_FALSE(m_store->loaded.at(before.id()).ocrText.has_value());
    EXPECT_EQ(m_store->loaded.at(before.id()).sha256, after.sha256);
    // The old text was cleared, so the row has to be queued for indexing again, once.
    EXPECT_EQ(reindexed, std::vector<QUuid> { before.id() });
}

TEST_F(FileStoreIngestTest, AFailedInPlaceWriteKeepsTheOldFilesAndRemovesTheNewOnes)
{
    const QByteArray oldBytes = pngBytes(600, 400, 1);
    ASSERT_EQ(ingest(input(oldBytes, QStringLiteral("shot.png"))), Outcome::inserted);
    const Screenshot before = rows().front();
    // The files are read before the failing attempts so that they can be compared byte for byte;
    // sizes alone would not show a thumbnail that had been swapped.
    const QByteArray oldThumbnail = readFile(*before.thumbnailPath);
    const QByteArray oldHiThumb = readFile(*before.hiThumbPath);

    // The code also seeds the new picture. Code 1 shares its seed with the old picture, but 900 by
    // 300 against 600 by 400 still makes the bytes differ. Since each attempt must leave the old
    // state intact, the second round starts from the same row.
    for (const int code : { 2067, 1 }) {
        FileStoreLogCapture log;
        m_store->failReplaceWith = code;
        // A UNIQUE collision means duplicate for an insert but failure here: the existing row
        // could not take the new bytes, and only the log line tells the two codes apart.
        EXPECT_EQ(ingest(input(pngBytes(900, 300, code), QStringLiteral("shot.png"))), Outcome::failed);

        const Screenshot after = rows().front();
        EXPECT_EQ(after.sha256, before.sha256);
        EXPECT_EQ(readFile(*before.originalPath), oldBytes);
        EXPECT_EQ(readFile(*before.thumbnailPath), oldThumbnail);
        EXPECT_EQ(readFile(*before.hiThumbPath), oldHiThumb);
        EXPECT_TRUE(hiddenFiles(thumbs()).isEmpty());
        EXPECT_TRUE(hiddenFiles(originals()).isEmpty());
        EXPECT_EQ(visibleFiles(thumbs()).size(), 2);
        const QString expected = code == 2067
            ? QStringLiteral("update-in-place UNIQUE collision for Tessaly_")
            : QStringLiteral("update-in-place after ingest failed for Tessaly_");
        EXPECT_EQ(log.texts().filter(expected).size(), 1)
            << log.texts().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(FileStoreIngestTest, TwoConcurrentIngestsOfTheSameBytesKeepOneSetOfFiles)
{
    const QByteArray bytes = pngBytes(800, 600);
    // Both tasks are started before either is awaited, so both can pass the look-ups before a row
    // exists.
    auto first = m_fileStore->ingest(input(bytes, QStringLiteral("a")), Screenshot::Source::macos, *m_store);
    auto second = m_fileStore->ingest(input(bytes, QStringLiteral("b")), Screenshot::Source::macos, *m_store);
    const Outcome a = test::wait(first);
    const Outcome b = test::wait(second);
    test::wait(m_fileStore->waitForBackgroundWork());

    // Either task may win, so the outcomes are compared as a set. The loser has to remove its own
    // files without touching the winner's.
    EXPECT_EQ(std::set({ a, b }), std::set({ Outcome::inserted, Outcome::duplicate }));
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(visibleFiles(originals()).size(), 1);
    EXPECT_EQ(visibleFiles(thumbs()).size(), 2);
}

TEST_F(FileStoreIngestTest, AnInPlaceUpdateNeverWritesOutsideTheLibraryFolders)
{
    ASSERT_EQ(ingest(input(pngBytes(100, 100, 1), QStringLiteral("shot.png"))), Outcome::inserted);
    // Names that arrived from elsewhere and would lead out of the folders.
    execute(QStringLiteral("UPDATE \"screenshot\" SET \"originalPath\" = '..', \"thumbnailPath\" = '.', "
                           "\"hiThumbPath\" = ''"));
    // Taken after the first ingest, so that any file appearing beside the library folders during
    // the second one shows up as a difference.
    const QStringList libraryBefore = visibleFiles(m_library.path() + QStringLiteral("/Tessaly"));

    EXPECT_EQ(ingest(input(pngBytes(100, 100, 2), QStringLiteral("shot.png"))), Outcome::inserted);

    const Screenshot row = rows().front();
    // The stored names are not usable, so the update falls back to newly built names inside the
    // folders and still succeeds.
    EXPECT_TRUE(row.originalPath->startsWith(originals() + QStringLiteral("/Tessaly_")));
    EXPECT_TRUE(row.thumbnailPath->startsWith(thumbs() + QStringLiteral("/Tessaly_")));
    EXPECT_EQ(visibleFiles(m_library.path() + QStringLiteral("/Tessaly")), libraryBefore);
    EXPECT_EQ(visibleFiles(m_library.path()), QStringList());
    EXPECT_TRUE(QFileInfo(originals()).isDir());
}

// An in-place update applies only to live rows. The trashed row keeps its own original, so both
// rows and two originals exist afterwards.
TEST_F(FileStoreIngestTest, ATrashedKnownSourceFileGetsANewRow)
{
    ASSERT_EQ(ingest(input(pngBytes(100, 100, 1), QStringLiteral("shot.png"))), Outcome::inserted);
    execute(QStringLiteral("UPDATE \"screenshot\" SET \"trashedAt\" = '2025-01-04 10:00:00.000'"));

    EXPECT_EQ(ingest(input(pngBytes(100, 100, 2), QStringLiteral("shot.png"))), Outcome::inserted);

    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(visibleFiles(originals()).size(), 2);
}

TEST_F(FileStoreIngestTest, AnOwnPhotoLibraryAdjustmentOfAKnownFileIsADuplicate)
{
    ASSERT_EQ(ingest(input(pngBytes(100, 100, 1), QStringLiteral("asset"))), Outcome::inserted);
    IngestedScreenshot again = input(pngBytes(100, 100, 2), QStringLiteral("asset"));
    // Without this flag, new bytes under a known local id would update the row in place. With it
    // they are ignored, and the revision stays at 0.
    again.isOwnPhotosAdjustmentReingest = true;

    EXPECT_EQ(ingest(again), Outcome::duplicate);
    EXPECT_EQ(rows().front().contentRevision, 0);
}

// An undecodable file is still worth keeping: the original is stored byte for byte, and the
// thumbnail paths stay empty instead of naming files that do not exist.
TEST_F(FileStoreIngestTest, BytesThatAreNotAnImageAreStoredWithoutThumbnails)
{
    FileStoreLogCapture log;

    EXPECT_EQ(ingest(input(QByteArray("definitely not an image"))), Outcome::inserted);

    const Screenshot row = rows().front();
    EXPECT_FALSE(row.thumbnailPath.has_value());
    EXPECT_FALSE(row.hiThumbPath.has_value());
    EXPECT_EQ(readFile(*row.originalPath), QByteArray("definitely not an image"));
    // Removes the four characters of ".png" to get the base name that the log lines use.
    const QString base = AppFileLocations::fileName(*row.originalPath).chopped(4);
    EXPECT_EQ(log.count(QStringLiteral("Thumbnail: nil image source for %1.jpg").arg(base)), 1);
    // No hi thumb can be derived, so its completion has nothing to write.
    EXPECT_EQ(log.count(QStringLiteral("HiThumb: no encoded data for %1-hi.jpg").arg(base)), 1);
    EXPECT_TRUE(visibleFiles(thumbs()).isEmpty());
}

// The extension is fixed by the naming scheme and says nothing about the format; the bytes are not
// encoded again.
TEST_F(FileStoreIngestTest, JpegBytesAreStoredUnchangedUnderAPngName)
{
    const QByteArray jpeg = encoded(screenshotLikeImage(300, 200), "jpeg");
    ASSERT_EQ(ingest(input(jpeg)), Outcome::inserted);
    const Screenshot row = rows().front();
    EXPECT_TRUE(row.originalPath->endsWith(QStringLiteral(".png")));
    EXPECT_EQ(readFile(*row.originalPath), jpeg);
}

TEST_F(FileStoreIngestTest, AnUnwritableOriginalFailsWithoutARow)
{
    FileStoreLogCapture log;
    // With the folder gone, the write of the original fails, which has to end the ingest before
    // any row is written.
    ASSERT_TRUE(QDir(originals()).removeRecursively());

    EXPECT_EQ(ingest(input(pngBytes(100, 100))), Outcome::failed);

    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(log.texts().filter(QStringLiteral("Failed to write original Tessaly_")).size(), 1);
}

// A capture makes its thumbnail beside the PNG encoding: the store writes those bytes as they
// stand, next to the original, and derives the hi thumb from the picture after the row.
TEST_F(FileStoreIngestTest, APreparedThumbnailIsWrittenAsItStandsAndTheHiThumbFollowsTheRow)
{
    const QByteArray bytes = pngBytes(3000, 1000);
    IngestedScreenshot in = input(bytes);
    // Made with the store's own function, so 3000 by 1000 gives the same 1200 by 400 that the
    // store would produce.
    FileStore::PreparedThumbnail prepared = FileStore::prepareThumbnail(QImage::fromData(bytes));
    ASSERT_EQ(prepared.image.size(), QSize(1200, 400));
    ASSERT_FALSE(prepared.jpeg.isEmpty());
    in.thumbnailImage = prepared.image;
    in.thumbnailJpeg = prepared.jpeg;

    ASSERT_EQ(ingest(std::move(in)), Outcome::inserted);

    const Screenshot row = rows().front();
    EXPECT_EQ(readFile(*row.originalPath), bytes);
    // Equal bytes, not just equal size, show that the JPEG was not encoded a second time.
    EXPECT_EQ(readFile(*row.thumbnailPath), prepared.jpeg);
    ASSERT_TRUE(row.hiThumbPath.has_value());
    EXPECT_EQ(imageSize(*row.hiThumbPath), QSize(800, 267));
    EXPECT_EQ(m_store->loaded.at(row.id()).hiThumbPath, row.hiThumbPath);
    EXPECT_TRUE(hiddenFiles(thumbs()).isEmpty());
    EXPECT_TRUE(hiddenFiles(originals()).isEmpty());
}

// A capture's thumbnail may still be scaling when its PNG is done: the original reaches the disk
// without waiting for it, and the row comes with the thumbnail once it is there; a thumbnail
// that failed is made by the store from the picture.
TEST_F(FileStoreIngestTest, TheOriginalIsWrittenWhileTheThumbnailIsStillBeingMade)
{
    for (const bool thumbnailFails : { false, true }) {
        SCOPED_TRACE(thumbnailFails ? "the thumbnail failed" : "the thumbnail came");
        // A different seed and local id in the second round keep it from ending as a duplicate or
        // an in-place update of the first.
        const QByteArray bytes = pngBytes(3000, 1000, thumbnailFails ? 2 : 1);
        IngestedScreenshot in = input(bytes, thumbnailFails ? QStringLiteral("b") : QStringLiteral("a"));
        in.decodedImage = QImage::fromData(bytes);
        QPromise<std::pair<QImage, QByteArray>> thumbnail;
        in.thumbnailInFlight = thumbnail.future();
        // Started but without a result, so the future stays pending and the ingest has to wait for
        // it at some point.
        thumbnail.start();
        const qsizetype originalsBefore = visibleFiles(originals()).size();
        const size_t rowsBefore = rows().size();
        QCoro::Task<Outcome> ingesting = start(std::move(in));
        // The event loop runs until one more original is visible, while the thumbnail is still
        // held back. If the ingest waited for the thumbnail first, this would time out.
        ASSERT_TRUE(test::processEventsUntil(
            [&] { return visibleFiles(originals()).size() == originalsBefore + 1; }));
        EXPECT_EQ(rows().size(), rowsBefore) << "the row came before its thumbnail";

        const FileStore::PreparedThumbnail prepared = FileStore::prepareThumbnail(QImage::fromData(bytes));
        // An empty image with empty bytes is how the source reports that its thumbnail failed.
        thumbnail.addResult(
            thumbnailFails ? std::pair<QImage, QByteArray>() : std::pair { prepared.image, prepared.jpeg });
        thumbnail.finish();
        EXPECT_EQ(test::wait(std::move(ingesting)), Outcome::inserted);
        test::wait(m_fileStore->waitForBackgroundWork());

        const std::vector<Screenshot> stored = rows();
        ASSERT_EQ(stored.size(), rowsBefore + 1);
        // The rows of both rounds are in the table by the second pass, so the digest picks out the
        // current one.
        const auto row = std::find_if(stored.begin(), stored.end(),
            [&](const Screenshot &screenshot) { return screenshot.sha256 == Sha256::hash(bytes); });
        ASSERT_NE(row, stored.end());
        EXPECT_EQ(readFile(*row->originalPath), bytes);
        ASSERT_TRUE(row->thumbnailPath.has_value());
        EXPECT_EQ(imageSize(*row->thumbnailPath), QSize(1200, 400));
        // When the source's thumbnail failed, the store makes its own, and only its size is
        // checked.
        if (!thumbnailFails) {
            EXPECT_EQ(readFile(*row->thumbnailPath), prepared.jpeg);
        }
        ASSERT_TRUE(row->hiThumbPath.has_value());
        EXPECT_EQ(imageSize(*row->hiThumbPath), QSize(800, 267));
    }
}

// A capture writes its original on its encoder's worker, to the place the store named, before the
// library's look-ups: a new row takes that file and its id; when no row takes it (the bytes are
// in the library already, the row could not be written) the file goes again; a failed write
// leaves no row.
TEST_F(FileStoreIngestTest, AnOriginalTheSourceWroteIsTheNewRowsOrGoesAgain)
{
    enum class Then { newRow, duplicate, rowFails, writeFails };
    const std::pair<Then, const char *> cases[]
        = { { Then::newRow, "a new row" }, { Then::duplicate, "bytes already in the library" },
              { Then::rowFails, "the row fails" }, { Then::writeFails, "the write fails" } };
    const QByteArray known = pngBytes(500, 300, 9);
    ASSERT_EQ(ingest(input(known, QStringLiteral("known"))), Outcome::inserted);
    int n = 0;
    for (const auto &[then, name] : cases) {
        SCOPED_TRACE(name);
        // The duplicate round reuses the bytes ingested above; the others take a new seed from n.
        const QByteArray bytes = then == Then::duplicate ? known : pngBytes(400, 200, ++n);
        // The duplicate round leaves n at 1, so it also reuses capture-11 from the round before.
        // Its bytes belong to another row, and the expected duplicate shows that the digest
        // decides before the local id does.
        IngestedScreenshot in = input(bytes, QStringLiteral("capture-%1").arg(n + 10));
        in.decodedImage = QImage::fromData(bytes);
        const std::optional<FileStore::ReservedOriginal> reserved
            = m_fileStore->reserveOriginal(in.createdAt);
        // The reservation fixes id and path before the ingest runs, which lets the source write
        // the file while the store can still give the row the matching id.
        ASSERT_TRUE(reserved);
        EXPECT_EQ(reserved->path,
            originals() + QLatin1Char('/') + FileStore::baseFileName(in.createdAt, reserved->id)
                + QStringLiteral(".png"));
        // The write is under way while the ingest starts, and ends while it waits.
        QPromise<bool> written;
        written.start();
        in.originalInFlight = OriginalInFlight { reserved->id, reserved->path, written.future() };
        // Set in each round, so that a failure asked for in one round does not carry over into the
        // next.
        m_store->failUpsertWith = then == Then::rowFails ? std::optional(1) : std::nullopt;
        const size_t rowsBefore = rows().size();
        // Listed before the original is written, so the rounds without a new row can demand
        // exactly this listing again.
        const QStringList originalsBefore = visibleFiles(originals());
        QCoro::Task<Outcome> ingesting = start(std::move(in));
        // Lets the ingest get under way before the write has reported, so that it really has to
        // wait for the result.
        QCoreApplication::processEvents();
        // In the last round the first condition is false and writeOriginal is not called: no file
        // exists, and the promise reports the failure.
        const bool ok = then != Then::writeFails && FileStore::writeOriginal(bytes, reserved->path);
        written.addResult(ok);
        written.finish();
        const Outcome outcome = test::wait(std::move(ingesting));
        test::wait(m_fileStore->waitForBackgroundWork());

        const std::vector<Screenshot> stored = rows();
        if (then == Then::newRow) {
            EXPECT_EQ(outcome, Outcome::inserted);
            ASSERT_EQ(stored.size(), rowsBefore + 1);
            // Searching by the reserved id shows that the row took it over instead of creating its
            // own, which would no longer match the file name.
            const auto row = std::find_if(stored.begin(), stored.end(),
                [&](const Screenshot &screenshot) { return screenshot.id() == reserved->id; });
            ASSERT_NE(row, stored.end());
            EXPECT_EQ(row->originalPath, reserved->path);
            EXPECT_EQ(readFile(reserved->path), bytes);
            ASSERT_TRUE(row->thumbnailPath.has_value());
            EXPECT_EQ(imageSize(*row->thumbnailPath), QSize(400, 200));
            EXPECT_EQ(visibleFiles(originals()).size(), originalsBefore.size() + 1);
        } else {
            EXPECT_EQ(outcome, then == Then::duplicate ? Outcome::duplicate : Outcome::failed);
            EXPECT_EQ(stored.size(), rowsBefore);
            // The store has to remove a file it did not write itself, because no row will ever
            // name it.
            EXPECT_FALSE(QFile::exists(reserved->path));
            EXPECT_EQ(visibleFiles(originals()), originalsBefore);
        }
        EXPECT_TRUE(hiddenFiles(originals()).isEmpty());
    }
}

// The thumbnail is ready from the start here, so nothing about it fails. It still must not be left
// behind when its original cannot be written.
TEST_F(FileStoreIngestTest, WithAPreparedThumbnailAnUnwritableOriginalLeavesNeitherRowNorThumbnail)
{
    FileStoreLogCapture log;
    ASSERT_TRUE(QDir(originals()).removeRecursively());
    IngestedScreenshot in = input(pngBytes(100, 100));
    FileStore::PreparedThumbnail prepared = FileStore::prepareThumbnail(QImage::fromData(in.imageData));
    in.thumbnailImage = prepared.image;
    in.thumbnailJpeg = prepared.jpeg;

    EXPECT_EQ(ingest(std::move(in)), Outcome::failed);

    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(visibleFiles(thumbs()).isEmpty());
    EXPECT_TRUE(hiddenFiles(thumbs()).isEmpty());
    EXPECT_EQ(log.texts().filter(QStringLiteral("Failed to write original Tessaly_")).size(), 1);
}

TEST_F(FileStoreIngestTest, TheDiskPressureCheckRunsAtTheFirstAndEveryTwentyFifthNewRow)
{
    std::vector<int> checkedAt;
    for (int n = 1; n <= 50; ++n) {
        // A rise in the number of free-space readings during one ingest shows that the pressure
        // check ran.
        const int before = m_freeSpace->reads;
        // Each round has its own seed and local id, so all 50 are real inserts and the count of
        // new rows equals n.
        ASSERT_EQ(ingest(input(pngBytes(16, 16, n), QStringLiteral("s%1").arg(n))), Outcome::inserted);
        if (m_freeSpace->reads > before)
            checkedAt.push_back(n);
    }
    // The first row triggers a check, and after that the multiples of 25: 24 and 26 do not.
    EXPECT_EQ(checkedAt, (std::vector<int> { 1, 25, 50 }));
    EXPECT_EQ(m_fileStore->ingestCount(), 50);
}

// A capture names a local id no row carries: the insert itself finds bytes the library holds.
// New bytes get their row; bytes of a live row are that row; bytes of a trashed row bring it
// back. Either way no file of the capture stays behind, the original it wrote itself included.
TEST_F(FileStoreIngestTest, ACaptureWithANewLocalIdFindsKnownBytesThroughItsInsert)
{
    enum class Known { no, live, trashed };
    const std::pair<Known, const char *> cases[] = { { Known::no, "new bytes" },
        { Known::live, "bytes of a live row" }, { Known::trashed, "bytes of a trashed row" } };
    int n = 0;
    for (const auto &[known, name] : cases) {
        SCOPED_TRACE(name);
        const QByteArray bytes = pngBytes(320, 180, ++n);
        if (known != Known::no) {
            // The bytes enter under an import id, so the capture below shares only the digest with
            // this row.
            ASSERT_EQ(ingest(input(bytes, QStringLiteral("import-%1").arg(n))), Outcome::inserted);
            // The condition limits the change to this round's row; the rows of earlier rounds have
            // to stay live.
            if (known == Known::trashed)
                execute(QStringLiteral("UPDATE \"screenshot\" SET \"trashedAt\" = '2025-01-04 10:00:00.000' "
                                       "WHERE \"sourceLocalId\" = 'import-%1'")
                            .arg(n));
        }
        const size_t rowsBefore = rows().size();
        const QStringList originalsBefore = visibleFiles(originals());
        const QStringList thumbsBefore = visibleFiles(thumbs());
        // The counter runs on over the rounds, so only the difference says whether this round
        // restored a row.
        const int restoresBefore = m_store->restoreCalls;

        IngestedScreenshot in = input(bytes, QStringLiteral("capture-new-%1").arg(n));
        // Declares that no row has this local id. The ingest then relies on the insert to discover
        // known bytes, and the outcome must be the same as with look-ups.
        in.localIdIsNew = true;
        in.decodedImage = QImage::fromData(bytes);
        in.sha256 = Sha256::hash(bytes);
        const std::optional<FileStore::ReservedOriginal> reserved
            = m_fileStore->reserveOriginal(in.createdAt);
        ASSERT_TRUE(reserved);
        QPromise<bool> written;
        written.start();
        // Here the write is finished before the ingest starts, so the file is already in the
        // folder when the insert turns out to be a duplicate.
        written.addResult(FileStore::writeOriginal(bytes, reserved->path));
        written.finish();
        in.originalInFlight = OriginalInFlight { reserved->id, reserved->path, written.future() };
        const Outcome outcome = ingest(std::move(in));

        const std::vector<Screenshot> stored = rows();
        EXPECT_TRUE(hiddenFiles(originals()).isEmpty());
        EXPECT_TRUE(hiddenFiles(thumbs()).isEmpty());
        if (known == Known::no) {
            EXPECT_EQ(outcome, Outcome::inserted);
            ASSERT_EQ(stored.size(), rowsBefore + 1);
            EXPECT_EQ(readFile(reserved->path), bytes);
            continue;
        }
        EXPECT_EQ(outcome, Outcome::duplicate);
        EXPECT_EQ(stored.size(), rowsBefore);
        EXPECT_FALSE(QFile::exists(reserved->path));
        // Comparing whole listings instead of counts also shows that the known row's own files
        // were not removed or renamed.
        EXPECT_EQ(visibleFiles(originals()), originalsBefore);
        EXPECT_EQ(visibleFiles(thumbs()), thumbsBefore);
        EXPECT_EQ(m_store->restoreCalls - restoresBefore, known == Known::trashed ? 1 : 0);
        const auto row = std::find_if(stored.begin(), stored.end(),
            [&](const Screenshot &screenshot) { return screenshot.sha256 == Sha256::hash(bytes); });
        ASSERT_NE(row, stored.end());
        // Holds in both remaining rounds: the live row stayed live, and the trashed one was
        // brought back.
        EXPECT_FALSE(row->trashedAt.has_value());
    }
}

// The difference between the two look-ups carries two rules tested above: known bytes bring a
// trashed row back, while a changed file whose row is in the trash gets a new row.
TEST_F(FileStoreIngestTest, TheLookUpsFindTrashedRowsByDigestButNotBySourceId)
{
    const QByteArray bytes = pngBytes(50, 50);
    ASSERT_EQ(ingest(input(bytes, QStringLiteral("x"))), Outcome::inserted);
    execute(QStringLiteral("UPDATE \"screenshot\" SET \"trashedAt\" = '2025-01-04 10:00:00.000'"));

    // Both look-ups run inside one read, so they see the same state of the database. The lambda
    // copies the bytes and does not depend on the test's locals.
    const auto [bySha, byLocalId]
        = test::wait(m_store->database().dbWriter().read([bytes](SqlConnection &db) {
              return std::pair(FileStore::fetchScreenshot(Sha256::hash(bytes), db),
                  FileStore::fetchLiveScreenshot(QStringLiteral("x"), db));
          }));
    EXPECT_TRUE(bySha.has_value());
    EXPECT_FALSE(byLocalId.has_value());
}

TEST(FileStoreNamingTest, BaseNamesCarryTheLocalCaptureTimeAndTheId)
{
    const QUuid id = QUuid::fromString(QStringLiteral("6f1c2b3a-1111-4222-8333-444455556666"));
    const QDateTime taken(QDate(2025, 1, 3), QTime(14, 25, 1), Qt::LocalTime);
    EXPECT_EQ(FileStore::timestampString(taken), QStringLiteral("20250103_142501"));
    // The id is parsed from lower-case text but appears in upper case, so the case in file names
    // does not depend on where the id came from.
    EXPECT_EQ(FileStore::baseFileName(taken, id),
        QStringLiteral("Tessaly_20250103_142501_6F1C2B3A-1111-4222-8333-444455556666"));
    const QDateTime lastSecond(QDate(2024, 12, 31), QTime(23, 59, 59), Qt::LocalTime);
    // The same moment is passed in as UTC and has to come out in local time. In most time zones,
    // using the UTC fields directly would give another hour and perhaps another year.
    EXPECT_EQ(FileStore::timestampString(lastSecond.toUTC()), QStringLiteral("20241231_235959"));
    // Two captures in the same second share the timestamp, and only the id keeps their files
    // apart.
    EXPECT_NE(FileStore::baseFileName(taken, QUuid::createUuid()),
        FileStore::baseFileName(taken, QUuid::createUuid()));
}

} // namespace
} // namespace tessaly

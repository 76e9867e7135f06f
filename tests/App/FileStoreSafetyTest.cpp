// The file store under crashes, races, hostile folders and a full disk: the row and its files
// always agree, and nothing outside the library is touched.

#include "tests/support/TaskWait.h"
#include "tests/App/FileStoreTestSupport.h"

#include "Core/ManualClock.h"
#include "Core/Sha256.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlStatement.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QtEndian>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

namespace tessaly {
namespace {

using namespace tessaly::test;
using Outcome = FileStore::IngestOutcome;

// Uses lstat, so a link reports its own mode and not its target's. The mask keeps the setuid,
// setgid and sticky bits besides the permissions, so 0700 matches only when none of them is set. A
// failed lstat gives -1, which equals no mode.
int modeOf(const QString &path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// The assertions return from this helper alone; a failure marks the test as failed, but the
// calling test runs on. ReadWrite does not truncate, so the content stays as it was.
void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

class FileStoreSafetyTest : public FileStoreIngestFixture {
protected:
    // Empty unless there is exactly one row, so a test can poll it against an expected hash while
    // an update is running: no row, or two, simply compares unequal.
    QByteArray storedDigest()
    {
        const auto all = rows();
        return all.size() == 1 ? all.front().sha256 : QByteArray();
    }
    // The library was opened before at `when`: the database and the files share an identity.
    void openedBefore(const QDateTime &when = QDateTime::currentDateTimeUtc())
    {
        // The clock is local to this call. Tidying must report nothing done, so call this before
        // the test puts any leftovers in the folders.
        ManualClock clock(when);
        const FileStore::Tidying tidying = test::wait(m_fileStore->tidyAfterOpen(m_store->sharedDatabase(), clock));
        ASSERT_EQ(tidying, FileStore::Tidying {});
    }
};

// ---- private folders and files ----

TEST_F(FileStoreSafetyTest, FoldersAreCreatedPrivateAndEveryWrittenFileIsTheOwnersOnly)
{
    // Neither "a" nor "b" exists yet, so the constructor has to create the parents too, and the
    // loop checks the mode at every level and not just on the two leaf folders.
    const QString nested = m_library.path() + QStringLiteral("/a/b");
    FileStore store(nested + QStringLiteral("/thumbs"), nested + QStringLiteral("/originals"), m_freeSpace);
    for (const QString &folder : { m_library.path() + QStringLiteral("/a"), nested, store.thumbsURL(), store.originalsURL() })
        EXPECT_EQ(modeOf(folder), 0700) << folder.toStdString();

    ASSERT_EQ(ingest(input(pngBytes(640, 480))), Outcome::inserted);
    const Screenshot row = rows().front();
    for (const QString &file : { *row.originalPath, *row.thumbnailPath, *row.hiThumbPath })
        EXPECT_EQ(modeOf(file), 0600) << file.toStdString();
}

// ---- metadata ----

// A JPEG of the image with an EXIF block holding a description and a GPS latitude.
QByteArray jpegWithExifGps(const QImage &image)
{
    // Offsets count from the start of this TIFF block. The header takes 8 bytes and each IFD 2 + 2
    // * 12 + 4 = 30, so IFD0 is at 8, the GPS IFD at 38, the latitude at 68 (three rationals, 24
    // bytes) and the description at 92. Adding an entry or changing the order shifts the offsets
    // written below.
    QByteArray tiff;
    // Low byte first, as the "II" byte order mark announces. u32 builds on u16, so both follow the
    // same order.
    const auto u16 = [&](quint16 v) { tiff.append(char(v & 0xff)).append(char(v >> 8)); };
    const auto u32 = [&](quint32 v) { u16(quint16(v & 0xffff)); u16(quint16(v >> 16)); };
    // The explicit length keeps the terminating NUL, which an EXIF ASCII value includes in its
    // count: 22 characters and the NUL make 23.
    const QByteArray description("SECRET-GPS-DESCRIPTION", 23); // with its NUL
    tiff.append("II*\0", 4);
    u32(8);
    u16(2); // IFD0: description and the GPS IFD
    u16(0x010E); u16(2); u32(quint32(description.size())); u32(92);
    u16(0x8825); u16(4); u32(1); u32(38);
    u32(0);
    u16(2); // GPS IFD at 38: latitude reference and latitude
    // The value "N" with its NUL is 2 bytes and fits the four-byte value field, so it is stored in
    // place and padded, where the latitude below needs an offset.
    u16(0x0001); u16(2); u32(2); tiff.append("N\0\0\0", 4);
    u16(0x0002); u16(5); u32(3); u32(68);
    u32(0);
    for (quint32 part : { 48u, 1u, 51u, 1u, 30u, 1u }) // 48° 51' 30"
        u32(part);
    tiff.append(description);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // The JPEG segment length counts its own two bytes but not the marker, and is written high
    // byte first, unlike the TIFF data inside. Here the payload is 6 + 92 + 23 = 121 bytes, so the
    // length is 123.
    const quint16 length = quint16(payload.size() + 2);
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(payload);
    QImage commented = image;
    commented.setText(QStringLiteral("Comment"), QStringLiteral("SECRET-JPEG-COMMENT"));
    const QByteArray jpeg = encoded(commented, "jpeg");
    // The first two bytes are the start-of-image marker; the EXIF segment goes directly behind it,
    // ahead of what the encoder wrote.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

TEST_F(FileStoreSafetyTest, ThumbnailsCarryNoMetadataOfTheirSource)
{
    QImage png = screenshotLikeImage(900, 600, 3);
    png.setText(QStringLiteral("Description"), QStringLiteral("SECRET-PNG-TEXT"));
    const struct {
        const char *name;
        QByteArray bytes;
        QString localId;
    } sources[] = {
        { "PNG with a text chunk", encoded(png), QStringLiteral("png") },
        { "JPEG with EXIF GPS and a comment", jpegWithExifGps(screenshotLikeImage(900, 600, 4)), QStringLiteral("jpeg") },
    };
    for (const auto &source : sources) {
        SCOPED_TRACE(source.name);
        // Proves that the marker text is readable in the source bytes. Without this, an encoder
        // that dropped or compressed the text would let the checks on the thumbnails pass for
        // nothing.
        ASSERT_TRUE(source.bytes.contains("SECRET"));
        // The two sources have different local ids, so they become two rows instead of the second
        // updating the first.
        ASSERT_EQ(ingest(input(source.bytes, source.localId)), Outcome::inserted);
    }
    const auto all = rows();
    ASSERT_EQ(all.size(), 2u);
    for (const Screenshot &row : all) {
        for (const QString &path : { *row.thumbnailPath, *row.hiThumbPath }) {
            const QByteArray thumbnail = readFile(path);
            // An empty array contains no marker either, so an empty thumbnail would otherwise pass
            // the checks below.
            ASSERT_FALSE(thumbnail.isEmpty());
            EXPECT_FALSE(thumbnail.contains("SECRET")) << path.toStdString();
            EXPECT_FALSE(thumbnail.contains(QByteArray("Exif\0\0", 6))) << path.toStdString();
        }
    }
}

// ---- data loss ----

TEST_F(FileStoreSafetyTest, AStepThatFailsAfterTheRowCommittedKeepsTheRowAndItsFiles)
{
    // The failure comes once the row is stored. Treating it as a failed ingest and removing the
    // files would leave a row that points at nothing, so the outcome is still inserted.
    m_store->throwAfterUpsert = true;

    EXPECT_EQ(ingest(input(pngBytes(400, 300))), Outcome::inserted);

    const auto all = rows();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(QFile::exists(*all.front().originalPath));
    EXPECT_TRUE(QFile::exists(*all.front().thumbnailPath));
}

TEST_F(FileStoreSafetyTest, ARowThatNeverCommittedTakesItsFilesAlong)
{
    // The opposite case: here no row exists to refer to the files, so an original left in place
    // would be an orphan.
    m_store->failUpsertWith = 1;
    EXPECT_EQ(ingest(input(pngBytes(400, 300))), Outcome::failed);
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(visibleFiles(originals()).isEmpty());
}

// ---- crash between an in-place update's commit and its renames ----

TEST_F(FileStoreSafetyTest, AnUpdateInterruptedAfterItsCommitIsCompletedAtTheNextOpen)
{
    // Gives the database and the files their shared identity. The test further down that deletes
    // the identity shows the difference: there the next open sets files aside instead of settling
    // the update.
    openedBefore();
    const QByteArray before = pngBytes(400, 300, 1);
    const QByteArray after = pngBytes(500, 200, 2);
    ASSERT_EQ(ingest(input(before, QStringLiteral("doc"))), Outcome::inserted);
    const Screenshot row = rows().front();

    Gate killed;
    m_store->holdAfterReplace = killed.future();
    // start returns a task without waiting for it. The update then runs while events are
    // processed, until it stops at the closed gate.
    auto interrupted = start(input(after, QStringLiteral("doc")));
    ASSERT_TRUE(processEventsUntil([&] { return storedDigest() == Sha256::hash(after); }));
    // The process dies here: the row holds the new content, the visible files the old one.
    EXPECT_EQ(readFile(*row.originalPath), before);

    // A second store on the same folders plays the next launch, while the first update stays
    // suspended at its gate like a process that is gone.
    ManualClock clock(QDateTime::currentDateTimeUtc());
    auto relaunched = makeFileStore();
    const FileStore::Tidying tidying = test::wait(relaunched->tidyAfterOpen(m_store->sharedDatabase(), clock));

    // The first count is for updates completed; the undone update in the next test shows up in the
    // second.
    EXPECT_EQ(tidying, (FileStore::Tidying { 1, 0, 0 }));
    EXPECT_EQ(readFile(*row.originalPath), after);
    // The two images differ in size, 400x300 before and 500x200 after, so the size alone tells
    // which content the thumbnail was made from.
    EXPECT_EQ(QImage(*row.thumbnailPath).size(), QSize(500, 200));
    EXPECT_TRUE(hiddenFiles(originals()).isEmpty());
    EXPECT_TRUE(hiddenFiles(thumbs()).isEmpty());

    // The suspended update still has to finish before the fixture goes away, so the gate is opened
    // and the task awaited. Its outcome does not matter here, since the checks are already done.
    killed.open();
    test::wait(interrupted);
}

TEST_F(FileStoreSafetyTest, AnUpdateInterruptedBeforeItsCommitIsUndoneAtTheNextOpen)
{
    openedBefore();
    const QByteArray before = pngBytes(400, 300, 1);
    ASSERT_EQ(ingest(input(before, QStringLiteral("doc"))), Outcome::inserted);
    const Screenshot row = rows().front();

    Gate killed;
    // Held ahead of the commit, the row still has its old digest, so polling storedDigest would
    // not show how far the update got. The journal's appearance in the originals folder is the
    // signal instead.
    m_store->holdBeforeReplace = killed.future();
    auto interrupted = start(input(pngBytes(500, 200, 2), QStringLiteral("doc")));
    ASSERT_TRUE(processEventsUntil([&] {
        const QStringList hidden = hiddenFiles(originals());
        return std::any_of(hidden.begin(), hidden.end(),
            [](const QString &name) { return FileStore::isJournalName(name); });
    })); // the staged files and their journal are on disk, the commit not yet made

    ManualClock clock(QDateTime::currentDateTimeUtc());
    auto relaunched = makeFileStore();
    const FileStore::Tidying tidying = test::wait(relaunched->tidyAfterOpen(m_store->sharedDatabase(), clock));

    EXPECT_EQ(tidying, (FileStore::Tidying { 0, 1, 0 }));
    EXPECT_EQ(storedDigest(), row.sha256);
    EXPECT_EQ(readFile(*row.originalPath), before);
    EXPECT_TRUE(hiddenFiles(originals()).isEmpty());
    EXPECT_TRUE(hiddenFiles(thumbs()).isEmpty());

    // Has to be set before the gate opens; otherwise the resumed update would go on to commit
    // content whose staged files the tidying has already removed.
    m_store->failReplaceWith = 10; // the dead process never commits
    killed.open();
    EXPECT_EQ(test::wait(interrupted), Outcome::failed);
}

TEST_F(FileStoreSafetyTest, AgainstADatabaseWithoutTheFilesIdentityAnUndoneUpdateIsSetAsideNotDropped)
{
    openedBefore();
    const QByteArray before = pngBytes(400, 300, 1);
    ASSERT_EQ(ingest(input(before, QStringLiteral("doc"))), Outcome::inserted);
    const Screenshot row = rows().front();

    Gate killed;
    m_store->holdBeforeReplace = killed.future();
    auto interrupted = start(input(pngBytes(500, 200, 2), QStringLiteral("doc")));
    ASSERT_TRUE(processEventsUntil([&] {
        const QStringList hidden = hiddenFiles(originals());
        return std::any_of(hidden.begin(), hidden.end(),
            [](const QString &name) { return FileStore::isJournalName(name); });
    }));
    // Taken while the update is held, so the list has the journal and the staged files of both
    // folders. It is the reference for the count and the names checked after tidying.
    const QStringList staged = hiddenFiles(originals()) + hiddenFiles(thumbs());
    // The process dies here, and the database is then replaced by one that never held the row.
    execute(QStringLiteral("DELETE FROM \"library_file_identity\""));
    // Both the identity and the row go. With the row alone missing, the files would look like
    // plain leftovers; without the identity, the missing row says nothing about whether they are
    // still wanted.
    execute(QStringLiteral("DELETE FROM \"screenshot\""));

    ManualClock clock(QDateTime::currentDateTimeUtc());
    auto relaunched = makeFileStore();
    const FileStore::Tidying tidying = test::wait(relaunched->tidyAfterOpen(m_store->sharedDatabase(), clock));

    EXPECT_EQ(tidying.rolledBack, 0);
    EXPECT_EQ(tidying.swept, 0);
    // The original, its two thumbnails, the journal and every staged file, all kept.
    EXPECT_EQ(tidying.setAside, 3 + staged.size());
    EXPECT_EQ(tidying.notSetAside, 0);
    const QString aside = tidying.setAsideFolder;
    // The folder set aside has the same two subfolders, and files keep their names, so they can be
    // matched to where they came from. The staged names come from both folders, hence the check in
    // either place below.
    EXPECT_EQ(readFile(aside + QStringLiteral("/originals/") + QFileInfo(*row.originalPath).fileName()), before);
    for (const QString &name : staged)
        EXPECT_TRUE(QFile::exists(aside + QStringLiteral("/originals/") + name)
            || QFile::exists(aside + QStringLiteral("/thumbs/") + name))
            << name.toStdString();
    EXPECT_TRUE(visibleFiles(originals()).isEmpty());
    EXPECT_TRUE(hiddenFiles(originals()).isEmpty());
    EXPECT_TRUE(visibleFiles(thumbs()).isEmpty());

    // As in the test before, the failure is set first and the gate opened second, so the resumed
    // update cannot bring the deleted row's content back.
    m_store->failReplaceWith = 10; // the dead process never commits
    killed.open();
    EXPECT_EQ(test::wait(interrupted), Outcome::failed);
}

// ---- leftovers ----

TEST_F(FileStoreSafetyTest, TheSweepAtOpenRemovesOnlyOldUnreferencedFilesOfTheTwoFolders)
{
    openedBefore();
    ASSERT_EQ(ingest(input(pngBytes(400, 300))), Outcome::inserted);
    const Screenshot row = rows().front();
    // The clock runs three hours ahead of real time, so even files written just now count as three
    // hours old by it. "old" is two hours before that clock and "recent" ten minutes, which places
    // them on either side of the sweep's age limit.
    ManualClock clock(QDateTime::currentDateTimeUtc().addSecs(3 * 3600));
    const QDateTime old = clock.now().addSecs(-2 * 3600);
    const QDateTime recent = clock.now().addSecs(-10 * 60);

    const QString outside = m_library.path() + QStringLiteral("/Documents");
    QDir().mkpath(outside);
    writeFile(outside + QStringLiteral("/letter.jpg"), "the user's");
    // Made old on purpose, so that its age cannot be what saves it when the sweep meets the link
    // to it.
    setModified(outside + QStringLiteral("/letter.jpg"), old);
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/letter.jpg"), thumbs() + QStringLiteral("/link.jpg")));
    QDir().mkpath(originals() + QStringLiteral("/folder"));
    writeFile(originals() + QStringLiteral("/folder/inside.png"), "kept");

    const QString orphanOriginal = originals() + QStringLiteral("/Tessaly_20250101_000000_X.png");
    const QString orphanTemporary = thumbs() + QStringLiteral("/.A.jpg.tmp-1");
    const QString inFlight = thumbs() + QStringLiteral("/Tessaly_20250101_000000_Y.jpg");
    // No row holds this path; it is derived from the row's original. It is made old below, so it
    // has to be kept for its relation to the row and not for its age.
    const QString editVariant = AppFileLocations::backgroundEditPath(*row.originalPath);
    for (const QString &file : { orphanOriginal, orphanTemporary, inFlight, editVariant })
        writeFile(file, "bytes");
    for (const QString &file : { orphanOriginal, orphanTemporary, editVariant, *row.originalPath, *row.thumbnailPath, *row.hiThumbPath })
        setModified(file, old);
    // The one difference from the orphans is the age: a file this young may belong to an ingest
    // whose row is not stored yet.
    setModified(inFlight, recent);

    const FileStore::Tidying tidying = test::wait(m_fileStore->tidyAfterOpen(m_store->sharedDatabase(), clock));

    // The two are the orphaned original and the orphaned temporary file. The link, the subfolder
    // with its file and the edit variant must not be counted.
    EXPECT_EQ(tidying.swept, 2);
    EXPECT_FALSE(QFile::exists(orphanOriginal));
    EXPECT_FALSE(QFile::exists(orphanTemporary));
    for (const QString &kept : { inFlight, editVariant, *row.originalPath, *row.thumbnailPath, *row.hiThumbPath,
             outside + QStringLiteral("/letter.jpg"), originals() + QStringLiteral("/folder/inside.png") })
        EXPECT_TRUE(QFile::exists(kept)) << kept.toStdString();
    EXPECT_TRUE(QFileInfo(thumbs() + QStringLiteral("/link.jpg")).isSymLink());
}

// ---- links in place of the folders ----

TEST_F(FileStoreSafetyTest, AFolderThatIsALinkIsRefusedAndNothingIsDoneThroughIt)
{
    const QString documents = m_library.path() + QStringLiteral("/Documents");
    QDir().mkpath(documents);
    ::chmod(QFile::encodeName(documents).constData(), 0755);
    const QString letter = documents + QStringLiteral("/letter.jpg");
    writeFile(letter, "the user's");
    const QString linked = m_library.path() + QStringLiteral("/linked");
    QDir().mkpath(linked);
    ASSERT_TRUE(QFile::link(documents, linked + QStringLiteral("/thumbs")));

    // Has to exist before the store is made, as the refusal is logged by the constructor.
    FileStoreLogCapture log;
    m_fileStore = std::make_unique<FileStore>(
        linked + QStringLiteral("/thumbs"), linked + QStringLiteral("/originals"), m_freeSpace);
    EXPECT_EQ(log.texts().filter(QStringLiteral("createDirectory thumbs failed")).size(), 1);
    // Tightening the folder's mode through the link would have turned 0755 into 0700.
    EXPECT_EQ(modeOf(documents), 0755);

    EXPECT_EQ(ingest(input(pngBytes(300, 200))), Outcome::failed);
    EXPECT_TRUE(rows().empty());

    // The path runs through the linked folder to the user's letter, so a deletion that followed it
    // would remove a file outside the library.
    Screenshot pointing(QUuid::createUuid());
    pointing.thumbnailPath = linked + QStringLiteral("/thumbs/letter.jpg");
    m_fileStore->deleteFiles(pointing);
    // The cast comes before the shift because 1 << 40 does not fit a 32-bit int.
    EXPECT_EQ(FileStore::evictOldThumbnails(linked + QStringLiteral("/thumbs"), int64_t(1) << 40, 0, *m_freeSpace), 0);
    // Ten days ahead makes the letter far older than the files swept in the test above, so its age
    // would not protect it.
    ManualClock clock(QDateTime::currentDateTimeUtc().addDays(10));
    test::wait(m_fileStore->tidyAfterOpen(m_store->sharedDatabase(), clock));

    EXPECT_EQ(readFile(letter), QByteArray("the user's"));
    // Hidden files are listed too, so a staged or temporary file written through the link would
    // raise the count above one.
    EXPECT_EQ(QDir(documents).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// ---- a full disk ----

// Files may grow to `bytes` while it lives; a larger write fails as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        // A write past the limit raises SIGXFSZ, which by default ends the process. Ignored, it
        // lets the write fail with EFBIG instead. It is set before the limit is lowered, so there
        // is no moment in which a write could kill the test run.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        // Lowers the soft limit and leaves the hard one, since an unprivileged process cannot
        // raise a hard limit again and the destructor has to restore the old value.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse order: the limit is lifted while the signal is still ignored. The limit
    // holds for the whole process, so keep the object's scope to the writes under test.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_previous {};
    void (*m_handler)(int) = nullptr;
};

TEST_F(FileStoreSafetyTest, AFailedWriteNeverPutsAFileInPlaceAndNamesItsCause)
{
    // The limit reports EFBIG, where a disk that is really full gives ENOSPC. What matters is that
    // the system's own reason reaches the log.
    const QString cause = QString::fromLocal8Bit(std::strerror(EFBIG));
    const QString hiThumb = thumbs() + QStringLiteral("/Z-hi.jpg");
    const QString thumbnail = thumbs() + QStringLiteral("/Z.jpg");
    const QByteArray data = encoded(screenshotLikeImage(800, 600), "jpeg");
    const std::optional<ImageSource> source = ImageSource::fromData(pngBytes(800, 600));
    FileStoreLogCapture log;
    // Starts as true, so the false expected below can come only from the call.
    bool thumbnailWritten = true;
    {
        // 256 bytes is less than either picture needs, so the writes start and then break off. The
        // image data is prepared before this, and the checks come after the scope, when output to
        // a file works again.
        FileSizeLimit limit(256);
        test::wait(FileStore::completeHiThumb(data, hiThumb, QUuid::createUuid(), *m_store, false));
        thumbnailWritten = FileStore::writeThumbnail(source, thumbnail);
    }

    EXPECT_FALSE(thumbnailWritten);
    EXPECT_FALSE(QFile::exists(hiThumb));
    EXPECT_FALSE(QFile::exists(thumbnail));
    // The part written before the limit struck must be cleaned up too, not just kept from its
    // final name.
    EXPECT_TRUE(hiddenFiles(thumbs()).isEmpty());
    const QStringList hiThumbLines = log.texts().filter(QStringLiteral("HiThumb: write failed for Z-hi.jpg"));
    ASSERT_EQ(hiThumbLines.size(), 1);
    EXPECT_TRUE(hiThumbLines.front().contains(cause)) << hiThumbLines.front().toStdString();
    EXPECT_FALSE(hiThumbLines.front().contains(QStringLiteral("Unknown error")));
    const QStringList thumbnailLines = log.texts().filter(QStringLiteral("Thumbnail: finalize failed for Z.jpg"));
    ASSERT_EQ(thumbnailLines.size(), 1);
    EXPECT_TRUE(thumbnailLines.front().contains(cause)) << thumbnailLines.front().toStdString();
    // With no file in place, the row must not be given its path.
    EXPECT_TRUE(log.texts().filter(QStringLiteral("HiThumb: DB patch")).isEmpty());
}

// ---- concurrency and lifetime ----

TEST_F(FileStoreSafetyTest, EveryWaiterWaitsForAllBackgroundWorkPendingWhenItCalled)
{
    Gate gate;
    m_fileStore->trackBackgroundWork(awaitGate(gate.future()));
    // Both waiters start while the same work is pending. A wait that took the pending list for
    // itself would let the second finish at once.
    auto first = m_fileStore->waitForBackgroundWork();
    auto second = m_fileStore->waitForBackgroundWork();
    // Gives a waiter that would return too early the turns it needs to show it, before both are
    // checked as not ready.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(first.isReady());
    EXPECT_FALSE(second.isReady());

    gate.open();
    EXPECT_TRUE(processEventsUntil([&] { return first.isReady() && second.isReady(); }));
}

TEST_F(FileStoreSafetyTest, OverlappingInPlaceUpdatesOfOneScreenshotEndWithTheRowAndFilesAgreeing)
{
    ASSERT_EQ(ingest(input(pngBytes(400, 300, 1), QStringLiteral("doc"))), Outcome::inserted);
    const Screenshot row = rows().front();
    const QByteArray older = pngBytes(500, 200, 2);
    const QByteArray newer = pngBytes(300, 300, 3);

    // The older update commits and is held before its renames; the newer one comes meanwhile.
    Gate held;
    m_store->holdAfterReplace = held.future();
    auto first = start(input(older, QStringLiteral("doc")));
    ASSERT_TRUE(processEventsUntil([&] { return storedDigest() == Sha256::hash(older); }));
    auto second = start(input(newer, QStringLiteral("doc")));
    // Up to 50 turns of at most 5 ms give the newer update time to overtake the held one if
    // nothing stops it. Whether it waits or finishes is left open here; the end state is what
    // counts.
    for (int i = 0; i < 50 && !second.isReady(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    held.open();
    EXPECT_EQ(test::wait(first), Outcome::inserted);
    EXPECT_EQ(test::wait(second), Outcome::inserted);

    EXPECT_EQ(storedDigest(), Sha256::hash(newer));
    // Were the older update's renames to land after the newer one's, the row would hold the
    // 300x300 image and the file the 500x200 one.
    EXPECT_EQ(Sha256::hash(readFile(*row.originalPath)), storedDigest());
    EXPECT_EQ(QImage(*row.thumbnailPath).size(), QSize(300, 300));
}

TEST_F(FileStoreSafetyTest, AStoreThatGoesDuringAnIngestIsNeverCalledAgain)
{
    Gate held;
    m_store->holdAfterUpsert = held.future();
    auto ingesting = start(input(pngBytes(400, 300)));
    ASSERT_TRUE(processEventsUntil([&] { return rows().size() == 1; }));

    // The row is stored but the ingest is still suspended in the hold, so whatever it would do
    // with the store next falls after the store's end.
    m_store->endLifetime();
    held.open();
    EXPECT_EQ(test::wait(ingesting), Outcome::inserted);
    // Background work started by the ingest could call the store as well, so it has to finish
    // before the counter is read.
    test::wait(m_fileStore->waitForBackgroundWork());

    EXPECT_EQ(m_store->callsAfterLifetime, 0);
    EXPECT_TRUE(QFile::exists(*rows().front().originalPath));
}

} // namespace
} // namespace tessaly

/*
 * Follows a fetched cloud record through its preparation for the local database: validation of
 * name, type and fields, comparison with the local row, and the staging of its image files under
 * hidden names. Most tests build a record with screenshotRecord(), alter it, run it through the
 * probe on the engine's executor, and compare the resulting item and the files on disk with a
 * table. An item owns staged files, so a test that gets one with files hands it back to discard()
 * and can then expect empty folders. The remaining tests call the hi-thumb encoder and the field
 * readers directly, without a policy. The thumbnail and original folders are shared by the cases,
 * which is why they are cleared between them.
 */
#include "tests/Sync/SyncEngineHarness.h"
#include "tests/Sync/SyncNodePictures.h"
#include "tests/support/RecordedLogLines.h"

#include "Core/PathComponent.h"
#include "Drawing/Stroke.h"
#include "Persistence/AppFileLocations.h"

#include <QDirIterator>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

namespace tessaly {
namespace test {
// Kept apart from the tags of other test files, so that the probe can be specialized here with
// just the functions these tests need.
struct PrepareTag;
}

template<>
struct SyncEngineTestProbe<test::PrepareTag> {
    static std::optional<SyncEngine::PreparedUpsertItem> prepare(
        SyncEngine &e, CloudRecord record, SyncEngine::PersistencePolicy policy, bool fullRecord = true)
    {
        // The record and policy are copied into the task, so a test may go on changing its own
        // record after the call.
        auto preparing = e.executor().run(
            [&e, record, policy, fullRecord] { return e.prepareUpsertItem(record, false, policy, fullRecord); });
        return test::wait(preparing);
    }
    static std::optional<QString> unreadableReason(const CloudRecord &record)
    {
        return SyncEngine::unreadableReason(record);
    }
    static void discard(const std::vector<SyncEngine::PreparedUpsertItem> &items)
    {
        // Removes what preparation staged but no merge adopted; without it the files would remain
        // in the folders and disturb the next case.
        SyncEngine::discardStagedFiles(items);
    }
};

namespace {

using Probe = SyncEngineTestProbe<test::PrepareTag>;
using Policy = SyncEngine::PersistencePolicy;
using Item = SyncEngine::PreparedUpsertItem;

// The one accepted spelling of a screenshot id: upper case, hyphenated, without braces. File names
// are built from it directly.
const QString kName = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
const QDateTime kCreated = QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
// 32 bytes, the length of a SHA-256 digest, but not the digest of any picture used here:
// preparation is expected to accept it without comparing it with the file.
const QByteArray kSha(32, '\x5a');

// Every file below `root`, recursively, hidden ones included.
QSet<QString> filesBelow(const QString &root)
{
    // A set, so that two snapshots can be subtracted to find the files that a step has added.
    QSet<QString> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(it.next());
    return files;
}

// Builds a chunk by the PNG layout: big-endian length, type, data, CRC. The length counts the data
// alone while the CRC also covers the type, so an empty IEND comes to 12 bytes with a length of 0.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    const QByteArray typed = QByteArray(type) + data;
    // The CRC-32 of the PNG standard, computed bit by bit: it starts with all bits set and is
    // inverted at the end. Were it wrong, a reader could reject the header for its checksum and
    // the claimed size would not be tested.
    uint32_t crc = 0xffffffffu;
    for (const char byte : typed) {
        // The cast to unsigned keeps a byte of 0x80 or above from being sign-extended into the
        // upper bits of the CRC.
        crc ^= uint8_t(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    QByteArray chunk(4, '\0');
    qToBigEndian<uint32_t>(uint32_t(data.size()), chunk.data());
    chunk += typed;
    QByteArray tail(4, '\0');
    qToBigEndian<uint32_t>(crc, tail.data());
    return chunk + tail;
}

// A PNG whose header claims 100000 x 100000 pixels: decoding it would take 40 GB.
QByteArray decompressionBomb()
{
    // The IHDR data is 13 bytes: width at 0, height at 4, bit depth at 8, colour type at 9. The
    // last three, for compression, filter and interlace, stay 0, their standard values.
    QByteArray header(13, '\0');
    qToBigEndian<uint32_t>(100000, header.data());
    qToBigEndian<uint32_t>(100000, header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 6; // RGBA
    // The signature is given its length of 8 explicitly. The 64 zero bytes in IDAT are mere filler
    // and no valid compressed stream, so the file stays tiny while its header claims 10 billion
    // pixels.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", QByteArray(64, '\0'))
        + pngChunk("IEND", {});
}

QString penStrokesJSON()
{
    // One pen stroke is enough to make a record count as annotated. Its id is random, so two calls
    // do not return the same text.
    const Stroke pen(QUuid::createUuid(), { StrokePoint { 1, 2, 1 }, StrokePoint { 3, 4, 1 } }, CodableColor {}, 4,
        Stroke::Tool::pen);
    return QString::fromUtf8(encodeStrokesJSON({ pen }).value());
}

// An asset known by its path alone. The path may be empty or lead nowhere, which the tables use
// for downloads that brought no file.
CloudAsset asset(const QString &path)
{
    return CloudAsset { path, {}, -1 };
}

// A record as another machine writes it, with the five scalars.
CloudRecord screenshotRecord(const QString &name = kName, const QString &type = CloudConfig::recordType())
{
    // Name and type are parameters so that the naming table can vary them; the zone stays the
    // same.
    CloudRecord r(type, CloudRecordID { name, CloudConfig::screenshotsZoneID() });
    r.setValue(QStringLiteral("source"), QStringLiteral("iphone"));
    r.setValue(QStringLiteral("sha256"), kSha);
    // Dates travel as milliseconds since the epoch in a type of their own; a bare integer in this
    // field counts as mistyped.
    r.setValue(QStringLiteral("createdAt"), CloudDate { kCreated.toMSecsSinceEpoch() });
    // The size of original.png. The numbers must be integers of this kind: a double or a text in
    // the same field makes the record unreadable.
    r.setValue(QStringLiteral("width"), int64_t(1600));
    r.setValue(QStringLiteral("height"), int64_t(1000));
    return r;
}

// The counterpart of a default Policy {}, under which the tests below expect no original to be
// kept.
Policy keepingPolicy()
{
    Policy policy;
    policy.initialSyncDownCompleted = true; // no cutoff: every original is kept
    return policy;
}

class PrepareUpsert : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Also cleared before the test, since the folders come from AppFileLocations rather than
        // from this fixture and may hold files of an earlier run.
        clearFileFolders();
        // The thumbnail and the original differ in size, so a hi-thumb tells which one it came from.
        thumbFile = writeImage(QStringLiteral("thumb.jpg"), QSize(400, 250), "JPEG");
        originalFile = writeImage(QStringLiteral("original.png"), QSize(1600, 1000), "PNG");
        notAnImage = writeBytes(QStringLiteral("note.jpg"), "this is no image at all");
        bomb = writeBytes(QStringLiteral("bomb.png"), decompressionBomb());
    }
    void TearDown() override { clearFileFolders(); }

    static void clearFileFolders()
    {
        QDir(AppFileLocations::thumbsDirectory()).removeRecursively();
        QDir(AppFileLocations::originalsDirectory()).removeRecursively();
    }
    QString writeImage(const QString &name, QSize size, const char *format)
    {
        // A single flat colour will do, because most tests tell pictures apart by their pixel
        // size.
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = harness.dir.path() + QLatin1Char('/') + name;
        // The format argument decides the encoding, not the suffix of the name.
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    QString writeBytes(const QString &name, const QByteArray &bytes)
    {
        // The name may contain a subfolder, as in "out/hi.jpg", but that folder must exist
        // already. An existing file is emptied and rewritten, and it is closed when the function
        // returns.
        const QString path = harness.dir.path() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // The record through the embedded container: saved, then fetched as the engine gets it,
    // with its assets as the container's own files.
    CloudRecord throughContainer(const CloudRecord &r)
    {
        CloudDatabase &database = harness.service->privateDatabase();
        // The zone has to exist before a record can be saved into it.
        EXPECT_TRUE(test::wait(database.saveZone(CloudConfig::screenshotsZoneID())).ok());
        CloudModifyRequest request;
        request.recordsToSave.push_back(r);
        const auto saved = test::wait(database.modifyRecords(request));
        EXPECT_TRUE(saved.ok()) << (saved.ok() ? std::string() : saved.error().message.toStdString());
        auto fetched = test::wait(database.fetchRecord(r.recordID()));
        EXPECT_TRUE(fetched.ok());
        // If the fetch failed, the expectation above has already recorded it; returning the input
        // lets the test go on instead of reading a value that is not there.
        return fetched.ok() ? fetched.value() : r;
    }

    static QString finalThumb() { return AppFileLocations::thumbsDirectory() + QLatin1Char('/') + kName + ".jpg"; }
    static QString finalHi() { return AppFileLocations::thumbsDirectory() + QLatin1Char('/') + kName + "-hi.jpg"; }
    static QString finalOriginal()
    {
        return AppFileLocations::originalsDirectory() + QLatin1Char('/') + kName + ".png";
    }
    static bool foldersEmpty()
    {
        // Hidden files count here, and they must: staged files begin with a dot, and a plain
        // listing would overlook the very leftovers this looks for.
        return filesBelow(AppFileLocations::thumbsDirectory()).isEmpty()
            && filesBelow(AppFileLocations::originalsDirectory()).isEmpty();
    }

    test::SyncEngineHarness harness;
    QString thumbFile;
    QString originalFile;
    QString notAnImage;
    QString bomb;
};

// Which files a fetched record brings, and where they wait until the merge adopts them. The
// hi-thumb is made after the merge when the row holds its source itself ("later"); only a
// source that the row will not keep is rendered now.
TEST_F(PrepareUpsert, FilesOfAFetchedRecordTable)
{
    // The three outcomes for the hi-thumb: none is planned, it is left until after the merge, or
    // it is rendered during preparation and staged with the rest.
    enum class Hi { none, later, fromOriginal };
    struct Case {
        const char *name;
        std::function<void(CloudRecord &)> change;
        // Chooses between keepingPolicy() and a default policy, and so whether the original should
        // be staged.
        bool keeps;
        bool thumb;
        bool original;
        Hi hi;
    };
    // Local copies, because a lambda cannot capture a member by value without capturing the
    // fixture itself.
    const QString thumb = thumbFile;
    const QString original = originalFile;
    const auto withAssets = [thumb, original](CloudRecord &r) {
        r.setValue(QStringLiteral("thumbnail"), asset(thumb));
        r.setValue(QStringLiteral("original"), asset(original));
    };
    // Builds on withAssets, so an annotated case differs from the plain one in nothing but its
    // annotations.
    const auto withAnnotations = [withAssets](const QString &json) {
        return [withAssets, json](CloudRecord &r) {
            withAssets(r);
            r.setValue(QStringLiteral("annotationsJSON"), json);
        };
    };
    // withAssets runs first and sets the good thumbnail, which is then overwritten; in the other
    // order the special path would be lost.
    const auto withThumbnail = [withAssets](const QString &path) {
        return [withAssets, path](CloudRecord &r) {
            withAssets(r);
            r.setValue(QStringLiteral("thumbnail"), asset(path));
        };
    };
    // An annotated record whose original is dropped is the case that forces rendering now, since
    // the annotated picture cannot be made once the download is gone. The plain record with a
    // dropped original can wait, as its thumbnail stays with the row. A thumbnail without an
    // original asset plans no hi-thumb, and neither does an original whose thumbnail file is
    // missing.
    const Case cases[] = {
        { "plain, original kept", withAssets, true, true, true, Hi::later },
        { "plain, original not kept", withAssets, false, true, false, Hi::later },
        { "annotated, original kept", withAnnotations(penStrokesJSON()), true, true, true, Hi::later },
        { "annotated, original not kept", withAnnotations(penStrokesJSON()), false, true, false, Hi::fromOriginal },
        { "empty strokes list is not annotated", withAnnotations(QStringLiteral("[]")), true, true, true, Hi::later },
        { "malformed annotations count as annotated", withAnnotations(QStringLiteral("{not json")), true, true, true,
            Hi::later },
        { "no original asset", [thumb](CloudRecord &r) { r.setValue(QStringLiteral("thumbnail"), asset(thumb)); },
            true, true, false, Hi::none },
        { "no thumbnail asset: hi-thumb from the original",
            [original](CloudRecord &r) { r.setValue(QStringLiteral("original"), asset(original)); }, false, false,
            false, Hi::fromOriginal },
        // Copied like any thumbnail; the hi-thumb made from it later fails and the row keeps none.
        { "thumbnail that is no image", withThumbnail(notAnImage), true, true, true, Hi::later },
        { "thumbnail that is a decompression bomb", withThumbnail(bomb), true, true, true, Hi::later },
        { "thumbnail file missing", withThumbnail(QStringLiteral("/nonexistent/thumb.jpg")), true, false, true,
            Hi::none },
        { "assets without a file",
            [](CloudRecord &r) {
                // The field is present and of the right kind but has no file behind it, so the
                // item is still prepared, just without pictures.
                r.setValue(QStringLiteral("thumbnail"), asset(QString()));
                r.setValue(QStringLiteral("original"), asset(QString()));
            },
            true, false, false, Hi::none },
        { "original of the wrong kind",
            [thumb](CloudRecord &r) {
                // A text where an asset belongs is treated like a missing original; it is not used
                // as a path.
                r.setValue(QStringLiteral("thumbnail"), asset(thumb));
                r.setValue(QStringLiteral("original"), QStringLiteral("original.png"));
            },
            true, true, false, Hi::none },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearFileFolders();
        CloudRecord r = screenshotRecord();
        c.change(r);
        const std::optional<Item> item = Probe::prepare(*harness.engine, r, c.keeps ? keepingPolicy() : Policy {});
        ASSERT_TRUE(item);

        // The item already names the final path although the file is still staged under another
        // name, so the path becomes true when the merge adopts the file.
        EXPECT_EQ(item->newShot.thumbnailPath, c.thumb ? std::optional(finalThumb()) : std::nullopt);
        EXPECT_EQ(item->newShot.originalPath, c.original ? std::optional(finalOriginal()) : std::nullopt);
        EXPECT_EQ(item->originalFilename, c.original ? std::optional(kName + ".png") : std::nullopt);
        const bool hasHi = c.hi == Hi::fromOriginal;
        // The two are exclusive: a hi-thumb left for later has neither a path nor a file name in
        // the item yet.
        EXPECT_EQ(item->hiThumbLater, c.hi == Hi::later);
        EXPECT_EQ(item->newShot.hiThumbPath, hasHi ? std::optional(finalHi()) : std::nullopt);
        EXPECT_EQ(item->hiFilename, hasHi ? std::optional(kName + "-hi.jpg") : std::nullopt);

        // Nothing lands on the final names; each download waits, hidden, beside its final name.
        EXPECT_FALSE(QFileInfo::exists(finalThumb()));
        EXPECT_FALSE(QFileInfo::exists(finalOriginal()));
        EXPECT_FALSE(QFileInfo::exists(finalHi()));
        QSet<QString> finals;
        for (const Item::StagedFile &file : item->stagedFiles) {
            finals.insert(file.finalPath);
            EXPECT_TRUE(QFileInfo(file.stagingPath).isFile()) << qPrintable(file.stagingPath);
            // Staged in the folder of its final name, so taking that name later does not move the
            // file to another folder.
            EXPECT_EQ(QFileInfo(file.stagingPath).path(), QFileInfo(file.finalPath).path());
            EXPECT_TRUE(QFileInfo(file.stagingPath).fileName().startsWith(QLatin1Char('.')));
            if (file.finalPath == finalHi()) {
                // 1600 x 1000 scaled to a longest side of 800 gives 800 x 500. Made from the 400 x
                // 250 thumbnail it could not have this size, as small pictures are not enlarged.
                EXPECT_EQ(QImageReader(file.stagingPath).size(), QSize(800, 500));
            }
        }
        QSet<QString> expected;
        if (c.thumb)
            expected.insert(finalThumb());
        if (c.original)
            expected.insert(finalOriginal());
        if (hasHi)
            expected.insert(finalHi());
        // Comparing whole sets also catches a staged file that nobody expected, such as an
        // original that the policy refused.
        EXPECT_EQ(finals, expected);

        // Discarding must leave nothing behind, hidden files included, or downloads that were not
        // merged would pile up.
        Probe::discard({ *item });
        EXPECT_TRUE(foldersEmpty());
    }
}

// A record as the embedded container serves it: its assets are the container's files. (The
// container refuses a field of the wrong kind, so such a field is tried on a record handed in
// directly, below.)
TEST_F(PrepareUpsert, ARecordFromTheContainerBringsItsAssetsAndItsRemoteFields)
{
    CloudRecord r = screenshotRecord();
    r.setValue(QStringLiteral("thumbnail"), asset(thumbFile));
    r.setValue(QStringLiteral("original"), asset(originalFile));
    r.setValue(QStringLiteral("editedAt"), CloudDate { kCreated.addDays(1).toMSecsSinceEpoch() });
    // Broken on purpose, so that one record covers both the failed decoding and the untouched
    // passing on of the remote text.
    r.setValue(QStringLiteral("annotationsJSON"), QStringLiteral("{not json"));
    r.setValue(QStringLiteral("aiSummary"), QStringLiteral("A receipt."));
    r.setValue(QStringLiteral("aiSummaryRevision"), int64_t(7));
    r.setValue(QStringLiteral("generatedName"), QStringLiteral("Receipt"));
    // A negative revision has to come through unchanged, neither clamped nor taken for a missing
    // one.
    r.setValue(QStringLiteral("generatedNameRevision"), int64_t(-42));
    const CloudRecord fetched = throughContainer(r);
    const std::optional<CloudAsset> served = fetched.valueAs<CloudAsset>(QStringLiteral("thumbnail"));
    ASSERT_TRUE(served);
    // Proves that the container serves its own copy; otherwise the later check that the served
    // file still exists would say nothing about the container.
    ASSERT_NE(served->filePath, thumbFile);

    test::RecordedLogLines log;
    const qsizetype mark = log.mark();
    const std::optional<Item> item = Probe::prepare(*harness.engine, fetched, keepingPolicy());
    ASSERT_TRUE(item);
    // The log line must name the record, as the item itself is still delivered and the failure
    // would otherwise go unnoticed.
    EXPECT_TRUE(log.containsSince(mark, QStringLiteral("decodeAnnotations: JSON decode failed for ") + kName));

    EXPECT_EQ(item->name, kName);
    EXPECT_EQ(item->newShot.id(), QUuid::fromString(kName));
    EXPECT_EQ(item->sha256, kSha);
    EXPECT_EQ(item->remoteEditedAt, kCreated.addDays(1));
    // Unreadable: the row is covered, and the merge still gets the remote text as it came.
    EXPECT_EQ(item->remoteAnnotationsJSON, QStringLiteral("{not json"));
    EXPECT_TRUE(item->newShot.annotationsUnreadable);
    EXPECT_FALSE(item->newShot.annotations);
    EXPECT_EQ(item->remoteAISummary, QStringLiteral("A receipt."));
    EXPECT_EQ(item->remoteAISummaryRevision, 7);
    EXPECT_EQ(item->remoteGeneratedName, QStringLiteral("Receipt"));
    EXPECT_EQ(item->remoteGeneratedNameRevision, -42);
    EXPECT_TRUE(item->recordHasOriginalAsset);
    EXPECT_TRUE(item->newShot.originalConfirmedOnServer);
    EXPECT_FALSE(item->recordIsShared);
    // The row carries the same encoded system fields as the item. Decoding them must return the
    // record's id and change tag.
    EXPECT_EQ(item->newShot.ckSystemFields, item->systemFields);
    const std::optional<CloudRecord> system = CloudRecord::decodeSystemFields(item->systemFields);
    ASSERT_TRUE(system);
    EXPECT_EQ(system->recordID(), fetched.recordID());
    EXPECT_EQ(system->recordChangeTag(), fetched.recordChangeTag());
    EXPECT_EQ(item->newShot.thumbnailPath, finalThumb());
    EXPECT_EQ(item->newShot.originalPath, finalOriginal());
    // Annotated (unreadably): its hi-thumb comes from the kept original, after the merge.
    EXPECT_EQ(item->newShot.hiThumbPath, std::nullopt);
    EXPECT_TRUE(item->hiThumbLater);
    // The thumbnail and the original; the hi-thumb is not among them because it is made after the
    // merge.
    EXPECT_EQ(item->stagedFiles.size(), 2u);
    // The container's files are read, never moved.
    EXPECT_TRUE(QFileInfo::exists(served->filePath));
    Probe::discard({ *item });

    // A revision of the wrong kind reads as 0; the text beside it still comes.
    r.setValue(QStringLiteral("aiSummaryRevision"), QStringLiteral("7"));
    // Uses the local record instead of the fetched one, since the container would refuse the
    // mistyped revision.
    const std::optional<Item> garbled = Probe::prepare(*harness.engine, r, keepingPolicy());
    ASSERT_TRUE(garbled);
    EXPECT_EQ(garbled->remoteAISummaryRevision, 0);
    EXPECT_EQ(garbled->remoteAISummary, QStringLiteral("A receipt."));
    Probe::discard({ *garbled });
}

TEST_F(PrepareUpsert, ARecordOfTheNewestFirstQueryGetsItsThumbnailOnly)
{
    CloudRecord r = screenshotRecord();
    r.setValue(QStringLiteral("thumbnail"), asset(thumbFile));
    // The last argument says that the record was not fetched with all its fields. A missing
    // original then proves nothing about the server, so the row is still marked as confirmed.
    const std::optional<Item> item = Probe::prepare(*harness.engine, r, Policy {}, false);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->newShot.thumbnailPath, finalThumb());
    EXPECT_FALSE(item->originalFilename);
    EXPECT_FALSE(item->hiFilename);
    EXPECT_FALSE(item->recordHasOriginalAsset);
    EXPECT_TRUE(item->newShot.originalConfirmedOnServer);
    EXPECT_EQ(item->stagedFiles.size(), 1u);
    Probe::discard({ *item });

    // Fetched with all its fields, the same record without an original is not confirmed.
    const std::optional<Item> full = Probe::prepare(*harness.engine, r, Policy {}, true);
    // The record and policy are the same as before; the flag alone turns the missing original into
    // evidence that the server has none.
    ASSERT_TRUE(full);
    EXPECT_FALSE(full->newShot.originalConfirmedOnServer);
    Probe::discard({ *full });
}

// The local row's state decides what a refetch costs.
TEST_F(PrepareUpsert, LocalRowStatesTable)
{
    // Real files with sizes of their own, since whether the local hi-thumb exists on disk is one
    // of the things that decide if the local pictures are reused.
    const QString localThumb = writeImage(QStringLiteral("local.jpg"), QSize(40, 25), "JPEG");
    const QString localHi = writeImage(QStringLiteral("local-hi.jpg"), QSize(80, 50), "JPEG");
    const QString missingHi = QStringLiteral("/nowhere/hi.jpg");
    const QDateTime edited = kCreated.addDays(2);
    // Where the item's picture paths should point: nowhere, at the files the row already has, or
    // at a newly prepared one.
    enum class Path { none, local, fresh };
    struct Case {
        const char *name;
        std::optional<QDateTime> localEdit;
        std::optional<QDateTime> remoteEdit;
        QByteArray localSha;
        QString localHiPath;
        Path thumb;
        Path hi;
        bool original;
    };
    // A local edit newer than the record's, or one where the record has none, stops any file work.
    // With equal edit times and the same hash the local pictures are reused. A different hash, a
    // newer remote edit or a missing hi-thumb file makes both pictures fresh, the last even though
    // the local thumbnail still exists.
    const Case cases[] = {
        { "local edit newer", edited, edited.addSecs(-1), kSha, localHi, Path::none, Path::none, false },
        { "local edit, record never edited", edited, std::nullopt, kSha, localHi, Path::none, Path::none, false },
        { "unchanged record", std::nullopt, std::nullopt, kSha, localHi, Path::local, Path::local, true },
        { "unchanged edit", edited, edited, kSha, localHi, Path::local, Path::local, true },
        { "hi-thumb file missing", std::nullopt, std::nullopt, kSha, missingHi, Path::fresh, Path::fresh, true },
        { "another image", std::nullopt, std::nullopt, QByteArray(32, '\x01'), localHi, Path::fresh, Path::fresh,
            true },
        { "remote edit newer", edited.addSecs(-1), edited, kSha, localHi, Path::fresh, Path::fresh, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearFileFolders();
        CloudRecord r = screenshotRecord();
        r.setValue(QStringLiteral("thumbnail"), asset(thumbFile));
        r.setValue(QStringLiteral("original"), asset(originalFile));
        if (c.remoteEdit)
            r.setValue(QStringLiteral("editedAt"), CloudDate { c.remoteEdit->toMSecsSinceEpoch() });
        // No cutoff and no local original in the row, so the policy itself would keep the original
        // in every case; where it is absent, the newer local edit is the reason.
        Policy policy = keepingPolicy();
        Policy::Row row;
        row.localEditedAt = c.localEdit;
        row.sha256 = c.localSha;
        row.thumbnailPath = localThumb;
        row.hiThumbPath = c.localHiPath;
        policy.rows.insert(kName, row);

        const std::optional<Item> item = Probe::prepare(*harness.engine, r, policy);
        ASSERT_TRUE(item);
        // Turns the symbolic expectation into a path. The hi-thumb is handled separately, because
        // a fresh one has no path yet.
        const auto expected = [](Path which, const QString &local, const QString &fresh) -> std::optional<QString> {
            if (which == Path::none)
                return std::nullopt;
            return which == Path::local ? local : fresh;
        };
        // A fresh hi-thumb is made after the merge.
        const std::optional<QString> hi = c.hi == Path::local ? std::optional(c.localHiPath) : std::nullopt;
        EXPECT_EQ(item->newShot.thumbnailPath, expected(c.thumb, localThumb, finalThumb()));
        EXPECT_EQ(item->newShot.hiThumbPath, hi);
        EXPECT_EQ(item->hiThumbLater, c.hi == Path::fresh);
        EXPECT_EQ(item->hiFilename, hi ? std::optional(AppFileLocations::fileName(*hi)) : std::nullopt);
        EXPECT_EQ(item->originalFilename, c.original ? std::optional(kName + ".png") : std::nullopt);
        if (c.thumb == Path::none) {
            // Not even the original is staged, although the policy would keep it: a record that
            // loses to the local edit costs no copying.
            EXPECT_TRUE(item->stagedFiles.empty());
        }
        if (c.thumb == Path::local) {
            // Reused pictures are referred to where they are and not copied.
            EXPECT_EQ(item->stagedFiles.size(), 1u); // the kept original only
        }
        Probe::discard({ *item });
        EXPECT_TRUE(foldersEmpty());
    }
}

// Records from outside name files only through a screenshot id in its one stored form.
TEST_F(PrepareUpsert, RecordsNotNamedByAScreenshotIdAreSkippedAndWriteNothing)
{
    // Variants of the valid id, such as lower case, braces or no hyphens, are refused along with
    // path-like names: they may parse as the same UUID but would lead to other file names. The
    // last row has a valid name, so its type alone must cause the refusal.
    const struct {
        QString name;
        QString type;
        bool prepared;
    } cases[] = {
        { kName, CloudConfig::recordType(), true },
        { QStringLiteral("../x"), CloudConfig::recordType(), false },
        { QStringLiteral("x/../../y"), CloudConfig::recordType(), false },
        { QStringLiteral("../../../../../../../../tmp/escape"), CloudConfig::recordType(), false },
        { kName.toLower(), CloudConfig::recordType(), false },
        { QLatin1Char('{') + kName + QLatin1Char('}'), CloudConfig::recordType(), false },
        { QString(kName).remove(QLatin1Char('-')), CloudConfig::recordType(), false },
        { QStringLiteral("not-a-uuid"), CloudConfig::recordType(), false },
        { QString(), CloudConfig::recordType(), false },
        { kName, QStringLiteral("cloud.share"), false },
    };
    const QString home = QDir::homePath();
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.name + QLatin1Char(' ') + c.type));
        clearFileFolders();
        CloudRecord r = screenshotRecord(c.name, c.type);
        // Every record brings usable files, so a case that writes nothing was stopped by its name
        // or type and not by a lack of assets.
        r.setValue(QStringLiteral("thumbnail"), asset(thumbFile));
        r.setValue(QStringLiteral("original"), asset(originalFile));

        test::RecordedLogLines log;
        const qsizetype mark = log.mark();
        // Below HOME everything is this test's; the shared temporary folder is only looked at
        // for what the escaping name would have made there (other tests write there at once).
        const auto escaped = [] {
            // Looks for the name both plain and with a leading dot, since a staged file would
            // carry the dot.
            return QDir(QDir::tempPath())
                .entryList({ QStringLiteral("escape*"), QStringLiteral(".escape*") }, QDir::AllEntries | QDir::Hidden)
                .size();
        };
        // Taken after the folders were cleared and just before the call, so the difference
        // afterwards is what preparation wrote.
        const QSet<QString> before = filesBelow(home);
        const qsizetype escapedBefore = escaped();
        const std::optional<Item> item = Probe::prepare(*harness.engine, r, keepingPolicy());
        const QSet<QString> added = filesBelow(home) - before;
        EXPECT_EQ(escaped(), escapedBefore);

        ASSERT_EQ(item.has_value(), c.prepared);
        if (!c.prepared) {
            EXPECT_TRUE(added.isEmpty()) << qPrintable(QStringList(added.values()).join(u' '));
            // The record is dropped without an item, so the log line is the one trace that it was
            // seen.
            EXPECT_TRUE(log.containsSince(mark, QStringLiteral("prepareUpsertItem: skipped record")));
            continue;
        }
        // The valid record must add files, or the empty differences of the other cases would prove
        // nothing.
        EXPECT_FALSE(added.isEmpty());
        for (const QString &file : added) {
            EXPECT_TRUE(isInsideFolder(file, AppFileLocations::thumbsDirectory())
                || isInsideFolder(file, AppFileLocations::originalsDirectory()))
                << qPrintable(file);
        }
        Probe::discard({ *item });
    }
}

TEST_F(PrepareUpsert, MissingOrMistypedScalarsGiveNoItemAndTouchNoFile)
{
    // One required field is broken per case. The bytes "iphone" spell the same text as the good
    // value, which shows that the kind of a field is checked and not just its content.
    const std::pair<const char *, std::function<void(CloudRecord &)>> cases[] = {
        { "no width", [](CloudRecord &r) { r.setNil(QStringLiteral("width")); } },
        { "sha256 as text", [](CloudRecord &r) { r.setValue(QStringLiteral("sha256"), QStringLiteral("5a5a")); } },
        { "createdAt as a number", [](CloudRecord &r) { r.setValue(QStringLiteral("createdAt"), int64_t(1)); } },
        { "source as bytes", [](CloudRecord &r) { r.setValue(QStringLiteral("source"), QByteArray("iphone")); } },
    };
    for (const auto &[name, change] : cases) {
        SCOPED_TRACE(name);
        CloudRecord r = screenshotRecord();
        r.setValue(QStringLiteral("thumbnail"), asset(thumbFile));
        r.setValue(QStringLiteral("original"), asset(originalFile));
        // Applied last, so that the assets are already in place and could be copied if the scalars
        // were not checked.
        change(r);
        EXPECT_FALSE(Probe::prepare(*harness.engine, r, keepingPolicy()));
        // A refused record returns no item and so nothing that could be handed to discard(); files
        // left here would have no owner.
        EXPECT_TRUE(foldersEmpty());
    }
}

TEST_F(PrepareUpsert, ASharedRecordSaysSo)
{
    CloudRecord r = screenshotRecord();
    // The share reference alone marks the record as shared; its fields are those of any other
    // record.
    r.setShareReference(CloudRecordID { QStringLiteral("share-1"), CloudConfig::screenshotsZoneID() });
    const std::optional<Item> item = Probe::prepare(*harness.engine, r, Policy {});
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->recordIsShared);
    // The record has no assets, so there is nothing to stage and no discard is needed.
    EXPECT_TRUE(item->stagedFiles.empty());
}

// The hi-thumb: at most 800 px, JPEG, written whole or not at all.
TEST_F(PrepareUpsert, HiThumbTable)
{
    QByteArray head;
    {
        QFile f(originalFile);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        // The PNG signature takes 8 bytes and the IHDR chunk 25, so 60 bytes contain a complete
        // header and too little data: the size can be read, the picture cannot.
        head = f.read(60);
    }
    // An empty size means that no thumbnail may be made. Otherwise the longer side is limited to
    // 800 and the ratio kept: 900 x 2000 is scaled by 0.4 to 360 x 800, and 2400 x 1350 by a third
    // to 800 x 450. The row that writes thumb.jpg replaces the file from SetUp, which this test
    // does not use.
    const struct {
        const char *name;
        QString source;
        std::optional<QSize> size;
    } cases[] = {
        { "wide original", originalFile, QSize(800, 500) },
        { "tall original", writeImage(QStringLiteral("tall.png"), QSize(900, 2000), "PNG"), QSize(360, 800) },
        // A JPEG below twice the limit is decoded whole, a larger one at a reduced scale: both
        // come out at the limit.
        { "thumbnail-sized JPEG", writeImage(QStringLiteral("thumb.jpg"), QSize(1200, 675), "JPEG"), QSize(800, 450) },
        { "large JPEG", writeImage(QStringLiteral("large.jpg"), QSize(2400, 1350), "JPEG"), QSize(800, 450) },
        { "small image keeps its size", writeImage(QStringLiteral("small.png"), QSize(300, 200), "PNG"),
            QSize(300, 200) },
        { "decompression bomb", bomb, std::nullopt },
        { "no image", notAnImage, std::nullopt },
        { "empty file", writeBytes(QStringLiteral("empty.png"), QByteArray()), std::nullopt },
        { "truncated image", writeBytes(QStringLiteral("cut.png"), head), std::nullopt },
        { "missing file", harness.dir.path() + QStringLiteral("/missing.png"), std::nullopt },
    };
    // writeBytes() does not create folders, so this one must exist before the loop. Keeping it
    // apart from the sources also lets the last check count its files.
    QDir().mkpath(harness.dir.path() + QStringLiteral("/out"));
    const QString destination = harness.dir.path() + QStringLiteral("/out/hi.jpg");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // What was there before is replaced only by a complete thumbnail.
        writeBytes(QStringLiteral("out/hi.jpg"), "previous");
        // The return value must agree with what is on disk, which the two branches below check.
        EXPECT_EQ(SyncEngine::makeHiThumb(c.source, destination), c.size.has_value());
        if (c.size) {
            QImageReader reader(destination);
            // The format is read from the content, so a PNG source must really have been converted
            // and not copied under a .jpg name.
            EXPECT_EQ(reader.format(), QByteArray("jpeg"));
            EXPECT_EQ(reader.size(), *c.size);
            EXPECT_EQ(QFile::permissions(destination) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                QFileDevice::Permissions())
                << "a screenshot's picture is readable by its owner only";
        } else {
            QFile previous(destination);
            ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
            // After a failure the earlier content must be intact, so the destination cannot have
            // been opened for writing before the new picture was ready.
            EXPECT_EQ(previous.readAll(), QByteArray("previous"));
        }
        // One file, hidden ones included: neither success nor failure leaves a temporary file
        // beside the destination.
        EXPECT_EQ(QDir(harness.dir.path() + QStringLiteral("/out")).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

// The hi-thumb of an annotated record is made from its original with the annotations burnt in,
// as the sender's thumbnail is: a redaction leaves no trace of what it covers in the file, and
// annotations that do not read leave no hi-thumb at all.
TEST_F(PrepareUpsert, AnAnnotatedRecordsHiThumbHasItsRedactionBurntIn)
{
    const QString textured = harness.dir.path() + QStringLiteral("/textured.png");
    // A textured picture, because in a flat one the area under the redaction would look uniform
    // with or without it.
    ASSERT_TRUE(test::texturedPicture(3).save(textured, "PNG"));
    const QRectF band = test::texturedBand;
    // Drawn from one corner of the band to the opposite one in opaque black with the solid style,
    // so it should cover the whole band.
    const Stroke redaction(QUuid::createUuid(),
        { { band.left(), band.top(), 1 }, { band.right(), band.bottom(), 1 } }, CodableColor { 0, 0, 0, 1 },
        4, Stroke::Tool::redact, std::nullopt, Stroke::RedactStyle::solid);
    const struct {
        const char *name;
        QString annotations;
        bool hiThumb;
    } cases[] = {
        { "a redaction", QString::fromUtf8(encodeStrokesJSON({ redaction }).value()), true },
        { "annotations that do not read", QStringLiteral("[{\"tool\":"), false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clearFileFolders();
        CloudRecord r = screenshotRecord();
        r.setValue(QStringLiteral("width"), int64_t(640));
        r.setValue(QStringLiteral("height"), int64_t(400));
        // A usable thumbnail is there in both cases. With unreadable annotations the engine must
        // not fall back on it or on the bare original, since either could show what should be
        // hidden.
        r.setValue(QStringLiteral("thumbnail"), asset(thumbFile));
        r.setValue(QStringLiteral("original"), asset(textured));
        r.setValue(QStringLiteral("annotationsJSON"), c.annotations);
        // The original is not kept: the hi-thumb is made now, from the download.
        const std::optional<Item> item = Probe::prepare(*harness.engine, r, Policy {});
        ASSERT_TRUE(item);
        ASSERT_EQ(item->hiFilename.has_value(), c.hiThumb);
        for (const Item::StagedFile &file : item->stagedFiles) {
            // The staged thumbnail is skipped, as it is copied from the record as it came. In the
            // hi-thumb the band must have lost its texture: a spread at or above the threshold
            // would mean that the picture shows through.
            if (file.finalPath == finalHi())
                EXPECT_LT(test::bandSpread(file.stagingPath), test::redactedSpread);
        }
        Probe::discard({ *item });
    }
}

// Hi-thumbs made one after another on one thread, of pictures of one size: each shows its own
// picture, and one of a file cut short shows nothing of the picture before it.
TEST_F(PrepareUpsert, HiThumbsMadeInTurnShowOnlyTheirOwnPicture)
{
    // The same size for all pictures, so that a buffer reused from one to the next would fit and
    // could carry old pixels over.
    const auto picture = [&](const QString &name, Qt::GlobalColor colour, const char *format) {
        QImage image(QSize(1200, 675), QImage::Format_RGB32);
        image.fill(colour);
        const QString path = harness.dir.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(image.save(path, format));
        return path;
    };
    const auto colourAt = [](const QByteArray &jpeg, QPoint at) { return QImage::fromData(jpeg).pixelColor(at); };
    // JPEG is lossy, so colours are compared with a tolerance of less than 24 per channel, far
    // below the distance of 255 between pure red, green and blue.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24
            && std::abs(a.blue() - b.blue()) < 24;
    };
    // Both formats are tried, as their decoders need not treat a file that ends too early alike.
    for (const char *format : { "JPEG", "PNG" }) {
        SCOPED_TRACE(format);
        const QString suffix = QLatin1Char('.') + QLatin1String(format);
        const QString red = picture(QStringLiteral("red") + suffix, Qt::red, format);
        const QString blue = picture(QStringLiteral("blue") + suffix, Qt::blue, format);
        QFile whole(picture(QStringLiteral("green") + suffix, Qt::green, format));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray greenBytes = whole.readAll();
        // Half of the file keeps the header and some picture data but lacks the end, so a lenient
        // decoder may return a picture with its lower part unfilled.
        const QString cut = writeBytes(QStringLiteral("cut-green") + suffix, greenBytes.left(greenBytes.size() / 2));
        const std::optional<QByteArray> first = SyncEngine::encodeHiThumb(red);
        const std::optional<QByteArray> second = SyncEngine::encodeHiThumb(blue);
        ASSERT_TRUE(first && second);
        // The result is 800 x 450, so the point lies 10 rows above the bottom edge, among the last
        // rows to be filled.
        EXPECT_TRUE(near(colourAt(*first, { 400, 440 }), Qt::red));
        EXPECT_TRUE(near(colourAt(*second, { 400, 440 }), Qt::blue));
        // Red is made once more so that it directly precedes the cut file; pixels left over from
        // before would then be red and stand out from green.
        ASSERT_TRUE(SyncEngine::encodeHiThumb(red));
        // Cut short: no hi-thumb, or one without a trace of the red picture made just before.
        if (const std::optional<QByteArray> third = SyncEngine::encodeHiThumb(cut)) {
            // Either outcome is accepted for the cut file. If there is a picture, a grid with
            // steps of 25 px looks for red anywhere in it, not just in the lower part.
            const QImage shown = QImage::fromData(*third);
            for (int y = 0; y < shown.height(); y += 25)
                for (int x = 0; x < shown.width(); x += 25)
                    ASSERT_FALSE(near(shown.pixelColor(x, y), Qt::red)) << x << "," << y;
        }
    }
}

// Why a fetched record cannot be read: the required-field table, walked in its order.
TEST(FetchedRecordReading, RequiredFieldTable)
{
    // The first member is both the expected reason and the name of the case; a null pointer stands
    // for a readable record, for which no reason is returned.
    const std::pair<const char *, std::function<void(CloudRecord &)>> rows[] = {
        { nullptr, [](CloudRecord &) {} },
        { "missing source", [](CloudRecord &r) { r.setNil(QStringLiteral("source")); } },
        { "mistyped source", [](CloudRecord &r) { r.setValue(QStringLiteral("source"), int64_t(3)); } },
        { "missing sha256",
            [](CloudRecord &r) {
                r.setNil(QStringLiteral("sha256"));
                // Two faults in one record: the missing hash must be reported and not the mistyped
                // width, because the hash comes first in the order of the checks.
                r.setValue(QStringLiteral("width"), QStringLiteral("12"));
            } },
        { "mistyped createdAt",
            [](CloudRecord &r) { r.setValue(QStringLiteral("createdAt"), QStringLiteral("2024-01-01")); } },
        { "mistyped width", [](CloudRecord &r) { r.setValue(QStringLiteral("width"), 1.5); } },
        { "missing height", [](CloudRecord &r) { r.setNil(QStringLiteral("height")); } },
        { "mistyped height", [](CloudRecord &r) { r.setValue(QStringLiteral("height"), QByteArray("1")); } },
    };
    for (const auto &[reason, change] : rows) {
        // The trace needs a text, so the readable case, which has no reason, gets a word of its
        // own.
        SCOPED_TRACE(reason ? reason : "readable");
        CloudRecord r = screenshotRecord();
        change(r);
        EXPECT_EQ(Probe::unreadableReason(r), reason ? std::optional(QString::fromLatin1(reason)) : std::nullopt);
    }
}

// Device metadata: a bad text costs the row its metadata, never the row.
TEST(FetchedRecordReading, DeviceMetadataTable)
{
    // Make and model are required and must be texts, while unknown keys and a null optional key
    // are tolerated. Decoding and logging are separate expectations: a text that fails to decode
    // is logged, but an absent field or one holding bytes counts as no metadata and stays silent.
    const struct {
        const char *name;
        std::optional<CloudFieldValue> value;
        bool decodes;
        bool logs;
    } cases[] = {
        { "make and model only", QStringLiteral(R"({"make":"Apple","model":"iPhone15,2"})"), true, false },
        { "every key",
            QStringLiteral(
                R"({"make":"Apple","model":"Mac","software":"14.2","capturedAppName":"Safari","capturedAppBundleId":"com.apple.Safari"})"),
            true, false },
        { "a key outside the table", QStringLiteral(R"({"make":"Apple","model":"Mac","color":"red"})"), true,
            false },
        { "null optional key", QStringLiteral(R"({"make":"Apple","model":"Mac","software":null})"), true, false },
        { "no make", QStringLiteral(R"({"model":"Mac"})"), false, true },
        { "null model", QStringLiteral(R"({"make":"Apple","model":null})"), false, true },
        { "model of the wrong kind", QStringLiteral(R"({"make":"Apple","model":7})"), false, true },
        { "empty text", QString(), false, true },
        { "not JSON", QStringLiteral("{make"), false, true },
        { "absent", std::nullopt, false, false },
        { "bytes instead of text", CloudFieldValue(QByteArray("{}")), false, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CloudRecord r = screenshotRecord();
        // Without a value the field is not set at all, which is a different case from setting it
        // to an empty text.
        if (c.value)
            r.setValue(QStringLiteral("deviceMetadataJSON"), *c.value);
        test::RecordedLogLines log;
        const qsizetype mark = log.mark();
        // The scalars can be dereferenced without a check because screenshotRecord() sets the five
        // required fields and the metadata is not one of them. That a Screenshot is returned for
        // every row shows that bad metadata does not cost the row.
        const Screenshot shot = SyncEngine::screenshotFromRecord(
            r, *SyncEngine::RecordScalars::make(r), std::nullopt, std::nullopt, std::nullopt, std::nullopt, true);
        EXPECT_EQ(shot.deviceMetadata.has_value(), c.decodes);
        // Compared with the expectation in both directions, so an unwanted line for absent
        // metadata fails as much as a missing one for a bad text.
        EXPECT_EQ(log.containsSince(mark, QStringLiteral("makeScreenshot: deviceMetadata decode failed: ")), c.logs);
        if (shot.deviceMetadata) {
            EXPECT_EQ(shot.deviceMetadata->make, QStringLiteral("Apple"));
        }
    }
}

} // namespace
} // namespace tessaly

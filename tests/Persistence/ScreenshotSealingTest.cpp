#include "Persistence/ScreenshotSealing.h"

#include "Core/Uuid.h"
#include "Persistence/AppFileLocations.h"
#include "tests/Persistence/AppDatabaseTestSupport.h"
#include "tests/support/RecordedLogLines.h"
#include "tests/support/TaskWait.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tessaly {
namespace {

using namespace tessaly::test;
using Kind = ScreenshotSealing::RenderOutcome::Kind;

QByteArray pngBytes(int width, int height, int seed = 0)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40 + seed * 30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString &folder, QDir::Filters filters)
{
    return QDir(folder).entryList(filters | QDir::NoDotAndDotDot, QDir::Name);
}

Stroke penStroke()
{
    return Stroke(QUuid::createUuid(), { { 0.05, 0.1, 1 }, { 0.15, 0.12, 1 } }, CodableColor { 1, 0, 0, 1 }, 3,
        Stroke::Tool::pen);
}

// A screenshot with its original and thumbnail on disk in the library folders.
class SealingTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        QDir(AppFileLocations::backupsDirectory()).removeRecursively();
        QDir(AppFileLocations::originalsDirectory()).removeRecursively();
        QDir(AppFileLocations::thumbsDirectory()).removeRecursively();
    }

    Screenshot onDisk(int n, bool withVariant = false)
    {
        Screenshot s = sampleScreenshot(n);
        const QString name = uuidText(s.id());
        s.originalPath = AppFileLocations::originalURL(name + QStringLiteral(".png"));
        s.thumbnailPath = AppFileLocations::thumbsPathPrefix() + name + QStringLiteral(".jpg");
        writeFile(*s.originalPath, pngBytes(80, 60, 1));
        writeFile(*s.thumbnailPath, pngBytes(40, 30, 2));
        if (withVariant)
            writeFile(AppFileLocations::backgroundEditPath(*s.originalPath), pngBytes(80, 60, 3));
        return s;
    }

    // The retired folder of a screenshot, with one file in it.
    static QString retire(const QUuid &id)
    {
        const QString folder = AppFileLocations::restoreStagingDirectory(id);
        writeFile(folder + QStringLiteral("/original.png"), "unsealed");
        return folder;
    }
};

TEST_F(SealingTest, OnlyAScreenshotSharedInEitherDirectionNeedsASeal)
{
    struct Case {
        bool isShared;
        bool sharedOut;
        bool needsSeal;
    };
    for (const Case &c : { Case { false, false, false }, Case { true, false, true }, Case { false, true, true },
             Case { true, true, true } }) {
        SCOPED_TRACE(testing::Message() << "isShared " << c.isShared << ", sharedOut " << c.sharedOut);
        Screenshot s = sampleScreenshot();
        s.isShared = c.isShared;
        s.sharedOut = c.sharedOut;
        EXPECT_EQ(ScreenshotSealing::needsSeal(s), c.needsSeal);
    }
}

TEST_F(SealingTest, RenderingNeedsTheFilesAndNothingToBurnInIsANoop)
{
    Screenshot missing = sampleScreenshot();
    EXPECT_EQ(ScreenshotSealing::renderSeal(missing, {}).kind, Kind::noop); // files need not exist
    EXPECT_EQ(ScreenshotSealing::renderSeal(missing, { penStroke() }).kind, Kind::failed); // no path
    missing.originalPath = AppFileLocations::originalURL(QStringLiteral("nowhere.png"));
    EXPECT_EQ(ScreenshotSealing::renderSeal(missing, { penStroke() }).kind, Kind::failed);
    Screenshot noThumbnail = onDisk(2);
    ASSERT_TRUE(QFile::remove(*noThumbnail.thumbnailPath));
    EXPECT_EQ(ScreenshotSealing::renderSeal(noThumbnail, { penStroke() }).kind, Kind::failed);
    EXPECT_FALSE(QFileInfo::exists(AppFileLocations::backupDirectory(noThumbnail.id())));
}

// The backups a seal proposes: the unsealed bytes of each file that has none yet, as
// "editedBase.png" (the background-edited variant) and "original.png", and none at all for a
// participant's copy of someone else's share.
TEST_F(SealingTest, ASealBacksUpEachFileOnceAndAParticipantsCopyNever)
{
    const Screenshot own = onDisk(1, true);
    const QString variant = AppFileLocations::backgroundEditPath(*own.originalPath);
    const QByteArray original = fileBytes(*own.originalPath);
    const QByteArray edited = fileBytes(variant);
    const auto first = ScreenshotSealing::renderSeal(own, { penStroke() });
    ASSERT_EQ(first.kind, Kind::rendered);
    ASSERT_EQ(first.seal->candidates.size(), 2u);
    EXPECT_EQ(first.seal->newBackups.size(), 2u);
    ASSERT_TRUE(ScreenshotSealing::writeSeal(*first.seal));
    EXPECT_NE(fileBytes(*own.originalPath), original);
    const QString folder = AppFileLocations::backupDirectory(own.id());
    EXPECT_EQ(entries(folder, QDir::Files),
        (QStringList { QStringLiteral("editedBase.png"), QStringLiteral("original.png") }));
    EXPECT_EQ(fileBytes(folder + QStringLiteral("/original.png")), original);
    EXPECT_EQ(fileBytes(folder + QStringLiteral("/editedBase.png")), edited);

    const auto second = ScreenshotSealing::renderSeal(own, { penStroke() });
    ASSERT_EQ(second.kind, Kind::rendered);
    EXPECT_TRUE(second.seal->newBackups.empty());

    Screenshot participant = onDisk(2);
    participant.isShared = true;
    const auto shared = ScreenshotSealing::renderSeal(participant, { penStroke() });
    ASSERT_EQ(shared.kind, Kind::rendered);
    EXPECT_TRUE(shared.seal->newBackups.empty());
    ASSERT_TRUE(ScreenshotSealing::writeSeal(*shared.seal));
    EXPECT_FALSE(QFileInfo::exists(AppFileLocations::backupDirectory(participant.id())));
}

// The hi thumb is sealed with the rest, so no picture of the screenshot is left showing what the
// strokes cover once they leave the row; one that does not read is left out, not a reason to
// refuse.
TEST_F(SealingTest, TheHiThumbIsSealedWithTheOtherFiles)
{
    Screenshot s = onDisk(1);
    s.hiThumbPath = AppFileLocations::thumbsPathPrefix() + uuidText(s.id()) + QStringLiteral("-hi.jpg");
    writeFile(*s.hiThumbPath, pngBytes(40, 30, 5));
    const Stroke redaction(QUuid::createUuid(), { { 0, 0, 1 }, { 0.5, 0.5, 1 } }, CodableColor { 0, 0, 0, 1 },
        3, Stroke::Tool::redact, std::nullopt, Stroke::RedactStyle::solid);
    const auto rendered = ScreenshotSealing::renderSeal(s, { redaction });
    ASSERT_EQ(rendered.kind, Kind::rendered);
    EXPECT_EQ(rendered.seal->hiThumbPath, s.hiThumbPath);
    ASSERT_TRUE(ScreenshotSealing::writeSeal(*rendered.seal));
    const QImage sealed(*s.hiThumbPath);
    ASSERT_FALSE(sealed.isNull());
    EXPECT_EQ(qGray(sealed.pixel(5, 5)), 0) << "the redaction is burnt into the hi thumb";
    EXPECT_GT(qGray(sealed.pixel(35, 25)), 60);

    writeFile(*s.hiThumbPath, "not a picture");
    const auto withoutHiThumb = ScreenshotSealing::renderSeal(s, { penStroke() });
    ASSERT_EQ(withoutHiThumb.kind, Kind::rendered);
    EXPECT_EQ(withoutHiThumb.seal->hiThumbPath, std::nullopt);
}

// The seal writes every file to a temporary first and renames only when all were written: a
// failure halfway leaves the screenshot's files, its backups and its folders as they were.
TEST_F(SealingTest, ASealWriteThatFailsHalfwayReplacesNoFile)
{
    const Screenshot s = onDisk(1);
    const QByteArray original = fileBytes(*s.originalPath);
    const QByteArray thumbnail = fileBytes(*s.thumbnailPath);
    ScreenshotSealing::RenderedSeal seal;
    seal.screenshotID = s.id();
    seal.candidates.push_back({ *s.originalPath, pngBytes(40, 30, 4) });
    seal.candidates.push_back({ AppFileLocations::originalsPathPrefix() + QStringLiteral("missing/folder/x.png"),
        pngBytes(40, 30, 4) });
    seal.thumbnailPath = *s.thumbnailPath;
    seal.thumbnailPNG = pngBytes(20, 15, 4);
    seal.newBackups.push_back({ AppFileLocations::fileName(*s.originalPath), original });

    RecordedLogLines log;
    EXPECT_FALSE(ScreenshotSealing::writeSeal(seal));
    EXPECT_TRUE(log.containsSince(0, QStringLiteral("seal write failed: ")));
    EXPECT_EQ(fileBytes(*s.originalPath), original);
    EXPECT_EQ(fileBytes(*s.thumbnailPath), thumbnail);
    EXPECT_TRUE(entries(AppFileLocations::originalsDirectory(), QDir::Hidden | QDir::Files)
                    == QStringList { AppFileLocations::fileName(*s.originalPath) });
    EXPECT_TRUE(entries(AppFileLocations::thumbsDirectory(), QDir::Hidden | QDir::Files)
                    == QStringList { AppFileLocations::fileName(*s.thumbnailPath) });
    EXPECT_FALSE(QFileInfo::exists(AppFileLocations::backupDirectory(s.id())));
}

// The sealed bytes replace the user's files: private like every library file whatever the
// umask, so that no other account reads what the seal covers (and an upload may link them).
TEST_F(SealingTest, SealedAndRestoredFilesArePrivateWhateverTheUmask)
{
    const mode_t before = ::umask(022);
    const Screenshot s = onDisk(1);
    const auto rendered = ScreenshotSealing::renderSeal(s, { penStroke() });
    ASSERT_EQ(rendered.kind, Kind::rendered);
    const bool sealed = ScreenshotSealing::writeSeal(*rendered.seal);
    const auto privateOnly = [](const QString &path) {
        return QFileInfo(path).permissions() == (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    };
    const bool sealedPrivate = privateOnly(*s.originalPath) && privateOnly(*s.thumbnailPath);
    const bool restored = ScreenshotSealing::restoreOriginal(s);
    const bool restoredPrivate = privateOnly(*s.originalPath) && privateOnly(*s.thumbnailPath);
    ::umask(before);
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(sealedPrivate);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restoredPrivate);
    EXPECT_TRUE(entries(AppFileLocations::originalsDirectory(), QDir::Hidden | QDir::Files)
                    == QStringList { AppFileLocations::fileName(*s.originalPath) });
}

TEST_F(SealingTest, ARestoreBringsBackEveryFileOrNone)
{
    const Screenshot s = onDisk(1, true);
    const QString variant = AppFileLocations::backgroundEditPath(*s.originalPath);
    const QByteArray original = fileBytes(*s.originalPath);
    const QByteArray edited = fileBytes(variant);
    const auto rendered = ScreenshotSealing::renderSeal(s, { penStroke() });
    ASSERT_EQ(rendered.kind, Kind::rendered);
    ASSERT_TRUE(ScreenshotSealing::writeSeal(*rendered.seal));

    // One backup missing: refused before any file changes.
    const QString variantBackup
        = AppFileLocations::backupDirectory(s.id()) + QStringLiteral("/editedBase.png");
    const QByteArray kept = fileBytes(variantBackup);
    ASSERT_TRUE(QFile::remove(variantBackup));
    const QByteArray sealed = fileBytes(*s.originalPath);
    EXPECT_FALSE(ScreenshotSealing::restoreOriginal(s));
    EXPECT_EQ(fileBytes(*s.originalPath), sealed);

    writeFile(variantBackup, kept);
    EXPECT_TRUE(ScreenshotSealing::restoreOriginal(s));
    EXPECT_EQ(fileBytes(*s.originalPath), original);
    EXPECT_EQ(fileBytes(variant), edited);

    // The sealed files are gone: the original's backup is written to the stored path.
    ASSERT_TRUE(QFile::remove(*s.originalPath));
    ASSERT_TRUE(QFile::remove(variant));
    EXPECT_TRUE(ScreenshotSealing::restoreOriginal(s));
    EXPECT_EQ(fileBytes(*s.originalPath), original);
    EXPECT_FALSE(QFileInfo::exists(variant));
}

// The background-edited variant is the picture the library shows, so it is the seal's first
// image (the one a share sends): the strokes on top of the background edit. A path stored before
// the library's folder moved finds both files in the current folder, each with its own backup.
TEST_F(SealingTest, TheBackgroundEditIsTheSealsFirstPictureWhereverTheOriginalWasStored)
{
    const Screenshot here = onDisk(1, true);
    Screenshot moved = onDisk(2, true);
    moved.originalPath
        = QStringLiteral("/old/library/originals/") + AppFileLocations::fileName(*moved.originalPath);
    for (const Screenshot &s : { here, moved }) {
        SCOPED_TRACE(s.originalPath->toStdString());
        const QString original = AppFileLocations::originalURL(AppFileLocations::fileName(*s.originalPath));
        const QString variant = AppFileLocations::backgroundEditPath(original);
        EXPECT_EQ(ScreenshotSealing::candidateFiles(s), (std::vector<QString> { variant, original }));
        const auto rendered = ScreenshotSealing::renderSeal(s, { penStroke() });
        ASSERT_EQ(rendered.kind, Kind::rendered);
        // The variant is drawn in another colour than the original (onDisk): the first image is it.
        const QImage primary = QImage::fromData(*rendered.seal->primaryRenderedPNG());
        EXPECT_EQ(primary.pixel(70, 50), QImage(variant).pixel(70, 50));
        EXPECT_NE(primary.pixel(70, 50), QImage(original).pixel(70, 50));
        std::vector<QString> backups;
        for (const ScreenshotSealing::Backup &backup : rendered.seal->newBackups)
            backups.push_back(backup.filename);
        EXPECT_EQ(backups,
            (std::vector<QString> { QStringLiteral("editedBase.png"), QStringLiteral("original.png") }));
        EXPECT_EQ(rendered.seal->newBackups.front().data, fileBytes(variant));
    }
}

TEST_F(SealingTest, ARetiredBackupReplacesAnEarlierOneAndRemovalTakesBoth)
{
    const QUuid id = QUuid::createUuid();
    const QString live = AppFileLocations::backupDirectory(id);
    const QString retired = AppFileLocations::restoreStagingDirectory(id);
    EXPECT_FALSE(ScreenshotSealing::retireBackup(id)); // nothing to move
    writeFile(retired + QStringLiteral("/old.png"), "old");
    writeFile(live + QStringLiteral("/new.png"), "new");

    EXPECT_TRUE(ScreenshotSealing::retireBackup(id));
    EXPECT_FALSE(QFileInfo::exists(live));
    EXPECT_EQ(entries(retired, QDir::Files), QStringList { QStringLiteral("new.png") });
    EXPECT_FALSE(ScreenshotSealing::retireBackup(id)); // the live folder is gone

    ASSERT_TRUE(QDir().mkpath(live));
    ScreenshotSealing::removeBackups(id);
    EXPECT_FALSE(QFileInfo::exists(live));
    EXPECT_FALSE(QFileInfo::exists(retired));
}

// A retired backup goes only when the server holds the original, the screenshot is shared in
// neither direction and no newer live backup stands beside it.
struct DiscardCase {
    const char *name;
    bool confirmed;
    bool isShared;
    bool sharedOut;
    bool liveBackup;
    bool discarded;
};
const DiscardCase discardCases[] = {
    { "confirmed, not shared, no live backup", true, false, false, false, true },
    { "original not yet confirmed", false, false, false, false, false },
    { "a participant's copy", true, true, false, false, false },
    { "shared out", true, false, true, false, false },
    { "a newer live backup", true, false, false, true, false },
};

TEST_F(SealingTest, TheSweepDeletesOnlyRetiredBackupsNothingNeedsAndIgnoresHostileNames)
{
    TempLibrary library;
    std::shared_ptr<AppDatabase> database = library.shared();
    std::vector<QString> retiredFolders;
    for (size_t i = 0; i < std::size(discardCases); ++i) {
        const DiscardCase &c = discardCases[i];
        Screenshot s = sampleScreenshot(int(i) + 1);
        s.originalConfirmedOnServer = c.confirmed;
        s.isShared = c.isShared;
        s.sharedOut = c.sharedOut;
        library.insert(s);
        retiredFolders.push_back(retire(s.id()));
        if (c.liveBackup)
            writeFile(AppFileLocations::backupDirectory(s.id()) + QStringLiteral("/original.png"), "newer");
        EXPECT_EQ(ScreenshotSealing::canDiscardRestoredBackup(s), c.discarded) << c.name;
    }
    // A retired folder without a row waits for the screenshot's own removal.
    const QString orphan = retire(QUuid::createUuid());

    // Names that are no retired folder of ours: a stem that is no UUID, a lower-case UUID, a
    // plain file, and a link whose row would pass, pointing at a folder outside the backups.
    const QString root = AppFileLocations::backupsDirectory();
    writeFile(root + QStringLiteral("/not-a-uuid.restored/original.png"), "x");
    Screenshot lettered(QUuid::fromString(QStringLiteral("{ABCDEF00-0000-4000-8000-0000000000AB}")));
    lettered.sha256 = QByteArray(32, 'L');
    lettered.createdAt = utc("2025-03-01 08:05:09.123");
    lettered.originalConfirmedOnServer = true;
    writeFile(root + QLatin1Char('/') + uuidText(lettered.id()).toLower()
            + QStringLiteral(".restored/original.png"),
        "x");
    writeFile(root + QLatin1Char('/') + uuidText(sampleScreenshot(21).id()) + QStringLiteral(".restored"), "file");
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("keep.png")), "outside");
    Screenshot linked = sampleScreenshot(22);
    linked.originalConfirmedOnServer = true;
    library.insert(linked);
    library.insert(lettered);
    ASSERT_TRUE(QFile::link(outside.path(), AppFileLocations::restoreStagingDirectory(linked.id())));

    wait(ScreenshotSealing::sweepRestoredBackups(database));

    for (size_t i = 0; i < std::size(discardCases); ++i) {
        SCOPED_TRACE(discardCases[i].name);
        EXPECT_EQ(QFileInfo::exists(retiredFolders[i]), !discardCases[i].discarded);
    }
    EXPECT_TRUE(QFileInfo::exists(orphan));
    // Kept: four retired folders and one live one of the cases, the orphan, the three strangers
    // and the link.
    EXPECT_EQ(entries(root, QDir::Dirs | QDir::Files | QDir::System).size(), 4 + 1 + 1 + 3 + 1);
    EXPECT_EQ(fileBytes(outside.filePath(QStringLiteral("keep.png"))), QByteArray("outside"));
    // The backups root of a fresh library: nothing to sweep.
    QDir(root).removeRecursively();
    wait(ScreenshotSealing::sweepRestoredBackups(database));
    EXPECT_FALSE(QFileInfo::exists(root));
}

TEST_F(SealingTest, TheDiscardOfListedNamesSkipsStrangersAndAFailedReadDeletesNothing)
{
    TempLibrary library;
    std::shared_ptr<AppDatabase> database = library.shared();
    Screenshot s = sampleScreenshot(1);
    s.originalConfirmedOnServer = true;
    library.insert(s);
    const QString folder = retire(s.id());

    RecordedLogLines log;
    library.write([](SqlConnection &db) { db.execute(QStringLiteral("ALTER TABLE screenshot RENAME TO gone")); });
    wait(ScreenshotSealing::discardRestoredBackups({ uuidText(s.id()) }, database));
    EXPECT_TRUE(log.containsSince(0, QStringLiteral("restored backup check failed: ")));
    EXPECT_TRUE(QFileInfo::exists(folder));

    // Names that are no UUID or have no retired folder never reach the database.
    const qsizetype mark = log.mark();
    wait(ScreenshotSealing::discardRestoredBackups(
        { QStringLiteral("../Backups"), QStringLiteral(""), uuidText(QUuid::createUuid()) }, database));
    EXPECT_FALSE(log.containsSince(mark, QStringLiteral("restored backup check failed")));

    library.write([](SqlConnection &db) { db.execute(QStringLiteral("ALTER TABLE gone RENAME TO screenshot")); });
    wait(ScreenshotSealing::discardRestoredBackups(
        { QStringLiteral("not a uuid"), uuidText(s.id()).toLower() }, database));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

} // namespace
} // namespace tessaly

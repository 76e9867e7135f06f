// The widget's snapshot in the app group's "Widget" folder: what another program reads back
// (python3's json), the write order's promise (a failed write leaves nothing), the prune, and
// the folder's privacy (links refused, 0700/0600).

#include "tests/support/FileMode.h"

#include "WidgetShared/AppGroup.h"
#include "WidgetShared/WidgetSnapshotStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// Gives each test its own temporary folder and points the app group at a path inside it. That path
// is not created here: a test either lets the store create it or first puts a link in its place.
class WidgetSnapshotStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on an invalid
        // folder.
        ASSERT_TRUE(dir.isValid());
        AppGroup::setContainerForTesting(container());
    }
    // The override outlives the fixture object, so it is cleared before the temporary folder it
    // points into is deleted.
    void TearDown() override { AppGroup::setContainerForTesting({}); }

    QString container() const { return dir.filePath(QStringLiteral("AppGroup")); }
    QString widget() const { return container() + QStringLiteral("/Widget"); }
    QString thumbs() const { return widget() + QStringLiteral("/thumbs"); }
    QStringList thumbNames() const
    {
        // Hidden and system entries are listed too; without those flags a leftover such as
        // ".hidden" would go unnoticed.
        return QDir(thumbs()).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    // n is both the file number and the day of December 2026, so it must lie within 1 to 31:
    // shot(15) is shot-15.jpg, taken on the 15th at 09:30:15.640 UTC. The id is new on each call,
    // so a test has to keep the shot it wrote in order to compare with it.
    static WidgetShotRef shot(
        int n, std::optional<Rect> salient = std::nullopt, std::optional<QString> name = {})
    {
        return { QUuid::createUuid(), QStringLiteral("shot-%1.jpg").arg(n),
            QDateTime(QDate(2026, 12, n), QTime(9, 30, 15, 640), Qt::UTC), QStringLiteral("macos"),
            salient, name };
    }
    // The counts are fixed (42 is 40 plus 2) and do not follow the number of recent shots. The
    // time carries 250 ms to show that fractions are dropped, and the closing nullopt is the
    // absent last sync.
    static WidgetSnapshot snapshotOf(std::vector<WidgetShotRef> recent)
    {
        return { QDateTime(QDate(2026, 12, 16), QTime(10, 0, 0, 250), Qt::UTC), 42,
            { { QStringLiteral("macos"), 40 }, { QStringLiteral("iphone"), 2 } }, std::move(recent), 3,
            std::nullopt };
    }
    // Each picture is a short text naming its file, not image data, so the writes here succeed
    // only while the store takes the bytes as they are.
    static WidgetSnapshotStore::Thumbnails thumbnailsOf(const std::vector<WidgetShotRef> &shots)
    {
        WidgetSnapshotStore::Thumbnails thumbnails;
        for (const WidgetShotRef &s : shots)
            thumbnails.emplace_back(s, QByteArray("picture of ") + s.thumbnailFile.toUtf8());
        return thumbnails;
    }

    QTemporaryDir dir;
};

// Cuts the milliseconds off without rounding, as the stored form does: 09:30:15.640 becomes
// 09:30:15, not 09:30:16.
QDateTime wholeSeconds(QDateTime date)
{
    date.setTime(QTime(date.time().hour(), date.time().minute(), date.time().second()));
    return date;
}

TEST_F(WidgetSnapshotStoreTest, AnotherProgramReadsWhatWasWrittenAndOptionalKeysAreLeftOut)
{
    const std::string python = QStandardPaths::findExecutable(QStringLiteral("python3")).toStdString();
    if (python.empty())
        GTEST_SKIP() << "python3 is not installed";
    // The first shot has both optional values and the second has neither, so one file shows the
    // keys present and left out.
    const std::vector<WidgetShotRef> shots { shot(15, Rect { 0.1, 0.2, 0.3, 0.4 }, QStringLiteral("Invoice")),
        shot(14) };
    ASSERT_TRUE(WidgetSnapshotStore::write(snapshotOf(shots), thumbnailsOf(shots)));

    // python3 reads the file as plain JSON and prints a digest of what it found.
    const QString script = QStringLiteral("import json,sys\n"
                                          "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                                          "r=d['recent']\n"
                                          "print(d['generatedAt'],d['totalCount'],d['sourceCounts']['macos'],"
                                          "d['pendingSync'],'lastSyncedAt' in d)\n"
                                          "print(r[0]['id'],r[0]['thumbnailFile'],r[0]['createdAt'],r[0]['"
                                          "source'],r[0]['salientRect'],r[0]['name'])\n"
                                          "print(sorted(r[1].keys()))\n");
    QProcess process;
    // With -c, the argument after the script is sys.argv[1], here the snapshot's path.
    process.start(QString::fromStdString(python),
        { QStringLiteral("-c"), script, *WidgetSnapshotStore::snapshotURL() });
    // Also false if the process could not start, so that needs no check of its own.
    ASSERT_TRUE(process.waitForFinished(60'000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Guards the indexing below. Three printed lines split into four pieces, the last one empty.
    ASSERT_GE(lines.size(), 3);
    // The 250 ms are gone from the time, and False means that the lastSyncedAt key is absent, not
    // null.
    EXPECT_EQ(lines[0], QStringLiteral("2026-12-16T10:00:00Z 42 40 3 False"));
    // The id is stored in upper case without braces, and the rectangle as two pairs, origin then
    // size.
    EXPECT_EQ(lines[1],
        shots[0].id.toString(QUuid::WithoutBraces).toUpper()
            + QStringLiteral(" shot-15.jpg 2026-12-15T09:30:15Z macos [[0.1, 0.2], [0.3, 0.4]] Invoice"));
    // Sorted in the script, so the order of keys in the file does not matter.
    EXPECT_EQ(lines[2], QStringLiteral("['createdAt', 'id', 'source', 'thumbnailFile']"));

    // Read back, it equals what was written but for the dropped fractions of a second.
    const auto read = WidgetSnapshotStore::read();
    ASSERT_TRUE(read);
    // Built from the same shots, so the random ids match those in the file.
    WidgetSnapshot expected = snapshotOf(shots);
    expected.generatedAt = wholeSeconds(expected.generatedAt);
    for (WidgetShotRef &s : expected.recent)
        s.createdAt = wholeSeconds(s.createdAt);
    EXPECT_EQ(*read, expected);
    EXPECT_EQ(read->contentFingerprint(), expected.contentFingerprint());
}

TEST_F(WidgetSnapshotStoreTest, FolderAndFilesArePrivate)
{
    const std::vector<WidgetShotRef> shots { shot(1) };
    ASSERT_TRUE(WidgetSnapshotStore::write(snapshotOf(shots), thumbnailsOf(shots)));
    // The container did not exist before the write, so its mode too comes from the code under test
    // and not from the fixture.
    EXPECT_EQ(test::modeOf(container()), 0700);
    EXPECT_EQ(test::modeOf(widget()), 0700);
    EXPECT_EQ(test::modeOf(thumbs()), 0700);
    EXPECT_EQ(test::modeOf(widget() + QStringLiteral("/snapshot.json")), 0600);
    EXPECT_EQ(test::modeOf(thumbs() + QStringLiteral("/shot-1.jpg")), 0600);
}

TEST_F(WidgetSnapshotStoreTest, FilesThatAreNoSnapshotReadAsNone)
{
    const std::vector<WidgetShotRef> shots { shot(2) };
    ASSERT_TRUE(WidgetSnapshotStore::write(snapshotOf(shots), thumbnailsOf(shots)));
    const QString file = *WidgetSnapshotStore::snapshotURL();
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // The starting point for the cases below. Each one changes a fresh copy, so a case breaks a
    // single rule and the changes do not add up.
    const QJsonObject good = QJsonDocument::fromJson(in.readAll()).object();
    in.close();

    struct Case {
        const char *name;
        std::function<void(QJsonObject &)> change;
    };
    // These cases pin how strict the reader is: a required key may not be missing, a count must be
    // a whole JSON number, a date may not carry a fraction, and an optional key may be absent but
    // not null.
    const std::vector<Case> cases {
        { "no pendingSync", [](QJsonObject &o) { o.remove(QStringLiteral("pendingSync")); } },
        { "no recent", [](QJsonObject &o) { o.remove(QStringLiteral("recent")); } },
        { "count as text",
            [](QJsonObject &o) { o.insert(QStringLiteral("totalCount"), QStringLiteral("42")); } },
        { "fractional count", [](QJsonObject &o) { o.insert(QStringLiteral("totalCount"), 4.5); } },
        { "date with a fraction",
            [](QJsonObject &o) {
                o.insert(QStringLiteral("generatedAt"), QStringLiteral("2026-12-16T10:00:00.5Z"));
            } },
        { "null last sync",
            [](QJsonObject &o) { o.insert(QStringLiteral("lastSyncedAt"), QJsonValue::Null); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject changed = good;
        c.change(changed);
        QFile out(file);
        // Overwriting in place keeps the permissions the store gave the file, so what changes is
        // its contents.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QJsonDocument(changed).toJson());
        out.close();
        EXPECT_FALSE(WidgetSnapshotStore::read());
    }
    // A link in the snapshot's place is not followed.
    QFile::remove(file);
    QFile target(dir.filePath(QStringLiteral("elsewhere.json")));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    // The target holds the good snapshot, so a refusal can only come from the link.
    target.write(QJsonDocument(good).toJson());
    target.close();
    ASSERT_TRUE(QFile::link(target.fileName(), file));
    EXPECT_FALSE(WidgetSnapshotStore::read());
}

TEST_F(WidgetSnapshotStoreTest, ASubsetWriteLeavesOnlyItsOwnThumbnails)
{
    const std::vector<WidgetShotRef> first { shot(1), shot(2), shot(3) };
    ASSERT_TRUE(WidgetSnapshotStore::write(snapshotOf(first), thumbnailsOf(first)));
    // Foreign and hidden entries go too.
    QFile foreign(thumbs() + QStringLiteral("/stray.png"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.close();
    QFile hidden(thumbs() + QStringLiteral("/.hidden"));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.close();

    // Reuses a shot of the first write, so its file is already there when the second write begins.
    // The files of shots 1 and 3 have to go along with the strays.
    const std::vector<WidgetShotRef> second { first[1] };
    ASSERT_TRUE(WidgetSnapshotStore::write(snapshotOf(second), thumbnailsOf(second)));
    EXPECT_EQ(thumbNames(), QStringList { QStringLiteral("shot-2.jpg") });

    // Nothing recent and no thumbnails: the snapshot is written and the folder emptied.
    ASSERT_TRUE(WidgetSnapshotStore::write(snapshotOf({}), {}));
    // A missing folder lists as empty as well, so this does not tell an emptied folder from a
    // removed one.
    EXPECT_TRUE(thumbNames().isEmpty());
    // Stops the test before the next line dereferences an empty result.
    ASSERT_TRUE(WidgetSnapshotStore::read());
    EXPECT_TRUE(WidgetSnapshotStore::read()->recent.empty());
}

TEST_F(WidgetSnapshotStoreTest, AFailedThumbnailWriteLeavesNeitherSnapshotNorThumbnails)
{
    const std::vector<WidgetShotRef> first { shot(1), shot(2) };
    ASSERT_TRUE(WidgetSnapshotStore::write(snapshotOf(first), thumbnailsOf(first)));

    struct Case {
        const char *name;
        QString file;
    };
    // Led by its name, the first case would land on snapshot.json itself, one level above the
    // thumbnails. The last one names a folder that is not empty, so no file can take its place.
    const std::vector<Case> cases {
        { "a slash", QStringLiteral("../snapshot.json") },
        { "parent", QStringLiteral("..") },
        { "empty", QString() },
        { "a folder in the way", QStringLiteral("taken") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The failed write of the case before removed everything, so each case begins again from a
        // complete snapshot.
        ASSERT_TRUE(WidgetSnapshotStore::write(snapshotOf(first), thumbnailsOf(first)));
        // A folder where the thumbnail should go makes its write fail.
        ASSERT_TRUE(QDir(thumbs()).mkpath(QStringLiteral("taken/inside")));
        WidgetShotRef bad = shot(9);
        bad.thumbnailFile = c.file;
        // The bad shot stands between two good ones, so a store that writes in order already has
        // shot-1.jpg in place when it fails and must take it back.
        std::vector<WidgetShotRef> shots { first[0], bad, first[1] };
        EXPECT_FALSE(WidgetSnapshotStore::write(snapshotOf(shots), thumbnailsOf(shots)));
        // This covers the earlier, valid snapshot too: a failed write does not leave the old one
        // standing.
        EXPECT_FALSE(QFile::exists(widget() + QStringLiteral("/snapshot.json")));
        EXPECT_FALSE(QFileInfo::exists(thumbs()));
        EXPECT_FALSE(WidgetSnapshotStore::read());
        // Nothing was written outside the thumbnails folder.
        EXPECT_EQ(QDir(widget()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {});
    }
    // A name with a slash gets no path at all, while the plain name below does.
    EXPECT_FALSE(WidgetSnapshotStore::thumbnailURL(
        WidgetShotRef { QUuid::createUuid(), QStringLiteral("a/b"), {}, {}, {}, {} }));
    EXPECT_TRUE(WidgetSnapshotStore::thumbnailURL(shot(1)));
}

TEST_F(WidgetSnapshotStoreTest, ALinkInPlaceOfTheWidgetFolderIsRefusedAndNeverFollowed)
{
    QTemporaryDir elsewhere;
    // The link's parent folder must exist, or the link could not be made.
    ASSERT_TRUE(QDir().mkpath(container()));
    ASSERT_TRUE(QFile::link(elsewhere.path(), widget()));
    const std::vector<WidgetShotRef> shots { shot(1) };
    EXPECT_FALSE(WidgetSnapshotStore::write(snapshotOf(shots), thumbnailsOf(shots)));
    // The refused write left nothing behind on the other side of the link.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    // The wipe removes the link itself, not what it points to.
    QFile keep(elsewhere.filePath(QStringLiteral("keep")));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    WidgetSnapshotStore::wipe();
    // Asks about the link itself; exists() would follow it and answer for its target.
    EXPECT_FALSE(QFileInfo(widget()).isSymLink());
    EXPECT_TRUE(QFile::exists(keep.fileName()));
}

TEST_F(WidgetSnapshotStoreTest, ALinkInPlaceOfTheContainerMeansNoContainer)
{
    QTemporaryDir elsewhere;
    // With the link at the container's own path, each lookup below comes back empty, and the write
    // fails instead of landing in the link's target.
    ASSERT_TRUE(QFile::link(elsewhere.path(), container()));
    EXPECT_FALSE(AppGroup::containerURL());
    EXPECT_FALSE(WidgetSnapshotStore::directoryURL());
    EXPECT_FALSE(WidgetSnapshotStore::snapshotURL());
    EXPECT_FALSE(WidgetSnapshotStore::read());
    const std::vector<WidgetShotRef> shots { shot(1) };
    EXPECT_FALSE(WidgetSnapshotStore::write(snapshotOf(shots), thumbnailsOf(shots)));
    // Has to cope with having no container; the check after it shows that nothing was created
    // through the link.
    WidgetSnapshotStore::wipe();
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

// The settings file gets a check of its own, so a wipe that removed just the widget folder would
// fail here.
TEST_F(WidgetSnapshotStoreTest, WipeRemovesTheFolderAndTheSharedSettings)
{
    const std::vector<WidgetShotRef> shots { shot(1) };
    ASSERT_TRUE(WidgetSnapshotStore::write(snapshotOf(shots), thumbnailsOf(shots)));
    QFile defaults(*AppGroup::defaultsFile());
    ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
    defaults.write("[General]\nkey=1\n");
    defaults.close();
    WidgetSnapshotStore::wipe();
    EXPECT_FALSE(QFileInfo::exists(widget()));
    EXPECT_FALSE(QFileInfo::exists(defaults.fileName()));
    // After a wipe, reading gives no snapshot at all, which differs from a snapshot without recent
    // shots.
    EXPECT_FALSE(WidgetSnapshotStore::read());
}

// Each copy differs from zero in a single field, so a changed fingerprint can be put down to that
// field.
TEST(WidgetSnapshot, TheFingerprintIgnoresOnlyTheGenerationTime)
{
    WidgetSnapshot zero = WidgetSnapshot::empty();
    // Now, against the year 1 in empty(): the two times are far apart, and yet the fingerprints
    // must agree.
    zero.generatedAt = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(zero.contentFingerprint(), WidgetSnapshot::empty().contentFingerprint());
    WidgetSnapshot counted = zero;
    counted.pendingSync = 1;
    EXPECT_NE(counted.contentFingerprint(), zero.contentFingerprint());
    WidgetSnapshot synced = zero;
    synced.lastSyncedAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_NE(synced.contentFingerprint(), zero.contentFingerprint());
    EXPECT_EQ(WidgetSnapshot::empty().generatedAt.date(), QDate(1, 1, 1));
}

} // namespace

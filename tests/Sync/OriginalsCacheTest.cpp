#include "tests/Sync/SyncEngineHarness.h"
#include "tests/support/RecordedLogLines.h"

#include "Persistence/AppFileLocations.h"
#include "Sync/SyncErrorPredicates.h"
#include "Sync/SyncMerge.h"
#include "Sync/SyncStagedFiles.h"
#include "tests/support/FileIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tessaly {
namespace test {
struct OriginalsCacheTag;
}

template<>
struct SyncEngineTestProbe<test::OriginalsCacheTag> {
    using Entry = SyncEngine::EvictionEntry;
    static std::optional<QString> copyAsset(const QString &source, const QString &destination, bool *linked = nullptr)
    {
        return SyncEngine::copyAsset(source, destination, linked);
    }
    static QStringList evict(SyncEngine &e, std::vector<SyncEngine::EvictionEntry> chunk)
    {
        auto evicting = e.executor().run([&e, chunk] { return e.evictCachedOriginals(chunk); });
        return test::wait(evicting);
    }
};

namespace {

using Probe = SyncEngineTestProbe<test::OriginalsCacheTag>;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

class OriginalsCache : public ::testing::Test {
protected:
    void SetUp() override { QDir(AppFileLocations::originalsDirectory()).removeRecursively(); }
    void TearDown() override { QDir(AppFileLocations::originalsDirectory()).removeRecursively(); }
    QString inOriginals(const QString &name) const
    {
        return AppFileLocations::originalsDirectory() + QLatin1Char('/') + name;
    }
    test::SyncEngineHarness harness;
};

// When a copy onto an existing file is skipped.
TEST_F(OriginalsCache, CopyAssetTable)
{
    const QDateTime base = QDateTime(QDate(2025, 1, 1), QTime(8, 0), Qt::UTC);
    const struct {
        const char *name;
        QByteArray existing; // empty: no destination file
        qint64 offsetMs;
        bool skipped;
    } cases[] = {
        { "no destination", {}, 0, false },
        { "same size, same time", "BBBB", 0, true },
        { "same size, half a second apart", "BBBB", 500, true },
        { "same size, half a second earlier", "BBBB", -500, true },
        { "same size, exactly a second apart", "BBBB", 1000, false },
        { "another size", "BBBBBB", 0, false },
    };
    const QString source = harness.dir.path() + QStringLiteral("/asset.bin");
    writeFile(source, "AAAA");
    // Readable by others: a file the download copies (a private one it links, see below).
    QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    setModified(source, base);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString destination = inOriginals(QStringLiteral("deep/er/X.png"));
        QFile::remove(destination);
        if (!c.existing.isEmpty()) {
            writeFile(destination, c.existing);
            setModified(destination, base.addMSecs(c.offsetMs));
        }
        // A file others may read is copied, and a skipped copy keeps a file of its own: neither
        // is another name of the source, whose flush a download could then skip.
        bool linked = true;
        EXPECT_EQ(Probe::copyAsset(source, destination, &linked), destination);
        EXPECT_EQ(readFile(destination), c.skipped ? c.existing : QByteArray("AAAA"));
        EXPECT_FALSE(linked);
    }
    // A copy keeps the source's time, so copying the same asset again is skipped.
    const QString again = inOriginals(QStringLiteral("again.png"));
    ASSERT_TRUE(Probe::copyAsset(source, again));
    writeFile(source, "CCCC"); // same size, new time
    setModified(source, base);
    EXPECT_EQ(Probe::copyAsset(source, again), again);
    EXPECT_EQ(readFile(again), QByteArray("AAAA"));
}

// A download of the container's private file on the same disk is another name of that file;
// any other is a copy. The download says which: a link to a file the back-end flushed is not
// flushed again, so a copy reported as a link would reach the row unflushed.
TEST_F(OriginalsCache, APrivateAssetOnTheSameDiskIsLinkedAndAnyOtherCopied)
{
    const auto elsewhere = test::folderOnAnotherFileSystem(harness.dir.path());
    struct Case {
        const char *what;
        QString folder;
        mode_t mode;
        bool linked;
    };
    std::vector<Case> cases {
        { "a private file", harness.dir.path(), 0600, true },
        { "a file others may read", harness.dir.path(), 0644, false },
    };
    if (elsewhere)
        cases.push_back({ "a private file on another disk", elsewhere->path(), 0600, false });
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString source = c.folder + QStringLiteral("/asset-%1.bin").arg(++n);
        ASSERT_TRUE(test::writeFile(source, "pixels", c.mode));
        const QString destination = inOriginals(QStringLiteral("X-%1.png").arg(n));
        bool linked = !c.linked;
        EXPECT_EQ(Probe::copyAsset(source, destination, &linked), destination);
        EXPECT_EQ(readFile(destination), QByteArray("pixels"));
        EXPECT_EQ(test::sameFile(source, destination), c.linked);
        EXPECT_EQ(linked, c.linked);
        EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral(".download")));
    }
    // A name already in use is replaced by the link in one step, as by a copy.
    const QString source = harness.dir.path() + QStringLiteral("/asset-over.bin");
    ASSERT_TRUE(test::writeFile(source, "new pixels", 0600));
    const QString destination = inOriginals(QStringLiteral("X-over.png"));
    ASSERT_TRUE(test::writeFile(destination, "old", 0600));
    bool linked = false;
    EXPECT_EQ(Probe::copyAsset(source, destination, &linked), destination);
    EXPECT_EQ(readFile(destination), QByteArray("new pixels"));
    EXPECT_TRUE(test::sameFile(source, destination));
    EXPECT_TRUE(linked);
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral(".download")));
}

// A staged download that is another name of the file already in place (both the container's
// asset) leaves that one name when the merge adopts it.
TEST_F(OriginalsCache, AdoptingAStagedNameOfTheFileInPlaceLeavesOneName)
{
    const QString asset = harness.dir.path() + QStringLiteral("/asset.bin");
    ASSERT_TRUE(test::writeFile(asset, "pixels"));
    const QString finalPath = inOriginals(QStringLiteral("X.png"));
    ASSERT_EQ(Probe::copyAsset(asset, finalPath), finalPath);
    const QString staging = stagingPathFor(finalPath);
    ASSERT_EQ(Probe::copyAsset(asset, staging), staging);
    ASSERT_TRUE(test::sameFile(staging, finalPath));
    // Found in place already as the very file: still another name of the source.
    bool linked = false;
    ASSERT_EQ(Probe::copyAsset(asset, finalPath, &linked), finalPath);
    EXPECT_TRUE(linked);

    runMergeFileActions({ { MergeFileAction::Kind::adoptStaged, staging, finalPath } });
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_EQ(readFile(finalPath), QByteArray("pixels"));
}

TEST_F(OriginalsCache, AFailedCopyReportsNothingAndLogsTheFileName)
{
    const QString destination = inOriginals(QStringLiteral("X.png"));
    writeFile(destination, "older");
    test::RecordedLogLines log;
    const qsizetype mark = log.mark();
    EXPECT_FALSE(Probe::copyAsset(harness.dir.path() + QStringLiteral("/missing.bin"), destination));
    EXPECT_TRUE(log.containsSince(mark, QStringLiteral("copyAsset failed → X.png: ")));
    // The copy goes beside its place first: a failed one leaves the file that was there, and no
    // half-written copy.
    EXPECT_EQ(readFile(destination), QByteArray("older"));
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral(".download")));
}

TEST_F(OriginalsCache, DirectorySizeCountsVisibleFilesDirectlyInside)
{
    const QString folder = harness.dir.path() + QStringLiteral("/measured");
    writeFile(folder + QStringLiteral("/a.png"), QByteArray(10, 'a'));
    writeFile(folder + QStringLiteral("/b.png"), QByteArray(20, 'b'));
    writeFile(folder + QStringLiteral("/.staged.incoming"), QByteArray(40, 'c'));
    writeFile(folder + QStringLiteral("/sub/c.png"), QByteArray(80, 'd'));
    EXPECT_EQ(directorySize(folder), 30);
    EXPECT_EQ(directorySize(harness.dir.path() + QStringLiteral("/none")), 0);
}

// Eviction forgets the originals first, then deletes each base file and its background edit.
TEST_F(OriginalsCache, EvictionClearsTheRowsThenRemovesTheFilesAndTheirBackgroundEdits)
{
    std::vector<Screenshot> shots = harness.makeShots(20);
    std::vector<Probe::Entry> chunk;
    for (size_t i = 0; i < shots.size(); ++i) {
        const QString name = SyncEngine::recordName(shots[i].id());
        const QString path = inOriginals(name + QStringLiteral(".png"));
        writeFile(path, "original");
        if (i % 2 == 0)
            writeFile(inOriginals(name + QStringLiteral(".bg.png")), "background edit");
        // Stored as a full path, or as the bare file name.
        shots[i].originalPath = i % 3 == 0 ? name + QStringLiteral(".png") : path;
        chunk.push_back({ name, *shots[i].originalPath });
    }
    harness.insert(std::vector<Screenshot>(shots.begin(), shots.end() - 1));
    // The last pair's row is gone: its file still goes.
    const QString keptOutside = harness.dir.path() + QStringLiteral("/elsewhere.png");
    writeFile(keptOutside, "not ours");
    chunk.push_back({ QStringLiteral("6B29FC40-CA47-1067-B31D-00DD010662DA"), keptOutside });

    const QStringList evicted = Probe::evict(*harness.engine, chunk);
    ASSERT_EQ(evicted.size(), 21);
    for (size_t i = 0; i < chunk.size(); ++i)
        EXPECT_EQ(evicted.at(qsizetype(i)), chunk[i].name);
    EXPECT_TRUE(QDir(AppFileLocations::originalsDirectory()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // A stored path outside the originals folder is never deleted.
    EXPECT_TRUE(QFileInfo::exists(keptOutside));

    auto reading = harness.database->dbWriter().read([](SqlConnection &db) {
        return db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM screenshot WHERE originalPath IS NOT NULL"));
    });
    EXPECT_EQ(test::wait(reading), 0);
}

TEST_F(OriginalsCache, AFailedEvictionWriteDeletesNothing)
{
    std::vector<Screenshot> shots = harness.makeShots(2);
    std::vector<Probe::Entry> chunk;
    for (Screenshot &shot : shots) {
        const QString name = SyncEngine::recordName(shot.id());
        shot.originalPath = inOriginals(name + QStringLiteral(".png"));
        writeFile(*shot.originalPath, "original");
        writeFile(inOriginals(name + QStringLiteral(".bg.png")), "background edit");
        chunk.push_back({ name, *shot.originalPath });
    }
    harness.insert(shots);
    auto breaking = harness.database->dbWriter().write(
        [](SqlConnection &db) { db.execute(QStringLiteral("ALTER TABLE screenshot RENAME TO screenshot_gone")); });
    test::wait(breaking);

    test::RecordedLogLines log;
    const qsizetype mark = log.mark();
    EXPECT_TRUE(Probe::evict(*harness.engine, chunk).isEmpty());
    EXPECT_TRUE(log.containsSince(mark, QStringLiteral("eviction: clearing originalPath for chunk failed: ")));
    EXPECT_EQ(QDir(AppFileLocations::originalsDirectory()).entryList(QDir::Files).size(), 4);
    EXPECT_TRUE(Probe::evict(*harness.engine, {}).isEmpty());
}

} // namespace
} // namespace tessaly

#include "Platform/Cloud/ContainerAssetFiles.h"

#include "tests/support/FileIdentity.h"
#include "tests/support/FileMode.h"
#include "tests/support/TaskWait.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <utime.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

using Intake = ContainerAssetFiles::Intake;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// A library's file on one disk, the container on the same disk or on another.
struct Disks {
    QTemporaryDir library;
    QTemporaryDir container;
    std::unique_ptr<QTemporaryDir> elsewhere = folderOnAnotherFileSystem(library.path());
};

// A pool of one thread, held as by a disk that does not answer until release().
struct HeldPool {
    QThreadPool pool;
    QSemaphore disk;
    QFuture<void> blocker;
    HeldPool()
    {
        pool.setMaxThreadCount(1);
        QSemaphore holding;
        blocker = QtConcurrent::run(&pool, [this, &holding] {
            holding.release();
            disk.acquire();
        });
        holding.acquire();
    }
    ~HeldPool() { release(); }
    void release()
    {
        if (blocker.isFinished())
            return;
        disk.release();
        blocker.waitForFinished();
    }
};

TEST(ContainerAssetFiles, AFileIsLinkedInOnlyWhereThatIsSafeAndCopiedOtherwise)
{
    Disks disks;
    struct Case {
        const char *what;
        Intake intake;
        mode_t mode;
        bool otherDisk;
        bool digestGiven;
        bool linked;
        // The caller vouches that the source's bytes are on disk (CloudAsset::durable).
        bool durable;
    };
    std::vector<Case> cases {
        { "a private file on the same disk", Intake::linkWhereSafe, 0600, false, false, true, true },
        { "the same, its digest given, nobody vouching", Intake::linkWhereSafe, 0600, false, true, true, false },
        { "a file others may read", Intake::linkWhereSafe, 0644, false, false, false, true },
        { "a container that always copies", Intake::copy, 0600, false, false, false, true },
        { "the same, its digest given", Intake::copy, 0600, false, true, false, false },
    };
    if (disks.elsewhere)
        cases.push_back({ "a container on another disk", Intake::linkWhereSafe, 0600, true, false, false, true });
    int n = 0;
    for (const Case &c : cases) {
        const QByteArray bytes = QByteArray("pixels of shot ") + QByteArray::number(++n);
        const QString source = disks.library.filePath(QStringLiteral("shot-%1.png").arg(n));
        ASSERT_TRUE(writeFile(source, bytes, c.mode)) << c.what;
        const QString folder = (c.otherDisk ? disks.elsewhere->path() : disks.container.path())
            + QStringLiteral("/c%1").arg(n);
        ASSERT_TRUE(QDir().mkpath(folder));
        const ContainerAssetFiles files(folder, 1 << 20, c.intake);

        auto staged = files.stage(source, c.digestGiven ? sha256(bytes) : QByteArray(), c.durable);
        ASSERT_TRUE(staged.ok()) << c.what;
        // Only a link shares bytes vouched for: a copy is new bytes and is synced however the
        // source was written.
        EXPECT_EQ(staged->bytesOnDisk, c.linked && c.durable) << c.what;
        EXPECT_EQ(staged->asset.sha256, sha256(bytes)) << c.what;
        EXPECT_EQ(staged->asset.size, bytes.size()) << c.what;
        // A link waits in the shard folder it goes into, so that placing it stays inside one
        // folder; a copy, whose digest is known only once written, in assets/.
        const QString shard = QFileInfo(files.pathFor(sha256(bytes))).path();
        EXPECT_EQ(QFileInfo(staged->temporaryPath).path(), c.linked ? shard : folder + QStringLiteral("/assets"))
            << c.what;
        ASSERT_TRUE(files.publish({ staged.value() }).ok()) << c.what;
        const QString stored = staged->asset.filePath;
        EXPECT_EQ(stored, files.pathFor(sha256(bytes))) << c.what;
        EXPECT_EQ(sameFile(source, stored), c.linked) << c.what;
        EXPECT_EQ(readAll(stored), bytes) << c.what;
        EXPECT_EQ(modeOf(stored), 0600) << c.what;
        EXPECT_TRUE(files.matches(sha256(bytes))) << c.what;
        EXPECT_EQ(QDir(folder + QStringLiteral("/assets")).entryList(QDir::Files | QDir::Hidden), QStringList())
            << c.what << ": no staged name is left";
        EXPECT_EQ(QDir(shard).entryList(QDir::Files | QDir::Hidden), QStringList { QFileInfo(stored).fileName() })
            << c.what;

        // Removing the asset removes its name only: the library keeps its file.
        files.remove(sha256(bytes));
        EXPECT_FALSE(QFile::exists(stored)) << c.what;
        EXPECT_EQ(readAll(source), bytes) << c.what;
    }
}

TEST(ContainerAssetFiles, AStagedLinkOfAnOldFileIsNotTakenForAnAbandonedCopy)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("shot.png"));
    ASSERT_TRUE(writeFile(source, "pixels"));
    // Captured long ago: the link carries the file's old modification time.
    const struct utimbuf old { 1'600'000'000, 1'600'000'000 };
    ASSERT_EQ(::utime(QFile::encodeName(source).constData(), &old), 0);
    const ContainerAssetFiles files(dir.path(), 1 << 20);
    auto staged = files.stage(source);
    ASSERT_TRUE(staged.ok());
    ASSERT_TRUE(sameFile(source, staged->temporaryPath));

    EXPECT_EQ(files.removeAbandonedIncoming(QDateTime::currentDateTimeUtc().addSecs(-3600)), 0);
    ASSERT_TRUE(files.publish({ staged.value() }).ok());
    EXPECT_EQ(readAll(staged->asset.filePath), "pixels");
}

TEST(ContainerAssetFiles, AStoredFileWrittenInPlaceNoLongerMatchesItsDigest)
{
    // Nothing of ours writes a library file in place; should anything ever, the asset it shares
    // the file with is no longer handed out as those bytes.
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("shot.png"));
    ASSERT_TRUE(writeFile(source, "pixels"));
    const ContainerAssetFiles files(dir.path(), 1 << 20);
    auto stored = files.store(source);
    ASSERT_TRUE(stored.ok());
    ASSERT_TRUE(sameFile(source, stored->filePath));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write("PIXELS");
    }
    EXPECT_FALSE(files.matches(sha256("pixels")));
}

TEST(ContainerAssetFiles, AFifoUnderAnAssetsNameMatchesNothingAndHoldsNobody)
{
    // Other programs write the container's folder: a FIFO nobody writes to, opened, would hold
    // the reading thread (and the quit behind it) for ever.
    QTemporaryDir dir;
    const ContainerAssetFiles files(dir.path(), 1 << 20);
    const QString path = files.pathFor(sha256("pixels"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_FALSE(files.matches(sha256("pixels")));
}

// A staged copy (never a link, so that the source can differ from what is in place).
ContainerAssetFiles::Staged stagedCopy(const ContainerAssetFiles &files, const QString &source, const QByteArray &bytes)
{
    QFile::remove(source);
    EXPECT_TRUE(writeFile(source, bytes, 0644));
    auto staged = files.stage(source);
    EXPECT_TRUE(staged.ok());
    return staged.value();
}

TEST(ContainerAssetFiles, PlacingRenamesNewDigestsInKeepsTheSameBytesAndReplacesOthers)
{
    QTemporaryDir dir;
    const ContainerAssetFiles files(dir.path(), 1 << 20);
    const QByteArray bytes("pixels");
    const QString stored = files.pathFor(sha256(bytes));
    struct Case {
        const char *what;
        std::optional<QByteArray> inPlace; // what the digest's name holds before, if anything
        bool placed;
    };
    const Case cases[] {
        { "a new digest, its shard folder not made yet", std::nullopt, true },
        { "the same bytes in place already", bytes, false },
        { "other bytes under the digest's name", QByteArray("written over"), true },
    };
    for (const Case &c : cases) {
        QFile::remove(stored);
        if (c.inPlace) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(stored).path())) << c.what;
            ASSERT_TRUE(writeFile(stored, *c.inPlace, 0600)) << c.what;
        }
        const auto before = fileIdentity(stored);
        const auto staged = stagedCopy(files, dir.filePath(QStringLiteral("shot.png")), bytes);

        ContainerAssetFiles::Syncs syncs(nullptr);
        auto placed = files.placeStartingSyncs({ staged }, syncs);
        ASSERT_TRUE(placed.ok()) << c.what;
        EXPECT_TRUE(syncs.wait().ok()) << c.what;
        EXPECT_EQ(placed->size(), c.placed ? 1u : 0u) << c.what;
        EXPECT_EQ(readAll(stored), bytes) << c.what;
        EXPECT_EQ(fileIdentity(stored) == before, !c.placed) << c.what << ": the file in place is kept";
        EXPECT_FALSE(QFile::exists(staged.temporaryPath)) << c.what;

        // Should a sync fail, the names placed go again, and only those.
        ContainerAssetFiles::unplace(placed.value());
        EXPECT_EQ(QFile::exists(stored), !c.placed) << c.what;
    }
}

TEST(ContainerAssetFiles, SyncsStartedOnAPoolAreAllDoneWhenWaitedFor)
{
    QTemporaryDir dir;
    const ContainerAssetFiles files(dir.path(), 1 << 20);
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    std::vector<ContainerAssetFiles::Staged> staged;
    {
        ContainerAssetFiles::Syncs syncs(&pool);
        for (int i = 0; i < 20; ++i) {
            staged.push_back(stagedCopy(files, dir.filePath(QStringLiteral("shot-%1.png").arg(i)),
                QByteArray("pixels of shot ") + QByteArray::number(i)));
            ASSERT_TRUE(files.startDurable(staged.back(), syncs).ok());
        }
        auto placed = files.placeStartingSyncs(staged, syncs);
        ASSERT_TRUE(placed.ok());
        EXPECT_EQ(placed->size(), staged.size());
        EXPECT_TRUE(syncs.wait().ok());
        EXPECT_TRUE(syncs.wait().ok()) << "waiting again finds nothing left";
    }
    for (const auto &item : staged)
        EXPECT_TRUE(files.matches(item.asset.sha256));
    // A folder that cannot be opened fails the wait, and keeps failing it.
    ContainerAssetFiles::Syncs syncs(&pool);
    syncs.syncFolder(dir.filePath(QStringLiteral("no such folder")));
    EXPECT_FALSE(syncs.wait().ok());
    EXPECT_FALSE(syncs.wait().ok());
}

// Bytes a caller vouched for and that were linked in (see the table above) have no sync of their
// own: the name a file is placed under is synced either way.
TEST(ContainerAssetFiles, BytesOnDiskAlreadyTakeNoSyncSlot)
{
    Disks disks;
    // The sync of bytes on disk already is not started at all: with the disk held and the one
    // slot for a file's sync taken, such files still go through at once.
    const ContainerAssetFiles files(disks.container.path(), 1 << 20);
    std::vector<ContainerAssetFiles::Staged> vouched;
    for (int i = 0; i < 8; ++i) {
        const QString source = disks.library.filePath(QStringLiteral("held-%1.png").arg(i));
        ASSERT_TRUE(writeFile(source, QByteArray("held pixels ") + QByteArray::number(i), 0600));
        auto staged = files.stage(source, {}, true);
        ASSERT_TRUE(staged.ok());
        ASSERT_TRUE(staged->bytesOnDisk);
        vouched.push_back(staged.value());
    }
    const ContainerAssetFiles::Staged unvouched
        = stagedCopy(files, disks.library.filePath(QStringLiteral("copied.png")), "copied pixels");
    HeldPool held;
    QThreadPool &pool = held.pool;
    std::vector<ContainerAssetFiles::Staged> all = vouched;
    all.push_back(unvouched);
    {
        ContainerAssetFiles::Syncs syncs(&pool, 1);
        ASSERT_TRUE(files.startDurable(unvouched, syncs).ok());
        std::atomic<int> started = 0;
        std::thread caller([&] {
            for (const auto &item : vouched) {
                if (files.startDurable(item, syncs).ok())
                    ++started;
            }
        });
        const bool through = test::processEventsUntil(
            [&] { return started.load() == int(vouched.size()); }, test::eventDeadlineMs);
        held.release();
        caller.join();
        EXPECT_TRUE(through) << "a file vouched for waited for a sync";
        auto placed = files.placeStartingSyncs(all, syncs);
        ASSERT_TRUE(placed.ok());
        EXPECT_EQ(placed->size(), all.size());
        EXPECT_TRUE(syncs.wait().ok());
    }
    for (const auto &item : all)
        EXPECT_TRUE(files.matches(item.asset.sha256));
}

// Each file waiting for its sync holds a descriptor: while the disk is slow, a modify of
// hundreds of assets must not hold one per asset (the usual limit is 1,024), so a caller asking
// for more than the allowed number waits until a sync is done.
TEST(ContainerAssetFiles, SyncsHoldOnlyTheAllowedNumberOfFilesOpen)
{
    QTemporaryDir dir;
    const ContainerAssetFiles files(dir.path(), 1 << 20);
    std::vector<ContainerAssetFiles::Staged> staged;
    for (int i = 0; i < 12; ++i)
        staged.push_back(stagedCopy(files, dir.filePath(QStringLiteral("shot-%1.png").arg(i)),
            QByteArray("pixels of shot ") + QByteArray::number(i)));
    // The pool's one thread is held, as by a disk that does not answer.
    HeldPool held;
    QThreadPool &pool = held.pool;
    constexpr int allowed = 4;
    ContainerAssetFiles::Syncs syncs(&pool, allowed);
    std::atomic<int> started = 0;
    std::thread caller([&] {
        for (const auto &item : staged) {
            if (files.startDurable(item, syncs).ok())
                ++started;
        }
    });
    // However the checks end, the disk answers and the caller ends.
    bool answered = false;
    const auto answer = [&] {
        if (std::exchange(answered, true))
            return;
        held.release();
        caller.join();
    };
    const auto answeredAtTheEnd = qScopeGuard(answer);
    // The caller gets as far as the allowed number and no further while nothing is synced.
    ASSERT_TRUE(test::processEventsUntil([&] { return started.load() >= allowed; }, test::eventDeadlineMs));
    EXPECT_FALSE(test::processEventsUntil([&] { return started.load() > allowed; }, 200))
        << "a file was opened past the allowed number";
    answer();
    EXPECT_EQ(started.load(), int(staged.size()));
    EXPECT_TRUE(syncs.wait().ok());
}

} // namespace

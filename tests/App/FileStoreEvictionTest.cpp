/*
 * Checks when old thumbnails are evicted and which ones go. The tests fill a folder with files of
 * known age, hand evictOldThumbnails a fake reading of the free space, and compare the returned
 * count with what is left. Eviction needs both low space and more files than the number to keep,
 * and it reads the space again as it goes so that it can stop early.
 */
#include "tests/App/FileStoreTestSupport.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace tessaly {
namespace {

using namespace tessaly::test;

constexpr int64_t low = 1024;
// Two to the power of 40 bytes, which is 1 TiB.
constexpr int64_t plenty = int64_t(1) << 40;

class FileStoreEvictionTest : public ::testing::Test {
protected:
    // n files named 0000.jpg... whose modification times grow with their number, plus hidden ones
    // older than all of them.
    void makeFiles(int n)
    {
        // The numbers are padded to four digits so that name order equals age order: 0500.jpg is
        // older than 1499.jpg, and front() of a sorted listing is the oldest file left.
        for (int i = 0; i < n; ++i)
            makeFile(QStringLiteral("%1.jpg").arg(i, 4, 10, QLatin1Char('0')), 1'000'000 + i);
        // Were hidden files counted, these two would be the first to go, as their times of 1 and 2
        // lie far below 1,000,000.
        makeFile(QStringLiteral(".A.jpg.tmp-1"), 1);
        makeFile(QStringLiteral(".hidden"), 2);
    }
    void makeFile(const QString &name, time_t modified)
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        // The first entry is the access time and the second the modification time.
        const timespec times[2] = { { modified, 0 }, { modified, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    QStringList visible() const { return visibleFiles(m_dir.path()); }

    QTemporaryDir m_dir;
};

// With 1500 files and 1000 to keep, numbers 0 to 499 go, in ten batches of 50.
TEST_F(FileStoreEvictionTest, UnderPressureTheOldestBeyondTheNewestThousandGo)
{
    FileStoreLogCapture log;
    makeFiles(1500);
    FakeFreeSpace freeSpace(low);

    EXPECT_EQ(FileStore::evictOldThumbnails(m_dir.path(), FileStore::minimumFreeBytes, 1000, freeSpace), 500);

    const QStringList left = visible();
    ASSERT_EQ(left.size(), 1000);
    EXPECT_EQ(left.front(), QStringLiteral("0500.jpg"));
    EXPECT_EQ(left.back(), QStringLiteral("1499.jpg"));
    EXPECT_EQ(hiddenFiles(m_dir.path()).size(), 2);
    EXPECT_EQ(log.texts(), QStringList { QStringLiteral("Disk pressure: evicted 500 thumbnails") });
    EXPECT_EQ(freeSpace.reads, 1 + 10); // the first read and one after every 50 removals
}

TEST_F(FileStoreEvictionTest, StopsOnceTheSpaceIsBack)
{
    makeFiles(1500);
    FakeFreeSpace freeSpace(low);
    // The first reading is low and later ones are plentiful, so the reading after the first batch
    // of 50 ends the run with 450 candidates still in place.
    freeSpace.afterReads = std::pair(1, plenty);

    EXPECT_EQ(FileStore::evictOldThumbnails(m_dir.path(), FileStore::minimumFreeBytes, 1000, freeSpace), 50);
    EXPECT_EQ(visible().front(), QStringLiteral("0050.jpg"));
}

TEST_F(FileStoreEvictionTest, EnoughOrUnknownSpaceRemovesNothing)
{
    FileStoreLogCapture log;
    makeFiles(1200);
    // A reading equal to the minimum is not yet pressure, and an empty reading means the space is
    // unknown, which must not cost any files.
    for (const std::optional<int64_t> space : { std::optional<int64_t>(FileStore::minimumFreeBytes),
             std::optional<int64_t>(plenty), std::optional<int64_t>() }) {
        FakeFreeSpace freeSpace(space);
        EXPECT_EQ(
            FileStore::evictOldThumbnails(m_dir.path(), FileStore::minimumFreeBytes, 1000, freeSpace), 0);
        EXPECT_EQ(freeSpace.reads, 1);
    }
    EXPECT_EQ(visible().size(), 1200);
    EXPECT_TRUE(log.texts().isEmpty());
}

TEST_F(FileStoreEvictionTest, AThousandFilesOrFewerStay)
{
    FileStoreLogCapture log;
    // Exactly the number to keep: even under pressure nothing lies beyond the newest thousand, and
    // nothing is logged.
    makeFiles(1000);
    FakeFreeSpace freeSpace(low);
    EXPECT_EQ(FileStore::evictOldThumbnails(m_dir.path(), FileStore::minimumFreeBytes, 1000, freeSpace), 0);
    EXPECT_EQ(visible().size(), 1000);
    EXPECT_TRUE(log.texts().isEmpty());
}

TEST_F(FileStoreEvictionTest, TheStoreEvictsFromItsThumbsFolder)
{
    TemporaryLibrary library;
    auto freeSpace = std::make_shared<FakeFreeSpace>(low);
    FileStore store(AppFileLocations::thumbsDirectory(), AppFileLocations::originalsDirectory(), freeSpace);
    // Three files more than the store keeps, so a count of 1000 shows that relieveDiskPressure
    // works on the store's own folder with its own limit.
    for (int i = 0; i < 1003; ++i) {
        QFile file(store.thumbsURL() + QStringLiteral("/%1.jpg").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    test::wait(store.relieveDiskPressure());
    EXPECT_EQ(visibleFiles(store.thumbsURL()).size(), 1000);
}

} // namespace
} // namespace tessaly

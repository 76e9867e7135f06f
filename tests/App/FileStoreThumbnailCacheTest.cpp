/*
 * Checks how thumbnails are decoded, keyed by file version and kept in memory, and how memory
 * pressure is read from a stall file and announced. Real PNG files in a temporary folder go
 * through load(), which waits for the asynchronous image(). The tests then look at the counts,
 * costs and limits of the two caches, or ask the synchronous cachedImage(), which has an answer
 * only once a load has keyed the path. A manual clock drives the pressure timing and the polling,
 * so the tests advance it instead of sleeping.
 */
#include "tests/App/FileStoreTestSupport.h"

#include "Core/ManualClock.h"
#include "tessaly/FileStore/ImageCostCache.h"
#include "Platform/MemoryPressure/LinuxMemoryPressureSource.h"
#include "tessaly/FileStore/ThumbnailCache.h"
#include "Persistence/FileReplacement.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QThreadPool>

#include <chrono>
#include <future>

namespace tessaly {
namespace {

using namespace tessaly::test;
using namespace std::chrono_literals;

// Both are widened before the shift because the products need 64 bits: 4 * GiB is already 2^32.
// Memory sizes are unsigned, cost limits signed.
constexpr uint64_t GiB = uint64_t(1) << 30;
constexpr int64_t MiB = int64_t(1) << 20;

// Emits the base class's signal by hand. The pressure test reads the cache's limits on the line
// after raise(), so it relies on the cache reacting before raise() returns.
class FakeMemoryPressure : public MemoryPressureSource {
public:
    void raise(Level level) { Q_EMIT pressureRaised(level); }
};

class ThumbnailCacheTest : public ::testing::Test {
protected:
    // Returns a path that can be read at once, because the QFile closes and flushes as it leaves
    // scope. EXPECT is used since ASSERT cannot return from a function that has a value.
    QString writePng(const QString &name, int width, int height, int seed = 0)
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(width, height, seed));
        return path;
    }
    // Waits for the asynchronous load to end. The size is the longest side in pixels, and a failed
    // decode comes back as a null image.
    QImage load(const QString &path, double size)
    {
        return test::wait(m_cache.image(path, TaskPriority::utility, size));
    }

    QTemporaryDir m_dir;
    ManualClock m_clock;
    FakeMemoryPressure m_pressure;
    // Declared last because it is built from the clock and the pressure source, and is therefore
    // destroyed before them. With 16 GiB of memory its full-size limit is 256 MiB.
    ThumbnailCache m_cache { m_clock, &m_pressure, 16 * GiB };
};

TEST(ThumbnailCacheLimitsTest, TheFullSizeLimitFollowsPhysicalMemory)
{
    // From 4 to 16 to 64 GiB, each fourfold step in memory only doubles the limit. A memory size
    // of 0 gets the same limit as 4 GiB rather than no cache at all.
    EXPECT_EQ(ThumbnailCache::fullSizeCostLimit(4 * GiB), 128 * MiB);
    EXPECT_EQ(ThumbnailCache::fullSizeCostLimit(16 * GiB), 256 * MiB);
    EXPECT_EQ(ThumbnailCache::fullSizeCostLimit(64 * GiB), 512 * MiB);
    EXPECT_EQ(ThumbnailCache::fullSizeCostLimit(0), 128 * MiB);
}

TEST(ImageCostCacheTest, TheLeastRecentlyUsedLeaveFirstUnderEitherLimit)
{
    ImageCostCache cache(2, 100);
    const QImage image(1, 1, QImage::Format_RGB32);
    cache.setObject(QStringLiteral("a"), image, 10);
    cache.setObject(QStringLiteral("b"), image, 10);
    // A look-up counts as a use, so b becomes the oldest entry. Without this line, a would be the
    // one to leave when c arrives.
    EXPECT_TRUE(cache.object(QStringLiteral("a")));
    cache.setObject(QStringLiteral("c"), image, 10);
    EXPECT_FALSE(cache.object(QStringLiteral("b"))); // the count limit pushed out the oldest
    EXPECT_TRUE(cache.object(QStringLiteral("a")));
    // With a and c still held the cost would be 10 + 10 + 95 = 115. Dropping one leaves 105, still
    // over 100, so both must go.
    cache.setObject(QStringLiteral("d"), image, 95);
    EXPECT_EQ(cache.count(), 1); // the cost limit left room for d alone
    EXPECT_EQ(cache.totalCost(), 95);
    // Lowering the limits evicts at once, without waiting for the next insertion: d costs 95,
    // which is over 50.
    cache.setLimits(2, 50);
    EXPECT_EQ(cache.count(), 0);
}

TEST_F(ThumbnailCacheTest, KeysNameThePathTheVersionAndTheWholePixelSize)
{
    // The size is cut to a whole number, not rounded, so 1200 and 1200.5 give the same key text.
    EXPECT_EQ(ThumbnailCache::cacheKey(QStringLiteral("/a.jpg"), QStringLiteral("v"), 1200.5),
        QStringLiteral("/a.jpg#v@1200"));
    EXPECT_EQ(ThumbnailCache::fileVersion(m_dir.path() + QStringLiteral("/none.png")),
        QStringLiteral("unavailable"));
    const QString path = writePng(QStringLiteral("v.png"), 10, 10);
    const QStringList fields = ThumbnailCache::fileVersion(path).split(QLatin1Char(':'));
    // The version is four fields joined by colons, the last being the file size in bytes. A
    // missing file has the single word instead.
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(fields[3], QString::number(QFileInfo(path).size()));
}

TEST_F(ThumbnailCacheTest, RequestsUpTo1200PixelsUseTheThumbnailCacheAndLargerOnesTheFullSizeCache)
{
    const QString path = writePng(QStringLiteral("big.png"), 2400, 1600);
    EXPECT_EQ(load(path, 1200).size(), QSize(1200, 800));
    EXPECT_EQ(m_cache.cache().count(), 1);
    EXPECT_EQ(m_cache.fullSizeCache().count(), 0);
    // The unrounded size picks the cache: 1200.5 is over the limit although its key reads 1200.
    // The thumbnail cache therefore still holds just the first bitmap, at four bytes a pixel.
    EXPECT_EQ(load(path, 1200.5).size(), QSize(1200, 800));
    EXPECT_EQ(m_cache.fullSizeCache().count(), 1);
    EXPECT_EQ(m_cache.cache().totalCost(), 1200 * 800 * 4);
}

TEST_F(ThumbnailCacheTest, TwoRequestsForOneKeyShareOneDecode)
{
    const QString path = writePng(QStringLiteral("s.png"), 800, 600);
    // Both requests are made before either is waited for, so the second can join the first while
    // it is still under way.
    auto first = m_cache.image(path, TaskPriority::utility, 400);
    auto second = m_cache.image(path, TaskPriority::utility, 400);
    const QImage a = test::wait(first);
    const QImage b = test::wait(second);
    ASSERT_FALSE(a.isNull());
    // Copies of a QImage share their pixels until one is written to, so equal addresses prove one
    // decode, where equal pixels would not.
    EXPECT_EQ(a.constBits(), b.constBits()); // the very same bitmap
    EXPECT_EQ(m_cache.cache().count(), 1);
    EXPECT_EQ(a.format(), QImage::Format_ARGB32_Premultiplied);
}

TEST_F(ThumbnailCacheTest, AFailedDecodeIsNotRemembered)
{
    const QString path = m_dir.path() + QStringLiteral("/later.png");
    EXPECT_TRUE(load(path, 200).isNull());
    EXPECT_EQ(m_cache.knownVersion(path), QStringLiteral("unavailable"));
    EXPECT_EQ(m_cache.cache().count(), 0);
    // The path is already recorded as unavailable here. The next load must read the version again
    // instead of trusting that record.
    writePng(QStringLiteral("later.png"), 100, 100);
    EXPECT_FALSE(load(path, 200).isNull());
}

TEST_F(ThumbnailCacheTest, AReplacedFileIsDecodedAgainUnderANewKey)
{
    const QString path = writePng(QStringLiteral("r.png"), 100, 50);
    EXPECT_EQ(load(path, 200).size(), QSize(100, 50));
    // A replacement is a new file (new inode), as the writers' renames make it.
    const QString replacement = writePng(QStringLiteral("r2.png"), 60, 60);
    // The old file has to go first, since QFile::rename does not overwrite an existing
    // destination.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(replacement, path));
    EXPECT_EQ(load(path, 200).size(), QSize(60, 60));
    // The bitmap of the old file stays under its old key. It is no longer reached through this
    // path, but it counts until it is evicted.
    EXPECT_EQ(m_cache.cache().count(), 2);
}

// A seal writes the redacted image over the file under the same name. Every cache must stop
// showing the file as it was, in its synchronous look-up as well as in its loads.
TEST_F(ThumbnailCacheTest, AFileASealRewritesUnderItsNameIsNeverServedAsItWas)
{
    const QString path = writePng(QStringLiteral("sealed.png"), 200, 100, 1);
    // A second, separate cache, because a replacement must reach each cache that knows the path
    // and not just one of them.
    ThumbnailCache other(m_clock, nullptr, 16 * GiB);
    const QImage before = load(path, 400);
    ASSERT_EQ(before.size(), QSize(200, 100));
    ASSERT_FALSE(test::wait(other.image(path, TaskPriority::utility, 400)).isNull());
    // Nothing changed: the next load and the look-up give the very bitmap decoded before.
    EXPECT_EQ(load(path, 400).constBits(), before.constBits());
    // 200 points are tried at 600 pixels and then at 400, where the load above left its bitmap.
    EXPECT_EQ(m_cache.cachedImage(path, 200).constBits(), before.constBits());

    ASSERT_FALSE(FileReplacement::replaceAll({ { path, pngBytes(150, 150, 2) } }));
    // Asked before any new load, so the look-up itself must notice the replacement. A miss is the
    // right answer until the new file has been decoded.
    EXPECT_TRUE(m_cache.cachedImage(path, 200).isNull());
    EXPECT_TRUE(other.cachedImage(path, 200).isNull());
    EXPECT_EQ(load(path, 400).size(), QSize(150, 150));
    EXPECT_EQ(m_cache.cachedImage(path, 200).size(), QSize(150, 150));
}

TEST_F(ThumbnailCacheTest, AReplacementWhileALoadReadsTheVersionGivesTheNewFile)
{
    const QString path = writePng(QStringLiteral("racing.png"), 200, 100, 1);
    ASSERT_EQ(load(path, 400).size(), QSize(200, 100));
    // The load must be suspended at its version read, not run through it on the spot (it does
    // when the read is already finished at its await): one pool thread, held by a gate until the
    // load has queued its read behind it.
    QThreadPool &pool = *QThreadPool::globalInstance();
    // The pool is shared by the whole process, so its thread count is kept here and put back
    // below.
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    std::promise<void> gate;
    // The future is shared to make the lambda copyable, which a std::function needs.
    pool.start([opened = gate.get_future().share()] { opened.wait(); });
    auto loading = m_cache.image(path, TaskPriority::utility, 400);
    gate.set_value();
    // The load has read the old file's version and not yet resumed when the seal replaces it.
    pool.waitForDone();
    pool.setMaxThreadCount(threads);
    ASSERT_FALSE(FileReplacement::replaceAll({ { path, pngBytes(150, 150, 2) } }));
    // The old version was read before the replacement, so the load must not settle for it. The new
    // picture must also be stored where the look-up finds it, which the next line checks.
    EXPECT_EQ(test::wait(loading).size(), QSize(150, 150));
    EXPECT_EQ(m_cache.cachedImage(path, 200).size(), QSize(150, 150));
}

TEST_F(ThumbnailCacheTest, TheSynchronousLookupTriesThreeThenTwoTimesThePointSize)
{
    const QString path = writePng(QStringLiteral("p.png"), 2000, 1000);
    EXPECT_TRUE(m_cache.cachedImage(path, 400).isNull()); // never keyed
    EXPECT_TRUE(m_cache.cachedImage(std::nullopt, 400).isNull());
    // The look-up for 400 points misses at 1200 pixels first and then finds this one at 800.
    load(path, 800); // 2 x 400
    EXPECT_EQ(m_cache.cachedImage(path, 400).width(), 800);
    load(path, 1200); // 3 x 400, also the only size tried for 600 points
    EXPECT_EQ(m_cache.cachedImage(path, 400).width(), 1200);
    EXPECT_EQ(m_cache.cachedImage(path, 600).width(), 1200);
    // 100 points means 300 or 200 pixels. Neither was loaded, and a larger cached bitmap is not
    // used instead.
    EXPECT_TRUE(m_cache.cachedImage(path, 100).isNull());
}

TEST_F(ThumbnailCacheTest, MemoryPressureEmptiesTheFullSizeCacheAndHalvesTheThumbnailCacheFor3Seconds)
{
    // 1500 pixels is over 1200, so the bitmap goes to the full-size cache.
    load(writePng(QStringLiteral("f.png"), 1600, 1600), 1500);
    ASSERT_EQ(m_cache.fullSizeCache().count(), 1);

    m_pressure.raise(MemoryPressureSource::Level::warning);
    EXPECT_EQ(m_cache.fullSizeCache().count(), 0);
    // Half of the usual 400 entries, and below half of the usual 96 MiB.
    EXPECT_EQ(m_cache.cache().countLimit(), 200);
    EXPECT_EQ(m_cache.cache().totalCostLimit(), 48 * MiB);
    m_clock.advance(1s);
    m_pressure.raise(MemoryPressureSource::Level::critical);
    m_clock.advance(2500ms); // 3.5 s after the first notice, 2.5 s after the second
    EXPECT_EQ(m_cache.cache().countLimit(), 200);
    // Exactly 3 s after the second notice. Each notice restarts the wait, so the first one's 3 s
    // must not restore the limits early.
    m_clock.advance(500ms);
    EXPECT_EQ(m_cache.cache().countLimit(), 400);
    EXPECT_EQ(m_cache.cache().totalCostLimit(), 96 * MiB);
    EXPECT_EQ(m_cache.fullSizeCache().totalCostLimit(), 256 * MiB);
    // Both notices are counted, the warning as well as the critical one.
    EXPECT_EQ(m_cache.pressureGeneration(), 2);
}

TEST_F(ThumbnailCacheTest, TheVersionTableIsEmptiedBeyond4000Paths)
{
    // The bound is inclusive, which makes 4001 paths. None of them exists, yet each takes a place
    // in the table.
    for (int i = 0; i <= 4000; ++i)
        m_cache.refreshVersion(QStringLiteral("/none/%1").arg(i));
    EXPECT_EQ(m_cache.knownVersionCount(), 4001);
    // The size is checked before the insertion: 4001 entries are over 4000, so all go and the new
    // path alone remains.
    m_cache.refreshVersion(QStringLiteral("/none/next"));
    EXPECT_EQ(m_cache.knownVersionCount(), 1);
}

TEST_F(ThumbnailCacheTest, TheSharedLoadAddsABreadcrumbOnlyForAnImage)
{
    ThumbnailCache &shared = ThumbnailCache::shared();
    // The shared cache outlives this test, and the replacement hook captures the local list by
    // reference. The original hooks must be put back before the list goes out of scope.
    const auto telemetryBreadcrumb = shared.addBreadcrumb;
    const auto processFootprint = shared.formattedFootprint;
    QStringList crumbs;
    shared.addBreadcrumb = [&](const QString &message, const QString &category) {
        crumbs.append(category + QLatin1Char('|') + message);
    };
    shared.formattedFootprint = [] { return QStringLiteral("42"); };
    const QString path = writePng(QStringLiteral("shared.png"), 50, 50);
    EXPECT_FALSE(
        test::wait(ThumbnailCache::sharedImage(path, TaskPriority::userInitiated, 3000)).isNull());
    EXPECT_FALSE(
        test::wait(ThumbnailCache::sharedImage(path, TaskPriority::userInitiated, 3000)).isNull());
    EXPECT_TRUE(test::wait(
        ThumbnailCache::sharedImage(path + QStringLiteral(".gone"), TaskPriority::userInitiated, 3000))
                    .isNull());
    // Two successful requests for the same unchanged file leave two breadcrumbs, and the missing
    // file leaves none.
    EXPECT_EQ(crumbs, (QStringList(2, QStringLiteral("memory|full image decode, footprint_mb=42"))));
    shared.addBreadcrumb = telemetryBreadcrumb;
    shared.formattedFootprint = processFootprint;
}

TEST(LinuxMemoryPressureSourceTest, ParsesTheStallAveragesAndGradesThem)
{
    const auto stall = LinuxMemoryPressureSource::parse("some avg10=12.50 avg60=3.00 avg300=1.00 total=5\n"
                                                        "full avg10=0.40 avg60=0.00 avg300=0.00 total=1\n");
    ASSERT_TRUE(stall);
    EXPECT_DOUBLE_EQ(stall->someAvg10, 12.5);
    EXPECT_DOUBLE_EQ(stall->fullAvg10, 0.4);
    EXPECT_EQ(LinuxMemoryPressureSource::levelFor(*stall), MemoryPressureSource::Level::warning);
    // The values are the some and full averages in that order. A low reading such as { 1, 0 } has
    // no level at all.
    EXPECT_EQ(LinuxMemoryPressureSource::levelFor({ 50, 6 }), MemoryPressureSource::Level::critical);
    EXPECT_FALSE(LinuxMemoryPressureSource::levelFor({ 1, 0 }));
    EXPECT_FALSE(LinuxMemoryPressureSource::parse("garbage"));
}

TEST(LinuxMemoryPressureSourceTest, AnnouncesEachRiseOnceFromThePolledFile)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/memory");
    // Each call replaces the whole file and closes it on return, so the next poll reads a complete
    // reading.
    const auto write = [&](const char *text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    write("some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
    ManualClock clock;
    LinuxMemoryPressureSource source(clock, path, 2s);
    std::vector<MemoryPressureSource::Level> raised;
    QObject::connect(&source, &MemoryPressureSource::pressureRaised,
        [&](MemoryPressureSource::Level level) { raised.push_back(level); });

    // The first poll sees a calm reading and announces nothing.
    clock.advance(2s);
    write(
        "some avg10=20.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
    clock.advance(2s);
    clock.advance(2s); // still under warning: no second notice
    write(
        "some avg10=40.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=9.00 avg60=0.00 avg300=0.00 total=0\n");
    clock.advance(2s);
    // Falling back to calm is silent, but it rearms the source, so the later warning counts as a
    // new rise.
    write("some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
    clock.advance(2s);
    write(
        "some avg10=20.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
    clock.advance(2s);

    // Six polls give three notices: the calm readings and the repeated warning add none.
    EXPECT_EQ(raised,
        (std::vector { MemoryPressureSource::Level::warning, MemoryPressureSource::Level::critical,
            MemoryPressureSource::Level::warning }));
}

} // namespace
} // namespace tessaly

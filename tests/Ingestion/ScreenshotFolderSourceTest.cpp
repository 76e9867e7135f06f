// The screenshot-folder source: the scan with its cursor and library-limit cutoff, the start with
// and without a folder grant, the folder watcher's settle rule, and files arriving while it runs.

#include "tests/Ingestion/IngestionTestSupport.h"
#include "tests/support/TaskWait.h"

#include "Core/ManualClock.h"
#include "Ingestion/FolderWatcher.h"
#include "Ingestion/ImportFileReader.h"
#include "Ingestion/ScreenshotFolderError.h"
#include "Ingestion/ScreenshotFolderSource.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QPromise>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tessaly {
namespace {

using namespace tessaly::test;
using namespace std::chrono_literals;

const QDateTime base(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);

class SourceTest : public ::testing::Test {
protected:
    SourceTest()
        : settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
        , source(clock, settings)
    {
        QDir(dir.path()).mkdir(QStringLiteral("Screenshots"));
        folder = dir.filePath(QStringLiteral("Screenshots"));
        source.setDefaultFolders({ { folder, false } });
    }
    ~SourceTest() override { source.stop(); }

    // n files, file 0 the newest, each a distinct tiny PNG; metas newest first.
    std::vector<ScreenshotMeta> makeFiles(int n, const QString &prefix = QStringLiteral("shot"))
    {
        std::vector<ScreenshotMeta> metas;
        for (int i = 0; i < n; ++i) {
            ScreenshotMeta meta;
            meta.path = writeFile(folder, QStringLiteral("%1-%2.png").arg(prefix).arg(i), png(4, 4, i));
            meta.createdAt = base.addSecs(-60 * i);
            meta.modifiedAt = meta.createdAt;
            metas.push_back(meta);
        }
        return metas;
    }
    ScreenshotFileSource::Callbacks recording()
    {
        ScreenshotFileSource::Callbacks callbacks;
        callbacks.onNew = [this](IngestedScreenshot item) -> QCoro::Task<> {
            delivered << item.localId;
            sizes << QSize(int(item.width), int(item.height));
            co_return;
        };
        callbacks.onScanComplete = [this](bool initial) { completions << initial; };
        callbacks.onBeyondLimitSkipped = [this](int n) { beyond << n; };
        callbacks.onScanPlanned = [this](int n) { planned << n; };
        callbacks.onSystemScreenshotIngested = [this] { ++hooks; };
        return callbacks;
    }
    QSet<QString> scan(
        const std::vector<ScreenshotMeta> &metas, bool initial,
        std::function<bool()> cancelled = [] { return false; })
    {
        return wait(source.scan(metas, initial, std::move(cancelled)));
    }

    QTemporaryDir dir;
    QString folder;
    ManualClock clock;
    QSettings settings;
    ScreenshotFolderSource source;
    QStringList delivered;
    QList<QSize> sizes;
    QList<bool> completions;
    QList<int> beyond;
    QList<int> planned;
    int hooks = 0;
};

TEST_F(SourceTest, TheInitialScanStopsAtTheCutoffAndAsksForItEvery25Files)
{
    const auto metas = makeFiles(60);
    int asked = 0;
    auto callbacks = recording();
    // The cutoff falls between files 9 and 10 (1-based) on the third question only.
    callbacks.cutoffDateProvider = [&]() -> QCoro::Task<std::optional<QDateTime>> {
        ++asked;
        co_return asked < 3 ? std::nullopt : std::optional<QDateTime>(metas[59].createdAt.addSecs(-1));
    };
    source.setCallbacks(callbacks);
    EXPECT_EQ(scan(metas, true).size(), 60u);
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(beyond.isEmpty());

    delivered.clear();
    ScreenshotFolderBackfillCursor(settings).reset();
    ScreenshotFolderSource fresh(clock, settings);
    auto limited = recording();
    limited.cutoffDateProvider
        = [&]() -> QCoro::Task<std::optional<QDateTime>> { co_return metas[9].createdAt; };
    fresh.setCallbacks(limited);
    const std::vector<ScreenshotMeta> forty(metas.begin(), metas.begin() + 40);
    EXPECT_EQ(wait(fresh.scan(forty, true, [] { return false; })).size(), 9u)
        << "a date equal to the cutoff is beyond";
    EXPECT_EQ(beyond, QList<int> { 31 });
    EXPECT_EQ(delivered.size(), 9);
    EXPECT_EQ(ScreenshotFolderBackfillCursor(settings).load().size(), 9);
}

TEST_F(SourceTest, KnownFilesAreSkippedUntilTheirModificationDateChanges)
{
    auto metas = makeFiles(3);
    source.setCallbacks(recording());
    scan(metas, false);
    EXPECT_EQ(delivered.size(), 3);
    delivered.clear();
    metas[1].modifiedAt = metas[1].modifiedAt.addSecs(5);
    scan(metas, false);
    EXPECT_EQ(delivered, QStringList { metas[1].path });
    EXPECT_EQ(ScreenshotFolderBackfillCursor(settings).load().value(metas[1].path), metas[1].modifiedAt);
    EXPECT_TRUE(beyond.isEmpty()) << "a later batch never consults the cutoff";
}

TEST_F(SourceTest, UnreadableCutShortAndNonImageFilesAreSkippedAndTriedAgain)
{
    auto metas = makeFiles(4);
    QFile::remove(metas[0].path);
    const QByteArray whole = png(32, 32, 7);
    writeFile(folder, QFileInfo(metas[1].path).fileName(), whole.left(whole.size() / 2));
    writeFile(folder, QFileInfo(metas[2].path).fileName(), QByteArray("just text, named .png"));
    source.setCallbacks(recording());
    EXPECT_EQ(scan(metas, false), QSet<QString> { metas[3].path });
    EXPECT_EQ(sizes, QList<QSize> { QSize(4, 4) }) << "a meta without size takes it from the bytes";

    writeFile(folder, QFileInfo(metas[1].path).fileName(), whole);
    delivered.clear();
    scan(metas, false);
    EXPECT_EQ(delivered, QStringList { metas[1].path }) << "the completed file is delivered by the next scan";
}

// A file replaced after the listing read its size (a hard link to a key file in its place) was
// stored as a 1920x1080 screenshot; a FIFO in its place blocked the scan. The scan reads each
// file once, without blocking, and keeps only what those bytes decode to.
TEST_F(SourceTest, AFileReplacedAfterTheListingIsJudgedByTheBytesTheScanRead)
{
    auto metas = makeFiles(3);
    for (ScreenshotMeta &meta : metas) {
        meta.width = 1920; // what the listing saw before the swap
        meta.height = 1080;
    }
    writeFile(
        folder, QFileInfo(metas[0].path).fileName(), QByteArray("-----BEGIN OPENSSH PRIVATE KEY-----\n"));
    const QByteArray fifoPath = QFile::encodeName(metas[1].path);
    QFile::remove(metas[1].path);
    ASSERT_EQ(::mkfifo(fifoPath.constData(), 0600), 0);
    source.setCallbacks(recording());

    EXPECT_EQ(scan(metas, false), QSet<QString> { metas[2].path });
    EXPECT_EQ(sizes, QList<QSize> { QSize(4, 4) }) << "the size of the bytes read, not the listing's";
}

// A real PNG whose header claims `width` x `height`: a few hundred bytes asking for gigabytes.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray bytes = png(4, 4);
    const qsizetype at = bytes.indexOf("IHDR");
    for (int i = 0; i < 4; ++i) {
        bytes[at + 4 + i] = char(width >> (24 - 8 * i));
        bytes[at + 8 + i] = char(height >> (24 - 8 * i));
    }
    const quint32 crc = crc32(bytes.mid(at, 4 + 13));
    for (int i = 0; i < 4; ++i)
        bytes[at + 17 + i] = char(crc >> (24 - 8 * i));
    return bytes;
}

// An image bomb, or a picture damaged after a valid header, became a row without a thumbnail:
// the scan and the import of a chosen file both decode what they read and refuse what does not.
TEST_F(SourceTest, PicturesThatDoNotDecodeAreRefusedByTheScanAndTheImport)
{
    const QByteArray whole = png(64, 64, 3);
    // Its closing chunk in place, its pixel data damaged.
    QByteArray damaged = whole;
    const qsizetype pixels = damaged.indexOf("IDAT") + 8;
    for (qsizetype i = pixels; i < pixels + 16 && i < damaged.size() - 12; ++i)
        damaged[i] = char(~damaged[i]);
    struct Case {
        const char *name;
        QByteArray bytes;
        bool decodes;
    };
    const std::vector<Case> cases {
        { "a PNG claiming 100000 x 100000", pngClaiming(100000, 100000), false },
        { "a PNG damaged after its header", damaged, false },
        { "the whole PNG", whole, true },
    };
    source.setCallbacks(recording());
    int n = 0;
    for (const Case &c : cases) {
        ScreenshotMeta meta;
        meta.path = writeFile(folder, QStringLiteral("case-%1.png").arg(++n), c.bytes);
        meta.createdAt = base;
        meta.modifiedAt = base;
        delivered.clear();
        scan({ meta }, false);
        EXPECT_EQ(delivered.size(), c.decodes ? 1 : 0) << c.name;
        EXPECT_EQ(ImportFileReader::readNow(meta.path, base).has_value(), c.decodes) << c.name;
    }
}

// A file cut short when the first scan met it is delivered once it is complete, by the scan that
// follows the change, not at the next launch.
TEST_F(SourceTest, AFileCutShortAtTheFirstScanIsDeliveredOnceComplete)
{
    makeFiles(1);
    const QByteArray whole = png(8, 8, 5);
    const QString late = writeFile(folder, QStringLiteral("late.png"), whole.left(whole.size() / 2));
    source.setCallbacks(recording());
    wait(source.start());
    ASSERT_TRUE(processEventsUntil([&] { return completions.size() == 1; }));
    EXPECT_EQ(delivered.size(), 1);

    QFile file(late);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write(whole.mid(whole.size() / 2));
    file.close();
    // The modification date must differ from the one the first scan saw.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(5), QFileDevice::FileModificationTime));
    file.close();
    ASSERT_TRUE(processEventsUntil([&] { return clock.pendingCount() > 0; }));
    clock.advance(FolderWatcher::longestBurst);
    ASSERT_TRUE(processEventsUntil([&] { return completions.size() == 2; }));
    EXPECT_TRUE(delivered.contains(late));
}

TEST_F(SourceTest, AFileMetCutShortIsTakenAtTheNextSettleEvenWithTheSameModificationDate)
{
    // The rest of a file often lands within the same tick of the file system's clock as its
    // first part: the date alone cannot tell that the file changed since a scan met it cut short.
    const QDateTime stamp = QDateTime::currentDateTimeUtc().addSecs(-30);
    const auto setStamp = [&](const QString &path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    };
    struct Case {
        const char *name;
        bool atTheInitialScan;
    };
    for (const Case c : { Case { "met at the initial scan", true }, Case { "met at a settle", false } }) {
        source.stop();
        delivered.clear();
        completions.clear();
        const QString name = QStringLiteral("late-%1.png").arg(c.atTheInitialScan);
        const QByteArray whole = png(8, 8, c.atTheInitialScan ? 5 : 6);
        QString late;
        if (c.atTheInitialScan) {
            late = writeFile(folder, name, whole.left(whole.size() / 2));
            setStamp(late);
        }
        source.setCallbacks(recording());
        wait(source.start());
        ASSERT_TRUE(processEventsUntil([&] { return completions.size() == 1; })) << c.name;
        if (!c.atTheInitialScan) {
            late = writeFile(folder, name, whole.left(whole.size() / 2));
            setStamp(late);
            ASSERT_TRUE(processEventsUntil([&] { return clock.pendingCount() > 0; })) << c.name;
            clock.advance(FolderWatcher::longestBurst);
            ASSERT_TRUE(processEventsUntil([&] { return completions.size() == 2; })) << c.name;
        }
        ASSERT_FALSE(delivered.contains(late)) << c.name;

        QFile file(late);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write(whole.mid(whole.size() / 2));
        file.close();
        setStamp(late);
        // The next arrival's settle takes both.
        const int before = int(completions.size());
        const QString next = writeFile(folder, QStringLiteral("next-%1.png").arg(c.atTheInitialScan),
            png(6, 6, c.atTheInitialScan ? 7 : 8));
        ASSERT_TRUE(processEventsUntil([&] { return clock.pendingCount() > 0; })) << c.name;
        clock.advance(FolderWatcher::longestBurst);
        ASSERT_TRUE(processEventsUntil([&] {
            return completions.size() > before && delivered.contains(next);
        })) << c.name;
        EXPECT_TRUE(delivered.contains(late)) << c.name;
    }
}

TEST_F(SourceTest, ACancelledScanKeepsWhatItDelivered)
{
    const auto metas = makeFiles(10);
    source.setCallbacks(recording());
    scan(metas, false, [this] { return delivered.size() >= 3; });
    EXPECT_EQ(delivered.size(), 3);
    EXPECT_EQ(ScreenshotFolderBackfillCursor(settings).load().size(), 3);
}

// The next file is read while the owner still takes earlier ones, never more than the window at
// once, and a file is known (not handed over again) only once the owner took it.
TEST_F(SourceTest, FilesAreHandedOverAFewAtATimeAndKnownOnlyOnceTaken)
{
    const auto metas = makeFiles(7);
    std::vector<std::shared_ptr<QPromise<void>>> held;
    int running = 0;
    int most = 0;
    auto callbacks = recording();
    callbacks.onNew = [&](IngestedScreenshot item) -> QCoro::Task<> {
        delivered << item.localId;
        auto gate = std::make_shared<QPromise<void>>();
        gate->start();
        held.push_back(gate);
        most = std::max(most, ++running);
        co_await gate->future();
        --running;
    };
    source.setCallbacks(callbacks);
    const auto letThrough = [&](size_t i) {
        if (!held[i]->future().isFinished())
            held[i]->finish();
    };
    auto scanning = source.scan(metas, false, [] { return false; });
    const int window = ScreenshotFolderSource::deliveryWindow;
    ASSERT_TRUE(processEventsUntil([&] { return int(held.size()) == window; }));
    EXPECT_TRUE(source.knownFiles().isEmpty()) << "nothing is known before the owner took it";

    letThrough(size_t(window - 1)); // the last of the window returns first
    ASSERT_TRUE(processEventsUntil([&] { return int(held.size()) == window + 1; }));
    EXPECT_TRUE(source.knownFiles().contains(metas[size_t(window - 1)].path));
    EXPECT_FALSE(source.knownFiles().contains(metas[0].path));

    ASSERT_TRUE(processEventsUntil([&] {
        for (size_t i = 0; i < held.size(); ++i)
            letThrough(i);
        return scanning.isReady();
    }));
    EXPECT_EQ(wait(scanning).size(), metas.size());
    EXPECT_EQ(most, window);
    QStringList inOrder;
    for (const auto &meta : metas)
        inOrder << meta.path;
    EXPECT_EQ(delivered, inOrder);
    EXPECT_EQ(ScreenshotFolderBackfillCursor(settings).load().size(), qsizetype(metas.size()));
}

TEST(FolderWatcher, SettlesAfterTheQuietTimeOrAtTheLatestTwoSecondsIntoABurst)
{
    ManualClock clock;
    FolderWatcher watcher(clock);
    QList<qint64> settledAt;
    watcher.onSettled = [&] { settledAt << clock.elapsed().count(); };
    watcher.noteChange();
    clock.advance(399ms);
    EXPECT_TRUE(settledAt.isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(settledAt, QList<qint64> { 400 });

    settledAt.clear();
    const qint64 start = clock.elapsed().count();
    for (int i = 0; i < 7; ++i) {
        watcher.noteChange();
        clock.advance(300ms);
    }
    clock.advance(1s);
    EXPECT_EQ(settledAt, QList<qint64> { start + 2000 });
}

// More changes than the kernel queues (fs.inotify.max_queued_events, 16384 by default) while
// a file is written: its closing is lost with the overflow. The watcher must settle and forget
// what it thought was being written, or that file would wait for the next launch.
TEST(FolderWatcher, AnOverflowedQueueSettlesAndForgetsFilesBeingWritten)
{
    QTemporaryDir dir;
    ManualClock clock;
    FolderWatcher watcher(clock);
    int settled = 0;
    watcher.onSettled = [&] { ++settled; };
    ASSERT_TRUE(watcher.watch({ dir.path() }));
    const QString written = dir.filePath(QStringLiteral("being-written.png"));
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.flush();
    ASSERT_TRUE(processEventsUntil([&] { return watcher.isBeingWritten(written); }));
    clock.advance(FolderWatcher::longestBurst);
    settled = 0;

    for (int i = 0; i < 9000; ++i) { // two events each: create, close
        QFile more(dir.filePath(QStringLiteral("f%1").arg(i)));
        ASSERT_TRUE(more.open(QIODevice::WriteOnly));
    }
    file.close(); // lost: the queue is full
    ASSERT_TRUE(processEventsUntil([&] { return !watcher.isBeingWritten(written); }));
    clock.advance(FolderWatcher::longestBurst);
    EXPECT_EQ(settled, 1);
}

TEST_F(SourceTest, StartScansTheFolderThenFollowsItAndACursorKeepsARestartQuiet)
{
    makeFiles(3);
    source.setCallbacks(recording());
    wait(source.start());
    ASSERT_TRUE(processEventsUntil([&] { return completions.size() == 1; }));
    EXPECT_EQ(planned, QList<int> { 3 });
    EXPECT_EQ(completions, QList<bool> { true });
    EXPECT_EQ(delivered.size(), 3);
    EXPECT_TRUE(source.isWatching());

    writeFile(folder, QStringLiteral("Screenshot from 2024-05-01 11-00-00.png"), png(6, 6, 42));
    ASSERT_TRUE(processEventsUntil([&] { return clock.pendingCount() > 0; }));
    clock.advance(FolderWatcher::quietTime);
    ASSERT_TRUE(processEventsUntil([&] { return completions.size() == 2; }));
    EXPECT_EQ(completions.last(), false);
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(delivered.size(), 4);

    source.stop();
    delivered.clear();
    wait(source.start());
    ASSERT_TRUE(processEventsUntil([&] { return completions.size() == 3; }));
    EXPECT_EQ(planned.last(), 4);
    EXPECT_TRUE(delivered.isEmpty()) << "the cursor remembers every delivered file";
}

TEST_F(SourceTest, FiftyFilesArrivingDuringTheInitialScanAreDeliveredAfterIt)
{
    makeFiles(2);
    bool hold = true;
    bool writtenDuringScan = false;
    auto callbacks = recording();
    callbacks.onNew = [&](IngestedScreenshot item) -> QCoro::Task<> {
        delivered << item.localId;
        if (hold) {
            hold = false;
            for (int i = 0; i < 50; ++i)
                writeFile(folder, QStringLiteral("burst-%1.png").arg(i), png(4, 4, 100 + i));
            writtenDuringScan = true;
        }
        co_return;
    };
    source.setCallbacks(callbacks);
    wait(source.start());
    ASSERT_TRUE(processEventsUntil([&] { return completions.size() == 1; }));
    ASSERT_TRUE(writtenDuringScan);
    ASSERT_TRUE(processEventsUntil([&] { return clock.pendingCount() > 0; }));
    clock.advance(FolderWatcher::longestBurst);
    ASSERT_TRUE(processEventsUntil([&] { return completions.size() >= 2; }));
    const QSet<QString> unique(delivered.begin(), delivered.end());
    EXPECT_EQ(unique.size(), 52);
    EXPECT_EQ(delivered.size(), 52) << "each file once";
}

TEST_F(SourceTest, AGrantWhoseFolderWasReplacedIsNotFollowed)
{
    const auto grant = FolderGrant::make(folder);
    ASSERT_TRUE(grant);
    ASSERT_TRUE(QDir().rename(folder, dir.filePath(QStringLiteral("Moved"))));
    ASSERT_TRUE(QDir().mkdir(folder));
    source.setCallbacks(recording());
    source.setFolderGrant(grant->encode());
    try {
        wait(source.start());
        FAIL() << "start succeeded";
    } catch (const ScreenshotFolderError &error) {
        EXPECT_EQ(error.kind(), ScreenshotFolderError::Kind::scopeAccessDenied);
        EXPECT_EQ(error.path(), folder);
    }
    EXPECT_TRUE(source.isStarted()) << "started but idle until stop()";
    EXPECT_FALSE(source.isWatching());
    source.stop();

    ASSERT_TRUE(QDir().rmdir(folder));
    ScreenshotFolderSource other(clock, settings);
    other.setFolderGrant(grant->encode());
    EXPECT_THROW(wait(other.start()), ScreenshotFolderError);
    other.stop();
}

// A long first scan records its progress as it goes: a source stopped and dropped half-way
// (the limit answered, Quit) has saved all but the last few deliveries.
TEST_F(SourceTest, ALongScanSavesItsCursorAsItGoes)
{
    const auto metas = makeFiles(250);
    QList<int> savedWhenDelivering;
    auto callbacks = recording();
    callbacks.onNew = [&](IngestedScreenshot item) -> QCoro::Task<> {
        delivered << item.localId;
        savedWhenDelivering << int(ScreenshotFolderBackfillCursor(settings).load().size());
        co_return;
    };
    source.setCallbacks(callbacks);
    scan(metas, true);
    ASSERT_EQ(savedWhenDelivering.size(), 250);
    EXPECT_EQ(savedWhenDelivering[99], 0);
    EXPECT_EQ(savedWhenDelivering[100], 100);
    EXPECT_EQ(savedWhenDelivering[249], 200);
    EXPECT_EQ(ScreenshotFolderBackfillCursor(settings).load().size(), 250);
    // Written to disk by the scan itself, off the owner's thread: a process killed now keeps it,
    // and the owner's settings have nothing left to write on their (GUI) thread.
    QFile file(settings.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("backfillCursor"));
}

TEST_F(SourceTest, StopDuringTheInitialScanReportsNothing)
{
    makeFiles(5);
    auto callbacks = recording();
    callbacks.onNew = [&](IngestedScreenshot item) -> QCoro::Task<> {
        delivered << item.localId;
        source.stop();
        co_return;
    };
    source.setCallbacks(callbacks);
    wait(source.start());
    ASSERT_TRUE(processEventsUntil([&] { return !delivered.isEmpty(); }));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(delivered.size(), 1);
    EXPECT_TRUE(completions.isEmpty());
    EXPECT_FALSE(source.isWatching());
}

// A first scan of a folder larger than a page goes page by page: every image once, the files
// that are no image skipped.
TEST_F(SourceTest, AFirstScanOfManyFilesGoesPageByPage)
{
    const int count = 2 * ScreenshotFolderSource::scanPageSize + 88;
    QStringList images;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("Screenshot %1.png").arg(i, 5, 10, QLatin1Char('0'));
        const QDateTime at = base.addSecs(-60 * i);
        if (i % 2)
            writeFile(folder, name, QByteArray("not an image"), at);
        else
            images << writeFile(folder, name, png(4, 4, i), at);
    }
    source.setCallbacks(recording());
    wait(source.start());
    ASSERT_TRUE(processEventsUntil([&] { return completions.size() == 1; }));
    EXPECT_EQ(planned, QList<int> { count });
    EXPECT_EQ(delivered.size(), images.size());
    EXPECT_TRUE(
        QSet<QString>(delivered.begin(), delivered.end()) == QSet<QString>(images.begin(), images.end()));
    EXPECT_EQ(ScreenshotFolderBackfillCursor(settings).load().size(), images.size());
}

} // namespace
} // namespace tessaly

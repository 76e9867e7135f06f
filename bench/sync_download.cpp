// Applying fetched screenshot records, each with its thumbnail, through the private sync engine,
// beside the floor of the same work done plainly. One benchmark, one run, both figures in its
// row:
//
// - engine_s: the records handed to the engine as fetched-changes events of 400 records (the
//   container's page of zone changes), so each goes through the engine's own preparation
//   (prepareUpsertItem: the thumbnail staged, its hi-thumb rendered) and one merge per event
//   (batchUpsert).
// - floor_s: a plain copy (as `cp` makes it) of every thumbnail into a folder plus the file store's own hi-thumb
//   rendering of it (FileStore::writeHiThumb), on as many threads as the global pool has.
// - ratio = engine_s / floor_s. Goal: at most 1.5.
//
//   bench_sync_download --benchmark_counters_tabular=true
//   TESSALY_BENCH_DOWNLOAD_RECORDS=500 bench_sync_download ...   (a quick run; default 10,000)
#include "bench/BenchApplication.h"

#include "CloudConfig/CloudConfig.h"
#include "Core/SystemClock.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Platform/Cloud/ContainerCloudService.h"
#include "Sync/ScreenshotRecordBuilder.h"
#include "Sync/SyncEngine.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/ImageSource.h"

#include "tests/support/TaskWait.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <benchmark/benchmark.h>

#include <memory>
#include <numeric>

using namespace tessaly;

namespace tessaly {
namespace {
struct DownloadBenchTag;
}
// The benchmark's way into the engine: fetched changes handed over as the cloud engine's event
// would hand them, on the engine's executor.
template<>
struct SyncEngineTestProbe<DownloadBenchTag> {
    static void applyFetched(SyncEngine &engine, std::vector<CloudRecord> records)
    {
        auto applying = engine.executor().run([&engine, records = std::move(records)]() -> QCoro::Task<> {
            CloudSyncEvents::FetchedRecordZoneChanges changes;
            changes.modifications = records;
            auto handling = engine.handleFetchedRecordZoneChanges(
                std::move(changes), engine.m_engine.get(), engine.m_startGeneration);
            co_await handling;
        });
        test::wait(applying);
    }
};
} // namespace tessaly

namespace {

// The container's page of zone changes: one fetched-changes event holds at most this many.
constexpr int kEventRecords = 400;
// Distinct thumbnail pictures; the records share them (as assets of equal content would).
constexpr int kDistinctThumbnails = 64;

int recordCount()
{
    bool ok = false;
    const int configured = qEnvironmentVariableIntValue("TESSALY_BENCH_DOWNLOAD_RECORDS", &ok);
    return ok && configured > 0 ? configured : 10000;
}

// The library, settings and caches of the run stay in one temporary folder, set before the
// library's folders are first looked up.
QTemporaryDir &runFolder()
{
    static QTemporaryDir *folder = [] {
        auto *dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/bench-sync-download-XXXXXX"));
        qputenv("TESSALY_DATA_HOME", dir->filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("TESSALY_CACHE_HOME", dir->filePath(QStringLiteral("cache")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", dir->filePath(QStringLiteral("config")).toLocal8Bit());
        return dir;
    }();
    return *folder;
}

// A display thumbnail as another machine uploads it: up to 1200 px, JPEG quality 70.
QStringList makeThumbnails(const QString &folder)
{
    QDir().mkpath(folder);
    QStringList paths;
    QRandomGenerator random(7);
    for (int i = 0; i < kDistinctThumbnails; ++i) {
        QImage picture(1200, 750, QImage::Format_RGB32);
        QPainter painter(&picture);
        QLinearGradient gradient(0, 0, 1200, 750);
        gradient.setColorAt(0, QColor::fromRgb(random.generate() & 0xffffff));
        gradient.setColorAt(1, QColor::fromRgb(random.generate() & 0xffffff));
        painter.fillRect(picture.rect(), gradient);
        for (int r = 0; r < 40; ++r)
            painter.fillRect(int(random.bounded(1100)), int(random.bounded(700)), 100, 14,
                QColor::fromRgb(random.generate() & 0xffffff));
        painter.end();
        const QString path = folder + QStringLiteral("/thumb-%1.jpg").arg(i);
        if (!picture.save(path, "JPEG", FileStore::thumbnailQuality))
            qFatal("cannot write a thumbnail");
        paths.append(path);
    }
    return paths;
}

std::vector<CloudRecord> makeRecords(int count, const QStringList &thumbnails)
{
    std::vector<CloudRecord> records;
    records.reserve(size_t(count));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QRandomGenerator random(11);
    for (int i = 0; i < count; ++i) {
        Screenshot shot(QUuid::createUuid());
        shot.createdAt = now.addSecs(-i);
        QByteArray digest(32, Qt::Uninitialized);
        for (char &byte : digest)
            byte = char(random.bounded(256));
        shot.sha256 = digest;
        shot.width = 2400;
        shot.height = 1500;
        CloudRecord record = makeRecord(shot, CloudConfig::screenshotsZoneID(), false, std::nullopt, std::nullopt, 0);
        const QString thumbnail = thumbnails.at(i % thumbnails.size());
        record.setValue(QStringLiteral("thumbnail"), CloudAsset { thumbnail, {}, QFileInfo(thumbnail).size() });
        records.push_back(std::move(record));
    }
    return records;
}

// One library with a started engine that fetches nothing by itself.
struct Library {
    std::shared_ptr<AppDatabase> database;
    std::unique_ptr<CloudContainer> container;
    std::unique_ptr<ContainerCloudService> service;
    std::unique_ptr<SyncEngine> engine;

    explicit Library(const QString &folder)
    {
        database = AppDatabase::inMemory(Clock::system());
        auto opened = CloudContainer::open(folder + QStringLiteral("/container"));
        if (!opened)
            qFatal("cannot open the container: %s", qPrintable(opened.error().message));
        container = std::move(opened).value();
        service = std::make_unique<ContainerCloudService>(*container, Clock::system());
        service->setSignedInUser(QStringLiteral("alice"));
        CloudConfig::setContainer(service.get(), &Clock::system());
        SyncEngine::Dependencies deps { database, service.get(), Clock::system() };
        deps.pendingDeletesPath = folder + QStringLiteral("/pending-cloud-deletes.json");
        deps.automaticallySync = false;
        engine = std::make_unique<SyncEngine>(std::move(deps));
        auto starting = engine->start();
        test::wait(starting);
    }
    ~Library()
    {
        engine.reset();
        CloudConfig::setContainer(nullptr, nullptr);
    }

    int64_t rowCount()
    {
        auto counting = database->dbWriter().read([](SqlConnection &db) {
            return db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM screenshot")).value_or(0);
        });
        return test::wait(counting);
    }
};

void emptyFolder(const QString &path)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
}

double engineSeconds(const std::vector<CloudRecord> &records, int64_t *applied)
{
    Library library(runFolder().filePath(QStringLiteral("engine")));
    QElapsedTimer timer;
    timer.start();
    for (size_t first = 0; first < records.size(); first += kEventRecords) {
        const size_t end = std::min(records.size(), first + size_t(kEventRecords));
        SyncEngineTestProbe<DownloadBenchTag>::applyFetched(
            *library.engine, std::vector<CloudRecord>(records.begin() + qsizetype(first), records.begin() + qsizetype(end)));
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    *applied = library.rowCount();
    return seconds;
}

double floorSeconds(const std::vector<CloudRecord> &records, const QString &thumbs)
{
    std::vector<int> indices(records.size());
    std::iota(indices.begin(), indices.end(), 0);
    QElapsedTimer timer;
    timer.start();
    QtConcurrent::blockingMap(QThreadPool::globalInstance(), indices, [&](int i) {
        const CloudRecord &record = records[size_t(i)];
        const QString name = record.recordID().recordName;
        const QString source = record.valueAs<CloudAsset>(QStringLiteral("thumbnail"))->filePath;
        const QString thumbnail = thumbs + u'/' + name + QStringLiteral(".jpg");
        // What `cp` does, without a process per file (which would flatter the engine).
        if (!QFile::copy(source, thumbnail))
            return;
        QFile file(thumbnail);
        if (!file.open(QIODevice::ReadOnly))
            return;
        FileStore::writeHiThumb(ImageSource::fromData(file.readAll()), thumbs + u'/' + name + QStringLiteral("-hi.jpg"));
    });
    return double(timer.nsecsElapsed()) / 1e9;
}

void BM_ApplyFetchedRecordsWithThumbnails(benchmark::State &state)
{
    bench::application("bench_sync_download");
    QTemporaryDir &folder = runFolder();
    const int count = int(state.range(0));
    const QStringList thumbnails = makeThumbnails(folder.filePath(QStringLiteral("fetched-assets")));
    const std::vector<CloudRecord> records = makeRecords(count, thumbnails);
    const QString floorThumbs = folder.filePath(QStringLiteral("floor-thumbs"));
    double engine = 0;
    double floor = 0;
    int64_t applied = 0;
    for (auto _ : state) {
        emptyFolder(AppFileLocations::thumbsDirectory());
        emptyFolder(AppFileLocations::originalsDirectory());
        engine = engineSeconds(records, &applied);
        emptyFolder(floorThumbs);
        floor = floorSeconds(records, floorThumbs);
        state.SetIterationTime(engine);
    }
    state.counters["records"] = count;
    state.counters["applied"] = double(applied);
    state.counters["threads"] = QThreadPool::globalInstance()->maxThreadCount();
    state.counters["engine_s"] = engine;
    state.counters["floor_s"] = floor;
    state.counters["ratio"] = floor > 0 ? engine / floor : 0;
    emptyFolder(AppFileLocations::thumbsDirectory());
    emptyFolder(floorThumbs);
}
BENCHMARK(BM_ApplyFetchedRecordsWithThumbnails)
    ->Arg(recordCount())
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace

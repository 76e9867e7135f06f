// The private sync engine's own cost on top of the cloud's:
//
// - BM_EngineSendsThousandRecords: 1,000 small screenshot records through the engine (enqueue,
//   the batches its record provider builds, the sent-changes event and the rows' completion),
//   beside BM_RawModifyOfTheSameRecords, the container's own modify of the same records in the
//   same chunks: the floor of sending them at all. Goal: at most 1.3x.
// - BM_NextBatchOverTenThousandPendingSaves: one batch request while 10,000 saves wait.
//   Goal: under 50 ms.
//
//   bench_sync_engine --benchmark_counters_tabular=true
#include "bench/BenchApplication.h"

#include "CloudConfig/CloudConfig.h"
#include "Core/SystemClock.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Platform/Cloud/ContainerCloudService.h"
#include "Sync/ScreenshotRecordBuilder.h"
#include "Sync/SyncActivityReporter.h"
#include "Sync/SyncEngine.h"

#include "tests/support/TaskWait.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace tessaly;

namespace tessaly {
namespace {
struct BenchTag;
}
// The benchmark's way to the pending changes of the running cloud engine.
template<>
struct SyncEngineTestProbe<BenchTag> {
    static size_t pendingCount(SyncEngine &engine)
    {
        auto reading = engine.executor().run([&engine] {
            return engine.m_engine ? engine.m_engine->state().pendingRecordZoneChanges().size() : size_t(0);
        });
        return test::wait(reading);
    }
    static CloudSyncEngine *cloudEngine(SyncEngine &engine)
    {
        auto reading = engine.executor().run([&engine] { return engine.m_engine.get(); });
        return test::wait(reading);
    }
};
} // namespace tessaly

namespace {

constexpr int kRecords = 1000;
constexpr int kPendingForBatch = 10000;
// The engine's batch: at most 100 saves per request. The raw floor sends the same chunks, so that
// both pay the container's durable commit per request alike (chunks of 400, the most one request
// may carry, would make the floor three commits against the engine's ten).
constexpr int kChunk = 100;

// One library with a started engine over one container folder, past its first full fetch as the
// program is: the program always gives the engine its activity reporter, which records the
// initial sync down; without one, every fetch between batches would run the first launch's
// newest-records query again.
struct Library {
    QTemporaryDir folder { QDir::tempPath() + QStringLiteral("/bench-sync-XXXXXX") };
    std::shared_ptr<AppDatabase> database;
    std::unique_ptr<CloudContainer> container;
    std::unique_ptr<ContainerCloudService> service;
    std::unique_ptr<SyncActivityReporter> reporter;
    std::unique_ptr<SyncEngine> engine;

    Library()
    {
        bench::application("bench_sync_engine");
        database = AppDatabase::inMemory(Clock::system());
        auto opened = CloudContainer::open(folder.filePath(QStringLiteral("container")));
        if (!opened)
            qFatal("cannot open the container: %s", qPrintable(opened.error().message));
        container = std::move(opened).value();
        service = std::make_unique<ContainerCloudService>(*container, Clock::system());
        service->setSignedInUser(QStringLiteral("alice"));
        CloudConfig::setContainer(service.get(), &Clock::system());
        reporter = std::make_unique<SyncActivityReporter>(Clock::system());
        SyncEngine::Dependencies deps { database, service.get(), Clock::system() };
        deps.reporter = reporter.get();
        deps.pendingDeletesPath = folder.filePath(QStringLiteral("pending-cloud-deletes.json"));
        deps.automaticallySync = false;
        engine = std::make_unique<SyncEngine>(std::move(deps));
        auto starting = engine->start();
        test::wait(starting);
        if (!test::processEventsUntil([this] { return reporter->hasCompletedInitialSyncDown(); }))
            qFatal("the engine's first fetch did not complete");
    }
    ~Library()
    {
        engine.reset();
        reporter.reset();
        CloudConfig::setContainer(nullptr, nullptr);
    }

    // Small rows whose thumbnail went up before: each record goes once, without files.
    std::vector<Screenshot> insertRows(int count)
    {
        std::vector<Screenshot> shots;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < count; ++i) {
            Screenshot shot(QUuid::createUuid());
            shot.createdAt = now.addMSecs(-i);
            shot.source = Screenshot::Source::macos; // this machine's capture, as most rows are
            shot.sha256 = shot.id().toRfc4122() + shot.id().toRfc4122();
            shot.width = 1920;
            shot.height = 1080;
            shot.thumbnailSynced = true;
            shot.cloudRecordId = SyncEngine::recordName(shot.id());
            shots.push_back(shot);
        }
        auto write = database->dbWriter().write([shots](SqlConnection &db) {
            for (const Screenshot &shot : shots)
                ScreenshotRow::insert(db, shot);
        });
        test::wait(write);
        return shots;
    }
};

void BM_EngineSendsThousandRecords(benchmark::State &state)
{
    Library library;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<Screenshot> shots = library.insertRows(kRecords);
        std::vector<QUuid> ids;
        for (const Screenshot &shot : shots)
            ids.push_back(shot.id());
        state.ResumeTiming();
        auto enqueued = library.engine->enqueue(ids, false);
        test::wait(enqueued);
        while (SyncEngineTestProbe<BenchTag>::pendingCount(*library.engine) > 0) {
            auto sending = library.engine->sendNow(QStringLiteral("bench"), SyncTrigger::userRetry, true);
            test::wait(sending);
        }
    }
    state.counters["records"] = kRecords;
}
BENCHMARK(BM_EngineSendsThousandRecords)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_RawModifyOfTheSameRecords(benchmark::State &state)
{
    Library library;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<Screenshot> shots = library.insertRows(kRecords);
        state.ResumeTiming();
        for (int first = 0; first < kRecords; first += kChunk) {
            CloudModifyRequest request;
            for (int i = first; i < std::min(kRecords, first + kChunk); ++i)
                request.recordsToSave.push_back(makeRecord(shots[size_t(i)], CloudConfig::screenshotsZoneID(),
                    false, std::nullopt, std::nullopt, 0));
            request.atomic = false;
            auto modifying = library.service->privateDatabase().modifyRecords(std::move(request));
            if (!test::wait(modifying).ok())
                state.SkipWithError("the raw modify failed");
        }
    }
    state.counters["records"] = kRecords;
}
BENCHMARK(BM_RawModifyOfTheSameRecords)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_NextBatchOverTenThousandPendingSaves(benchmark::State &state)
{
    Library library;
    const std::vector<Screenshot> shots = library.insertRows(kPendingForBatch);
    std::vector<QUuid> ids;
    for (const Screenshot &shot : shots)
        ids.push_back(shot.id());
    auto enqueued = library.engine->enqueue(ids, false);
    test::wait(enqueued);
    size_t saves = 0;
    for (auto _ : state) {
        auto requesting = library.engine->nextBatch(
            CloudSyncContext {}, SyncEngineTestProbe<BenchTag>::cloudEngine(*library.engine));
        const std::optional<CloudRecordZoneChangeBatch> batch = test::wait(requesting);
        saves = batch ? batch->recordsToSave.size() : 0;
    }
    state.counters["pending"] = double(SyncEngineTestProbe<BenchTag>::pendingCount(*library.engine));
    state.counters["batchSaves"] = double(saves);
}
BENCHMARK(BM_NextBatchOverTenThousandPendingSaves)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

} // namespace

// The initial sync of a library to a new machine, through the embedded cloud container: node A
// (a tessaly-sync-node with its own home) holds N screenshots that never went up; node B is
// empty. Both start at once; timed until B lists all N and A has nothing pending. Beside it, in
// the same run, the floor: `cp` of A's originals and thumbnails to a fresh folder on the same
// disk. Goal: at most 2x the floor. Each timed part starts once the part before it is on the disk.
//
//   bench_sync_initial --benchmark_counters_tabular=true
//   TESSALY_BENCH_INITIAL_SCREENSHOTS=10000 bench_sync_initial ...   (default 300, a quick run)
//
// The scenario, its pictures, counters and the picture cache (TESSALY_BENCH_PICTURE_CACHE) are
// in bench/InitialSyncScenario.h, shared with the same scenario through the PostgreSQL server
// (bench_sync_postgres).
#include "bench/BenchApplication.h"
#include "bench/InitialSyncScenario.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tessaly;

namespace {

int screenshotCount()
{
    const int n = qEnvironmentVariableIntValue("TESSALY_BENCH_INITIAL_SCREENSHOTS");
    return n > 0 ? n : 300;
}

void BM_InitialSyncToAnEmptyMachine(benchmark::State &state)
{
    bench::application("bench_sync_initial");
    QTemporaryDir root;
    const QString container = root.filePath(QStringLiteral("container"));
    QDir().mkpath(container);
    bench::initial_sync::run(state, screenshotCount(), root.path(), { QStringLiteral("--container"), container });
}
BENCHMARK(BM_InitialSyncToAnEmptyMachine)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

// The junk triage's scan of a library of 10,000 screenshots: the candidate search against the
// stack builder's own pass over the same screenshots (the floor: the search is that pass plus the
// snapshots, tokens and vetting it adds), goal at most 1.5x the floor; and the whole scan over a
// real store, where the main thread must never be held for more than 16 ms (the longest gap
// between two ticks of a 1 ms timer on the main thread while the scan runs).
//
//   ninja -C build bench_junk_scan && build/bench/bench_junk_scan --benchmark_counters_tabular=true

#include "BenchApplication.h"
#include "Core/ManualClock.h"
#include "Intelligence/ScreenshotClusterBuilder.h"
#include "Persistence/AppDatabase.h"
#include "VisionTypes/FeaturePrint.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/FreeSpaceProbe.h"
#include "tessaly/Maintenance/JunkCandidateFinder.h"
#include "tessaly/Maintenance/JunkTriageModel.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/support/TaskWait.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <map>
#include <random>

using namespace tessaly;

namespace {

constexpr size_t printLength = 176; // the length of our feature-print descriptor
constexpr double holdGoalMs = 16.0;
constexpr double ratioGoal = 1.5;

// A library of bursts, as the feed's stacking benchmark has it: most captures seconds after the
// previous one, some minutes or hours later, each with 20-40 words of its topic and a feature
// print near the topic's centre; one in twenty is a near-blank capture without text. The order
// is the database's (by id), not by date.
const std::vector<Screenshot> &library(size_t count)
{
    static std::map<size_t, std::vector<Screenshot>> made;
    if (auto found = made.find(count); found != made.end())
        return found->second;
    std::mt19937 random(42);
    std::uniform_int_distribution<int> percent(0, 99);
    std::normal_distribution<float> jitter(0, 0.02f);
    std::vector<Screenshot> &shots = made[count];
    QDateTime time(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC);
    int topic = 0;
    std::vector<float> centre(printLength);
    for (size_t n = 0; n < count; ++n) {
        const int roll = percent(random);
        time = time.addSecs(roll < 60 ? percent(random) % 30 : roll < 90 ? 30 + percent(random) * 3 : 3600);
        if (roll >= 60) {
            topic = percent(random) * 100 + percent(random);
            for (float &value : centre)
                value = float(percent(random)) / 1000.0f;
        }
        Screenshot s(QUuid::createUuid());
        s.createdAt = time;
        s.source = percent(random) < 90 ? Screenshot::Source::macos : Screenshot::Source::iphone;
        s.width = s.source == Screenshot::Source::macos ? 2880 : 1170;
        s.height = s.source == Screenshot::Source::macos ? 1800 : 2532;
        s.sha256 = s.id().toRfc4122() + s.id().toRfc4122();
        s.sourceLocalId = QStringLiteral("bench-%1").arg(n);
        const bool blank = percent(random) < 5;
        s.aestheticsScore = blank ? -0.8 : double(percent(random)) / 100.0 - 0.3;
        if (!blank) {
            QStringList words;
            const int wordCount = 20 + percent(random) % 21;
            for (int w = 0; w < wordCount; ++w)
                words.append(QStringLiteral("w%1x%2").arg(topic).arg(percent(random) % 60));
            s.ocrText = words.join(QLatin1Char(' '));
        }
        std::vector<float> print = centre;
        for (float &value : print)
            value += jitter(random);
        s.featurePrint = FeaturePrint::encode(print);
        shots.push_back(std::move(s));
    }
    std::sort(
        shots.begin(), shots.end(), [](const Screenshot &a, const Screenshot &b) { return a.id() < b.id(); });
    return shots;
}

// The builder alone: sorted by date, each screenshot's inputs made by the builder from its
// redaction-safe snapshot, as the search asks of it.
void BM_ClusterBuilderPass(benchmark::State &state)
{
    std::vector<Screenshot> byDate = library(size_t(state.range(0)));
    std::stable_sort(byDate.begin(), byDate.end(),
        [](const Screenshot &a, const Screenshot &b) { return a.createdAt < b.createdAt; });
    size_t items = 0;
    for (auto _ : state) {
        const auto result = ScreenshotClusterBuilder::displayItems(byDate, {}, std::nullopt,
            JunkCandidateFinder::maxGap, JunkCandidateFinder::maxSpan, JunkCandidateFinder::aspectTolerance,
            JunkCandidateFinder::maxMembers);
        items = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["items"] = double(items);
}

// The whole search, from the library's order, handed the list as the triage hands over what it
// read (the copy made for each round is not timed).
void BM_JunkCandidateSearch(benchmark::State &state)
{
    const std::vector<Screenshot> &shots = library(size_t(state.range(0)));
    size_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Screenshot> read = shots;
        state.ResumeTiming();
        const auto candidates = JunkCandidateFinder::candidates(std::move(read));
        found = candidates.size();
        benchmark::DoNotOptimize(candidates.data());
    }
    state.counters["candidates"] = double(found);
    state.counters["goal_ratio"] = ratioGoal;
}

class PlentyOfSpace : public FreeSpaceProbe {
public:
    std::optional<int64_t> availableBytes(const QString &) override { return int64_t(1) << 40; }
};

// The triage's scan over a real store holding the library: the database reads, the search on
// the thread pool and the rows handed back, timed on the main thread's event loop.
void BM_TriageScanInStore(benchmark::State &state)
{
    bench::application("bench_junk_scan");
    QTemporaryDir dir;
    ManualClock clock;
    QSettings settingsFile(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    AppSettings settings(settingsFile, nullptr, [] { return true; });
    auto open = AppDatabase::open(dir.filePath(QStringLiteral("tessaly.sqlite")), clock);
    std::shared_ptr<AppDatabase> database = test::wait(open);
    database->migrate();
    FileStore files(dir.filePath(QStringLiteral("t")), dir.filePath(QStringLiteral("o")),
        std::make_shared<PlentyOfSpace>());
    ScreenshotStore::Services services;
    services.settings = &settings;
    services.clock = &clock;
    services.fileStore = &files;
    ScreenshotStore store(database, services);
    test::wait(store.batchUpsert(library(size_t(state.range(0)))));

    JunkTriageModel model(store);
    double longestHoldMs = 0;
    size_t rows = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        double longest = 0;
        QTimer heartbeat;
        heartbeat.setInterval(1);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        sinceTick.start();
        heartbeat.start();
        test::wait(model.loadJunkTriage());
        heartbeat.stop();
        longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
        longestHoldMs = std::max(longestHoldMs, longest);
        rows = model.junkTriageRows().size();
    }
    state.counters["rows"] = double(rows);
    state.counters["longest_hold_ms"] = longestHoldMs;
    state.counters["goal_hold_ms"] = holdGoalMs;
}

} // namespace

BENCHMARK(BM_ClusterBuilderPass)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_JunkCandidateSearch)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_TriageScanInStore)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(3.0);

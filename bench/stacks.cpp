// Grouping the feed into stacks, as every feed refresh does: the remembering builder over 10,000
// and 100,000 screenshots with their content inputs (recognised-text tokens and feature prints).
// Goals: under 20 ms and under 250 ms, growing no worse than n log n. Each size runs for at
// least 3 s, so the figures are of a warm process rather than of its first allocations.
//
//   ninja -C build bench_stacks && build/bench/bench_stacks --benchmark_counters_tabular=true

#include "Intelligence/ScreenshotClusterBuilder.h"
#include "VisionTypes/FeaturePrint.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <algorithm>
#include <map>
#include <random>

using namespace tessaly;

namespace {

constexpr size_t printLength = 176; // the length of our feature-print descriptor

struct Library {
    std::vector<Screenshot> feed; // newest first
    ScreenshotClusterBuilder::ContentInputs inputs;
    QSet<QUuid> live;
};

// A library of bursts: most captures come seconds after the previous one, some minutes or hours
// later; each has 20-40 words of text from its topic's vocabulary and a feature print near its
// topic's centre, as an indexed library does.
const Library &library(size_t count)
{
    static std::map<size_t, Library> made;
    if (auto found = made.find(count); found != made.end())
        return found->second;
    std::mt19937 random(42);
    std::uniform_int_distribution<int> percent(0, 99);
    std::normal_distribution<float> jitter(0, 0.02f);
    Library &library = made[count];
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
        library.feed.push_back(s);
        library.live.insert(s.id());

        QStringList words;
        const int wordCount = 20 + percent(random) % 21;
        for (int w = 0; w < wordCount; ++w)
            words.append(QStringLiteral("w%1x%2").arg(topic).arg(percent(random) % 60));
        std::vector<float> print = centre;
        for (float &value : print)
            value += jitter(random);
        library.inputs.insert(s.id(),
            ScreenshotClusterContentInputs(s.id(), words.join(QLatin1Char(' ')), FeaturePrint::encode(print)));
    }
    std::reverse(library.feed.begin(), library.feed.end());
    return library;
}

void report(benchmark::State &state, double goalMilliseconds)
{
    state.counters["goal_ms"] = goalMilliseconds;
    state.counters["screenshots"] = double(state.range(0));
    state.SetComplexityN(state.range(0));
}

double goalFor(int64_t count)
{
    return count <= 10000 ? 20.0 : 250.0;
}

// The first build of a feed: nothing remembered, every adjacent pair tested.
void BM_FirstBuild(benchmark::State &state)
{
    const Library &lib = library(size_t(state.range(0)));
    size_t items = 0;
    for (auto _ : state) {
        ScreenshotClusterBuilder::ClusterAssignment assignment;
        const auto result = ScreenshotClusterBuilder::displayItems(lib.feed, assignment, lib.live, lib.inputs, std::nullopt);
        items = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["items"] = double(items);
    report(state, goalFor(state.range(0)));
}

// Every later refresh: the same feed again, over what the first build remembered.
void BM_Rebuild(benchmark::State &state)
{
    const Library &lib = library(size_t(state.range(0)));
    ScreenshotClusterBuilder::ClusterAssignment assignment;
    ScreenshotClusterBuilder::displayItems(lib.feed, assignment, lib.live, lib.inputs, std::nullopt);
    for (auto _ : state) {
        const auto result = ScreenshotClusterBuilder::displayItems(lib.feed, assignment, lib.live, lib.inputs, std::nullopt);
        benchmark::DoNotOptimize(result.data());
    }
    report(state, goalFor(state.range(0)));
}

} // namespace

BENCHMARK(BM_FirstBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Complexity(benchmark::oNLogN);
BENCHMARK(BM_Rebuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Complexity(benchmark::oNLogN);

// The junk triage's scan of a library of 10,000 screenshots: the candidate search against the
// stack builder's own pass over the same screenshots (the floor: the search is that pass plus the
// snapshots, tokens and vetting it adds), goal at most 1.5x the floor; and the whole scan over a
// real store, where the main thread must never be held for more than 16 ms (the longest gap
// between two ticks of a 1 ms timer on the main thread while the scan runs), once through the
// triage's model and once through its window as the tray opens it, which also lists the rows
// (and closes it again, timed apart).
// Beside each hold, the main thread's own processor time within it: the rest of a hold is time
// the thread waited for a processor on a busy machine.
//
//   ninja -C build bench_junk_scan && build/bench/bench_junk_scan --benchmark_counters_tabular=true

#include "BenchApplication.h"
#include "Core/ManualClock.h"
#include "Intelligence/ScreenshotClusterBuilder.h"
#include "LibraryInStore.h"
#include "Persistence/AppDatabase.h"
#include "VisionTypes/FeaturePrint.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/FreeSpaceProbe.h"
#include "tessaly/Maintenance/JunkCandidateFinder.h"
#include "tessaly/Maintenance/JunkTriageListModel.h"
#include "tessaly/Maintenance/JunkTriageModel.h"
#include "tessaly/Maintenance/JunkTriagePresenter.h"
#include "tessaly/Maintenance/JunkTriageView.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/support/TaskWait.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <random>

using namespace tessaly;
using tessaly::bench::LibraryInStore;
using tessaly::bench::settle;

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

// One library in a store for all benchmarks of a size: filling it takes longer than they run.
LibraryInStore &libraryInStore(size_t count)
{
    static std::map<size_t, std::unique_ptr<LibraryInStore>> made;
    std::unique_ptr<LibraryInStore> &library = made[count];
    if (!library)
        library = std::make_unique<LibraryInStore>(::library(count));
    return *library;
}

// The longest gap between two ticks of a 1 ms timer on the main thread while it runs: how long
// the main thread was held. Beside it, how much of that gap the main thread spent working (its
// own processor time): on a busy machine a gap also holds the time the thread waited for a
// processor, which no change to the program removes.
class HoldMeter {
public:
    struct Hold {
        double wallMs = 0;
        double busyMs = 0; // the main thread's processor time within the longest gap
        double longestBusyMs = 0; // the most processor time within any gap
    };

    HoldMeter()
    {
        m_heartbeat.setTimerType(Qt::PreciseTimer);
        m_heartbeat.setInterval(1);
        QObject::connect(&m_heartbeat, &QTimer::timeout, [this] { tick(); });
        m_sinceTick.start();
        m_busyAtTick = threadBusyMs();
        m_heartbeat.start();
    }
    Hold stop()
    {
        tick();
        m_heartbeat.stop();
        return m_longest;
    }

private:
    static double threadBusyMs()
    {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }
    void tick()
    {
        const double wall = double(m_sinceTick.nsecsElapsed()) / 1e6;
        const double busy = threadBusyMs() - m_busyAtTick;
        if (wall > m_longest.wallMs) {
            m_longest.wallMs = wall;
            m_longest.busyMs = busy;
        }
        m_longest.longestBusyMs = std::max(m_longest.longestBusyMs, busy);
        m_sinceTick.restart();
        m_busyAtTick = threadBusyMs();
    }

    QTimer m_heartbeat;
    QElapsedTimer m_sinceTick;
    double m_busyAtTick = 0;
    Hold m_longest;
};

void keepLongest(HoldMeter::Hold &kept, const HoldMeter::Hold &hold)
{
    if (hold.wallMs > kept.wallMs) {
        kept.wallMs = hold.wallMs;
        kept.busyMs = hold.busyMs;
    }
    kept.longestBusyMs = std::max(kept.longestBusyMs, hold.longestBusyMs);
}

void reportHold(benchmark::State &state, const HoldMeter::Hold &hold)
{
    state.counters["longest_hold_ms"] = hold.wallMs;
    state.counters["hold_busy_ms"] = hold.busyMs;
    state.counters["longest_busy_ms"] = hold.longestBusyMs;
    state.counters["goal_hold_ms"] = holdGoalMs;
}

// The triage's scan over a real store holding the library: the database reads, the search on
// the thread pool and the rows handed back, timed on the main thread's event loop.
void BM_TriageScanInStore(benchmark::State &state)
{
    bench::widgetApplication("bench_junk_scan");
    LibraryInStore &library = libraryInStore(size_t(state.range(0)));
    JunkTriageModel model(library.store);
    HoldMeter::Hold longest;
    size_t rows = 0;
    for (auto _ : state) {
        HoldMeter meter;
        test::wait(model.loadJunkTriage());
        keepLongest(longest, meter.stop());
        rows = model.junkTriageRows().size();
    }
    state.counters["rows"] = double(rows);
    reportHold(state, longest);
}

// One opening of the triage as the tray opens it: the presenter opens the window over the store,
// the window runs the scan and lists the proposals; timed from the opening until the list stands
// (and a moment after, for what the list posted), then the closing of the window on its own.
struct WindowRound {
    bool finished = false;
    HoldMeter::Hold open;
    double closeMs = 0;
    size_t rows = 0;
};

WindowRound openAndCloseWindow(JunkTriagePresenter &presenter, ScreenshotStore &store)
{
    WindowRound round;
    HoldMeter meter;
    QEventLoop scanned;
    presenter.open(&store);
    QPointer<JunkTriageView> view = presenter.view();
    QObject::connect(view, &JunkTriageView::scanFinished, &scanned, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::minutes(2), &scanned, &QEventLoop::quit);
    scanned.exec();
    if (!view || view->isLoading())
        return round;
    settle(std::chrono::milliseconds(100));
    round.open = meter.stop();
    round.rows = size_t(view->listModel()->rowCount());
    HoldMeter closing;
    view->close();
    // The window deletes itself once closed; outside any event loop of its own, that is done here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle(std::chrono::milliseconds(100));
    round.closeMs = closing.stop().wallMs;
    round.finished = true;
    return round;
}

// The triage as the program opens it, round after round. The first opening in this process is
// timed apart (cold_*): it also pays what the running program has done before the user can reach
// the tray's menu at all (the icon theme read for the tray icon and its menu, the fonts and the
// glyphs of the first widgets shown), which no opening of the window pays there.
void BM_TriageWindowScan(benchmark::State &state)
{
    bench::widgetApplication("bench_junk_scan");
    LibraryInStore &library = libraryInStore(size_t(state.range(0)));
    JunkTriagePresenter presenter({ [](const QString &) { return true; }, {} });
    const WindowRound cold = openAndCloseWindow(presenter, library.store);
    HoldMeter::Hold longest;
    double longestCloseMs = 0;
    size_t rows = 0;
    for (auto _ : state) {
        const WindowRound round = openAndCloseWindow(presenter, library.store);
        if (!round.finished) {
            state.SkipWithError("the window did not finish its scan");
            break;
        }
        keepLongest(longest, round.open);
        longestCloseMs = std::max(longestCloseMs, round.closeMs);
        rows = round.rows;
    }
    state.counters["rows"] = double(rows);
    reportHold(state, longest);
    state.counters["close_hold_ms"] = longestCloseMs;
    state.counters["cold_open_hold_ms"] = cold.open.wallMs;
    state.counters["cold_open_busy_ms"] = cold.open.busyMs;
    state.counters["cold_close_hold_ms"] = cold.closeMs;
}

} // namespace

BENCHMARK(BM_ClusterBuilderPass)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_JunkCandidateSearch)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_TriageScanInStore)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_TriageWindowScan)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);

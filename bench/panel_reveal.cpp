// The history panel's speed goals, each beside its floor, with a library of 10,000 screenshots:
//   - hot key to panel fully shown (the slide ended at its shown frame): under 250 ms, for the
//     first press after launch (the window and its feed were built by the launch, as the
//     program does once onboarding is done, and parked while the warm-up window stood in for
//     it, but never shown) and for later presses;
//   - the slide's first animation frame: within 30 ms of the press;
//   - the slide's frames (counter `frames`, 150 ms at the display's rate, about 9 at 60 Hz),
//     beside `expected_frames` at the display's rate (`display_hz`) and `dropped_frames`: a
//     frame counts as dropped where two steps of the slide lie more than one and a half display
//     intervals apart (each interval missing counts once); `longest_gap_ms` is the longest wait
//     between two steps, against `frame_interval_ms`.
// Needs an X server with a window manager (the real desktop layer places the window):
//
//   ninja -C build bench_panel_reveal && xvfb-run -a -s "-screen 0 1920x1080x24" sh -c
//     'openbox & sleep 1; build/bench/bench_panel_reveal --benchmark_counters_tabular=true'
//
// TESSALY_BENCH_NO_WARMUP=1 leaves out the parked panel's warm-up (the floor to compare with).

#include "Core/Clock.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Platform/Appearance/FakeMotionPreferenceSource.h"
#include "Platform/PanelWindow/X11PanelWindowSystem.h"
#include "tessaly/Feed/MacGridViewModel.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/FreeSpaceProbe.h"
#include "tessaly/FileStore/ThumbnailCache.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelController.h"
#include "tessaly/Shell/AppSettings.h"
#include "tessaly/Shell/HistoryPanelPresenter.h"
#include "tessaly/Shell/InProcessNotificationCenter.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/support/TaskWait.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

using namespace tessaly;

namespace {

QApplication &application()
{
    static int argc = 1;
    static char name[] = "bench_panel_reveal";
    static char *argv[] = { name, nullptr };
    // Never destroyed: the panel's windows and database end with the process.
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

// Runs the event loop until `done` holds, sleeping between events (never spinning).
template <class Predicate>
void waitUntil(Predicate done)
{
    QTimer tick;
    tick.start(2);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void runEventsFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

double threadCpuMs()
{
    timespec at {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
    return at.tv_sec * 1e3 + at.tv_nsec / 1e6;
}

class PlentyOfSpace : public FreeSpaceProbe {
public:
    std::optional<int64_t> availableBytes(const QString &) override { return int64_t(1) << 40; }
};

struct PanelHarness {
    PanelHarness()
    {
        application();
        settingsFile = std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        settings = std::make_unique<AppSettings>(*settingsFile, nullptr, [] { return true; });
        auto open = AppDatabase::open(dir.filePath(QStringLiteral("tessaly.sqlite")), Clock::system());
        database = tessaly::test::wait(open);
        database->migrate();
        std::vector<Screenshot> rows;
        QDateTime at = QDateTime(QDate(2025, 1, 1), QTime(8, 0), Qt::UTC);
        for (int i = 0; i < 10'000; ++i) {
            at = at.addSecs(i % 4 == 0 ? 400 : 6);
            Screenshot s(QUuid::createUuid());
            s.createdAt = at;
            s.source = i % 5 == 0 ? Screenshot::Source::iphone : Screenshot::Source::macos;
            s.width = 2880;
            s.height = 1800;
            s.sha256 = QByteArray::number(i).rightJustified(32, '0');
            s.generatedName = QStringLiteral("Screenshot %1").arg(i);
            s.thumbnailPath = dir.filePath(QStringLiteral("missing-%1.png").arg(i));
            rows.push_back(std::move(s));
        }
        auto write = database->dbWriter().write([rows](SqlConnection &c) {
            for (const Screenshot &s : rows)
                ScreenshotRow::insert(c, s);
        });
        tessaly::test::wait(write);
        files = std::make_unique<FileStore>(dir.filePath(QStringLiteral("t")), dir.filePath(QStringLiteral("o")),
            std::make_shared<PlentyOfSpace>());
        ScreenshotStore::Services services;
        services.settings = settings.get();
        services.fileStore = files.get();
        store = std::make_unique<ScreenshotStore>(database, services);
        store->startObserving();
        store->startWindowObservation();
        waitUntil([this] { return store->hasLoadedInitial(); });
        cache = std::make_unique<ThumbnailCache>(Clock::system(), nullptr, uint64_t(1) << 30);

        HistoryPanel::Dependencies deps;
        deps.store = [this] { return store.get(); };
        deps.settings = settings.get();
        deps.clock = &Clock::system();
        deps.notifications = &notifications;
        deps.windowSystem = &windows;
        deps.motion = &motion;
        deps.thumbnails = cache.get();
        deps.ownPid = QCoreApplication::applicationPid();
        deps.onboardingDone = [] { return true; };
        // As the program: the start-up rules around the content. Sync has not settled at the
        // window's creation, so the warm-up window stands in and the panel waits parked.
        deps.wrapContent = true;
        deps.syncSettled = [] { return false; };
        warmUp = qEnvironmentVariableIntValue("TESSALY_BENCH_NO_WARMUP") == 0;
        panel = std::make_unique<HistoryPanel>(std::move(deps));
        if (!warmUp)
            panel->controller().skipWarmUp();
        HistoryPanelPresenter::Dependencies presenterDeps;
        presenterDeps.surface = panel.get();
        presenterDeps.servicesReady = [] { return true; };
        presenterDeps.contentInstalled = [] { return true; };
        presenter = std::make_unique<HistoryPanelPresenter>(std::move(presenterDeps));
        // The launch builds the window once onboarding is done; the feed loads behind it.
        QElapsedTimer built;
        built.start();
        presenter->ensureHistoryPanelWindow();
        windowBuiltMs = built.nsecsElapsed() / 1e6;
        // Then the anchor tab, as the launch does (it stays away while the warm-up window is open).
        panel->showAnchor([this](bool continuingDrag) { presenter->revealFromAnchor(continuingDrag); });
        waitUntil([this] { return !panel->viewModel()->filtered().empty(); });
        // The launch goes on for a while before the user presses the key.
        runEventsFor(std::chrono::milliseconds(800));
    }

    // One press of the panel hot key until the slide ended; the times in milliseconds.
    struct Press {
        double shownMs = 0;
        double firstFrameMs = -1;
        // CPU of the main thread from the press to the first frame.
        double firstFrameCpuMs = -1;
        int frames = 0;
        // Milliseconds since the press of each step of the slide.
        std::vector<double> steps;
        int droppedFrames = 0;
        double longestGapMs = 0;
    };
    static double displayHz()
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        // Qt reports 60 Hz where the server names no rate (Xvfb).
        return screen && screen->refreshRate() > 0 ? screen->refreshRate() : 60;
    }
    static void countDropped(Press &press)
    {
        const double interval = 1000 / displayHz();
        for (size_t i = 1; i < press.steps.size(); ++i) {
            const double gap = press.steps[i] - press.steps[i - 1];
            press.longestGapMs = std::max(press.longestGapMs, gap);
            if (gap > 1.5 * interval)
                press.droppedFrames += int(std::lround(gap / interval)) - 1;
        }
    }
    Press press()
    {
        Press result;
        QElapsedTimer timer;
        QEventLoop loop;
        QObject context;
        double cpuAtPress = 0;
        QObject::connect(&panel->controller(), &HistoryPanelController::slideStepped, &context, [&] {
            if (result.firstFrameMs < 0) {
                result.firstFrameMs = timer.nsecsElapsed() / 1e6;
                result.firstFrameCpuMs = threadCpuMs() - cpuAtPress;
            }
            ++result.frames;
            result.steps.push_back(timer.nsecsElapsed() / 1e6);
        });
        QObject::connect(&panel->controller(), &HistoryPanelController::revealCompleted, &loop, &QEventLoop::quit);
        cpuAtPress = threadCpuMs();
        timer.start();
        presenter->togglePanel();
        loop.exec();
        result.shownMs = timer.nsecsElapsed() / 1e6;
        countDropped(result);
        return result;
    }
    void putAway()
    {
        panel->hidePanelImmediately();
        runEventsFor(std::chrono::milliseconds(100));
    }

    QTemporaryDir dir;
    std::unique_ptr<QSettings> settingsFile;
    std::unique_ptr<AppSettings> settings;
    std::shared_ptr<AppDatabase> database;
    std::unique_ptr<FileStore> files;
    std::unique_ptr<ScreenshotStore> store;
    std::unique_ptr<ThumbnailCache> cache;
    InProcessNotificationCenter notifications;
    X11PanelWindowSystem windows;
    FakeMotionPreferenceSource motion { false };
    std::unique_ptr<HistoryPanel> panel;
    std::unique_ptr<HistoryPanelPresenter> presenter;
    double windowBuiltMs = 0;
    bool warmUp = true;
};

// Lives until the process ends: its windows and database go down with the program, as in the app.
PanelHarness &harness()
{
    static PanelHarness *made = new PanelHarness;
    return *made;
}

// The display's rate and what the slide should show at it.
void reportRate(benchmark::State &state)
{
    const double hz = PanelHarness::displayHz();
    state.counters["display_hz"] = hz;
    state.counters["frame_interval_ms"] = 1000 / hz;
    state.counters["expected_frames"] = std::floor(HistoryPanelController::slideDuration.count() * hz / 1000);
}

void report(benchmark::State &state, const PanelHarness::Press &press)
{
    state.counters["shown_ms"] = press.shownMs;
    state.counters["goal_shown_ms"] = 250;
    state.counters["first_frame_ms"] = press.firstFrameMs;
    state.counters["first_frame_cpu_ms"] = press.firstFrameCpuMs;
    state.counters["goal_first_frame_ms"] = 30;
    state.counters["frames"] = press.frames;
    reportRate(state);
    state.counters["dropped_frames"] = press.droppedFrames;
    state.counters["longest_gap_ms"] = press.longestGapMs;
}

// The first press shows the window for the first time (native window mapped, feed laid out).
void hotKeyToShownFirstPress(benchmark::State &state)
{
    PanelHarness &h = harness();
    PanelHarness::Press press;
    for (auto _ : state) {
        press = h.press();
        state.SetIterationTime(press.shownMs / 1000);
        h.putAway();
    }
    report(state, press);
    state.counters["window_built_at_launch_ms"] = h.windowBuiltMs;
    state.counters["warmed_up"] = h.warmUp ? 1 : 0;
}
BENCHMARK(hotKeyToShownFirstPress)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void hotKeyToShown(benchmark::State &state)
{
    PanelHarness &h = harness();
    double worstFirstFrame = 0, worstShown = 0, worstFirstFrameCpu = 0;
    int fewestFrames = 1 << 20;
    int mostDropped = 0;
    double longestGap = 0;
    for (auto _ : state) {
        const PanelHarness::Press press = h.press();
        state.SetIterationTime(press.shownMs / 1000);
        worstFirstFrame = std::max(worstFirstFrame, press.firstFrameMs);
        worstFirstFrameCpu = std::max(worstFirstFrameCpu, press.firstFrameCpuMs);
        worstShown = std::max(worstShown, press.shownMs);
        fewestFrames = std::min(fewestFrames, press.frames);
        mostDropped = std::max(mostDropped, press.droppedFrames);
        longestGap = std::max(longestGap, press.longestGapMs);
        h.putAway();
    }
    state.counters["worst_shown_ms"] = worstShown;
    state.counters["goal_shown_ms"] = 250;
    state.counters["worst_first_frame_ms"] = worstFirstFrame;
    state.counters["worst_first_frame_cpu_ms"] = worstFirstFrameCpu;
    state.counters["goal_first_frame_ms"] = 30;
    state.counters["fewest_frames"] = fewestFrames;
    reportRate(state);
    state.counters["most_dropped_frames"] = mostDropped;
    state.counters["longest_gap_ms"] = longestGap;
}
BENCHMARK(hotKeyToShown)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

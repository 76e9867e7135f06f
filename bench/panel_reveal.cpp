// The history panel's speed goals, each beside its floor, with a library of 10,000 screenshots:
//   - hot key to panel fully shown (the slide ended at its shown frame): under 250 ms, for the
//     first press after launch (the window and its feed were built by the launch, as the
//     program does once onboarding is done, and parked while the warm-up window stood in for
//     it, but never shown) and for later presses;
//   - the slide's first animation frame: within 30 ms of the press;
//   - the slide's frames (counter `frames`, 150 ms at the display's rate, about 9 at 60 Hz):
//     the places the X server reported for the panel window on its way in (a watch on a
//     connection and a thread of its own), beside `expected_frames` at the display's rate
//     (`display_hz`) and `dropped_frames`: a frame counts as dropped where two reported places
//     lie more than one and a half display intervals apart (each interval missing counts once);
//     `longest_gap_ms` is the longest wait between two of them, against `frame_interval_ms`,
//     and `gap_cpu_ms` the GUI thread's CPU time within it. `dropped_idle` counts the dropped
//     frames of gaps in which the GUI thread used less than half the time: it was waiting (for
//     its timer, the window manager or the X server), not working; `load_1min` is the
//     machine's load. `steps` and `dropped_steps` count the same on the slide's own ticks;
//     `press_cpu_ms` is the GUI thread's CPU time from the press until the slide ended.
// Needs an X server with a window manager (the real desktop layer places the window):
//
//   ninja -C build bench_panel_reveal && xvfb-run -a -s "-screen 0 1920x1080x24" sh -c
//     'openbox & sleep 1; build/bench/bench_panel_reveal --benchmark_counters_tabular=true'
//
// Before the launch, another process maps and unmaps a frameless tool window, as a desktop's
// window manager has long been managing windows when the user presses the key: a window manager
// started a second before does first-time work (its frames, its theme) while it takes its first
// such window, holding the X server for 10-20 ms in the middle of the first slide.
// TESSALY_BENCH_FRESH_WINDOW_MANAGER=1 leaves that out.
// TESSALY_BENCH_NO_WARMUP=1 leaves out the parked panel's warm-up (the floor to compare with).
// TESSALY_BENCH_TRACE=1 prints what the GUI thread did during each press (see trace()).

#include "Core/Clock.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Platform/Appearance/FakeMotionPreferenceSource.h"
#include "Platform/PanelWindow/X11PanelWindowSystem.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/FreeSpaceProbe.h"
#include "tessaly/FileStore/ThumbnailCache.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelController.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Shell/HistoryPanelPresenter.h"
#include "tessaly/App/InProcessNotificationCenter.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/support/TaskWait.h"

#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QProcess>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

using namespace tessaly;

namespace {

// One clock for everything the bench times (the press, the slide's steps and the server's
// notices): the monotonic clock, in nanoseconds.
qint64 monotonicNs()
{
    timespec at {};
    clock_gettime(CLOCK_MONOTONIC, &at);
    return qint64(at.tv_sec) * 1'000'000'000 + at.tv_nsec;
}

double threadCpuMs()
{
    timespec at {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
    return at.tv_sec * 1e3 + at.tv_nsec / 1e6;
}

// TESSALY_BENCH_TRACE=1 prints, for every press, what the GUI thread did and when, on the
// monotonic clock in milliseconds (to line up with other traces of the same run): each event
// that took long or moved, resized, exposed or painted a window, the slide's steps and the
// places the server reported.
bool tracing()
{
    static const bool on = qEnvironmentVariableIntValue("TESSALY_BENCH_TRACE") != 0;
    return on;
}

void trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char *format, ...)
{
    if (!tracing())
        return;
    std::fprintf(stderr, "EV %.3f ", monotonicNs() / 1e6);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

class TracingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool active = false;
    int depth = 0;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!active)
            return QApplication::notify(receiver, event);
        const QEvent::Type type = event->type();
        // Read before delivery: the event may destroy its receiver (a deferred delete does).
        const char *className = receiver->metaObject()->className();
        const QByteArray objectName = receiver->objectName().toLocal8Bit();
        const bool isWindow = receiver->isWindowType()
            || (receiver->isWidgetType() && static_cast<QWidget *>(receiver)->isWindow());
        const qint64 start = monotonicNs();
        const double cpu = threadCpuMs();
        ++depth;
        const bool result = QApplication::notify(receiver, event);
        --depth;
        const double took = (monotonicNs() - start) / 1e6;
        const bool windowWork = type == QEvent::Move || type == QEvent::Resize || type == QEvent::Paint
            || type == QEvent::UpdateRequest || type == QEvent::LayoutRequest || type == QEvent::Expose
            || type == QEvent::Show || type == QEvent::Hide || type == QEvent::WindowActivate;
        if (took >= 0.3 || (windowWork && isWindow))
            std::fprintf(stderr, "EV %.3f event %*s%s %s() type=%d took=%.3f cpu=%.3f\n", start / 1e6, depth * 2, "",
                className, objectName.constData(), int(type), took, threadCpuMs() - cpu);
        return result;
    }
};

TracingApplication &application()
{
    static int argc = 1;
    static char name[] = "bench_panel_reveal";
    static char *argv[] = { name, nullptr };
    // Never destroyed: the panel's windows and database end with the process.
    static TracingApplication *app = new TracingApplication(argc, argv);
    return *app;
}

// Where the X server puts the panel window, from a connection and a thread of its own: a step of
// the slide counts as a frame once the server reports the window at its new place (the window
// manager's notice of the move, or the server's own for a window it does not manage), timed
// when it arrives, however busy the GUI thread is meanwhile.
class PlacementWatch {
public:
    struct Placement {
        qint64 ns;
        int x;
        // The GUI thread's CPU time by then.
        double guiCpuMs;
    };
    // Made on the GUI thread, whose CPU clock it reads at every notice.
    explicit PlacementWatch(xcb_window_t window)
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        pthread_getcpuclockid(pthread_self(), &m_guiCpuClock);
        if (xcb_connection_has_error(m_connection))
            return;
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        // Runs as long as the process: the harness never ends before it.
        std::thread([this] { run(); }).detach();
    }
    std::vector<Placement> since(qint64 ns)
    {
        std::lock_guard lock(m_mutex);
        std::vector<Placement> result;
        for (const Placement &p : m_placements)
            if (p.ns >= ns)
                result.push_back(p);
        return result;
    }

private:
    void run()
    {
        while (xcb_generic_event_t *event = xcb_wait_for_event(m_connection)) {
            const qint64 at = monotonicNs();
            if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
                const auto *notify = reinterpret_cast<xcb_configure_notify_event_t *>(event);
                // The window manager's notice (sent) gives the place on the screen; the server's
                // own gives it within the parent, which is the screen only for an unmanaged window.
                const bool sent = event->response_type & 0x80;
                if (sent || m_unmanaged.load()) {
                    timespec cpu {};
                    clock_gettime(m_guiCpuClock, &cpu);
                    std::lock_guard lock(m_mutex);
                    m_placements.push_back({ at, notify->x, cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6 });
                }
                if (tracing())
                    std::fprintf(stderr, "EV %.3f server configure x=%d y=%d w=%d h=%d sent=%d\n", at / 1e6,
                        notify->x, notify->y, notify->width, notify->height, int(sent));
            } else if ((event->response_type & 0x7f) == XCB_REPARENT_NOTIFY) {
                const auto *notify = reinterpret_cast<xcb_reparent_notify_event_t *>(event);
                m_unmanaged = notify->parent == xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
            }
            std::free(event);
        }
    }
    xcb_connection_t *m_connection;
    clockid_t m_guiCpuClock {};
    std::mutex m_mutex;
    std::vector<Placement> m_placements;
    std::atomic<bool> m_unmanaged { false };
};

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
        if (panel->window())
            placements = std::make_unique<PlacementWatch>(xcb_window_t(panel->window()->winId()));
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
        // CPU of the main thread from the press until the slide ended.
        double cpuMs = 0;
        // Frames: the slide's places the X server reported (see PlacementWatch).
        int frames = 0;
        // Steps: the slide's own ticks, each setting a new place.
        int steps = 0;
        int droppedFrames = 0;
        double longestGapMs = 0;
        // The GUI thread's CPU time within the longest gap between two frames. A gap the thread
        // spent mostly without CPU is time it waited (for its timer, the window manager or the
        // X server), not time it worked.
        double longestGapCpuMs = 0;
        // Dropped frames within gaps in which the GUI thread used less than half the time.
        int droppedWhileIdle = 0;
        // The same count over the slide's own ticks.
        int droppedSteps = 0;
    };
    static double displayHz()
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        // Qt reports 60 Hz where the server names no rate (Xvfb).
        return screen && screen->refreshRate() > 0 ? screen->refreshRate() : 60;
    }
    static int missingIntervals(double gapMs)
    {
        const double interval = 1000 / displayHz();
        return gapMs > 1.5 * interval ? int(std::lround(gapMs / interval)) - 1 : 0;
    }
    static void countDropped(
        Press &press, const std::vector<PlacementWatch::Placement> &frames, const std::vector<qint64> &steps)
    {
        for (size_t i = 1; i < steps.size(); ++i)
            press.droppedSteps += missingIntervals((steps[i] - steps[i - 1]) / 1e6);
        for (size_t i = 1; i < frames.size(); ++i) {
            const double gap = (frames[i].ns - frames[i - 1].ns) / 1e6;
            const double cpu = frames[i].guiCpuMs - frames[i - 1].guiCpuMs;
            const int missing = missingIntervals(gap);
            press.droppedFrames += missing;
            if (cpu < gap / 2)
                press.droppedWhileIdle += missing;
            if (gap > press.longestGapMs) {
                press.longestGapMs = gap;
                press.longestGapCpuMs = cpu;
            }
        }
    }
    Press press()
    {
        Press result;
        QEventLoop loop;
        QObject context;
        std::vector<qint64> steps;
        qint64 pressedAt = 0;
        double cpuAtPress = 0;
        QObject::connect(&panel->controller(), &HistoryPanelController::slideStepped, &context, [&] {
            const qint64 now = monotonicNs();
            if (result.firstFrameMs < 0) {
                result.firstFrameMs = (now - pressedAt) / 1e6;
                result.firstFrameCpuMs = threadCpuMs() - cpuAtPress;
            }
            steps.push_back(now);
            trace("step %zu", steps.size());
        });
        QObject::connect(&panel->controller(), &HistoryPanelController::revealCompleted, &loop, &QEventLoop::quit);
        std::optional<int> hiddenX;
        if (const std::optional<PanelFrames> frames = panel->controller().panelFrames())
            hiddenX = windows.toNative(frames->hidden).x();
        application().active = tracing();
        trace("press");
        cpuAtPress = threadCpuMs();
        pressedAt = monotonicNs();
        presenter->togglePanel();
        loop.exec();
        const qint64 shownAt = monotonicNs();
        result.shownMs = (shownAt - pressedAt) / 1e6;
        result.cpuMs = threadCpuMs() - cpuAtPress;
        // The server's last notices may still be on their way.
        runEventsFor(std::chrono::milliseconds(30));
        application().active = false;
        trace("shown");
        // Each new place on the way in is a frame; the hidden frame the reveal starts from is not.
        std::vector<PlacementWatch::Placement> frames;
        if (placements) {
            std::optional<int> lastX = hiddenX;
            for (const PlacementWatch::Placement &p : placements->since(pressedAt)) {
                if (lastX && *lastX == p.x)
                    continue;
                frames.push_back(p);
                lastX = p.x;
            }
        }
        result.frames = int(frames.size());
        result.steps = int(steps.size());
        countDropped(result, frames, steps);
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
    std::unique_ptr<PlacementWatch> placements;
    double windowBuiltMs = 0;
    bool warmUp = true;
};

// Lives until the process ends: its windows and database go down with the program, as in the app.
constexpr char mapAToolWindowArgument[] = "--map-a-tool-window";

// The child's part of warming the window manager: one frameless tool window, mapped until it is
// exposed, then unmapped.
int mapAToolWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setGeometry(0, 0, 240, 1080);
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    runEventsFor(std::chrono::milliseconds(200));
    window.hide();
    runEventsFor(std::chrono::milliseconds(200));
    return 0;
}

PanelHarness &harness()
{
    static PanelHarness *made = [] {
        if (qEnvironmentVariableIntValue("TESSALY_BENCH_FRESH_WINDOW_MANAGER") == 0)
            QProcess::execute(QStringLiteral("/proc/self/exe"), { QString::fromLatin1(mapAToolWindowArgument) });
        return new PanelHarness;
    }();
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

// The machine's load over the last minute, as `uptime` gives it: frames dropped while the
// program was idle and the machine busy are the machine's.
void reportLoad(benchmark::State &state)
{
    double load[1] {};
    if (getloadavg(load, 1) == 1)
        state.counters["load_1min"] = load[0];
}

void report(benchmark::State &state, const PanelHarness::Press &press)
{
    state.counters["shown_ms"] = press.shownMs;
    state.counters["goal_shown_ms"] = 250;
    state.counters["first_frame_ms"] = press.firstFrameMs;
    state.counters["first_frame_cpu_ms"] = press.firstFrameCpuMs;
    state.counters["goal_first_frame_ms"] = 30;
    state.counters["press_cpu_ms"] = press.cpuMs;
    state.counters["frames"] = press.frames;
    state.counters["steps"] = press.steps;
    reportRate(state);
    state.counters["dropped_frames"] = press.droppedFrames;
    state.counters["dropped_idle"] = press.droppedWhileIdle;
    state.counters["dropped_steps"] = press.droppedSteps;
    state.counters["longest_gap_ms"] = press.longestGapMs;
    state.counters["gap_cpu_ms"] = press.longestGapCpuMs;
    reportLoad(state);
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
    int mostDropped = 0, mostDroppedIdle = 0, mostDroppedSteps = 0;
    PanelHarness::Press longest;
    double cpu = 0, gaps = 0;
    for (auto _ : state) {
        const PanelHarness::Press press = h.press();
        state.SetIterationTime(press.shownMs / 1000);
        worstFirstFrame = std::max(worstFirstFrame, press.firstFrameMs);
        worstFirstFrameCpu = std::max(worstFirstFrameCpu, press.firstFrameCpuMs);
        worstShown = std::max(worstShown, press.shownMs);
        fewestFrames = std::min(fewestFrames, press.frames);
        mostDropped = std::max(mostDropped, press.droppedFrames);
        mostDroppedIdle = std::max(mostDroppedIdle, press.droppedWhileIdle);
        mostDroppedSteps = std::max(mostDroppedSteps, press.droppedSteps);
        if (press.longestGapMs > longest.longestGapMs)
            longest = press;
        cpu += press.cpuMs;
        gaps += press.longestGapMs;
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
    state.counters["most_dropped_idle"] = mostDroppedIdle;
    state.counters["most_dropped_steps"] = mostDroppedSteps;
    state.counters["longest_gap_ms"] = longest.longestGapMs;
    state.counters["gap_cpu_ms"] = longest.longestGapCpuMs;
    // Means over the presses: steadier than the worst on a shared machine.
    state.counters["mean_press_cpu_ms"] = cpu / double(state.iterations());
    state.counters["mean_longest_gap_ms"] = gaps / double(state.iterations());
    reportLoad(state);
}
BENCHMARK(hotKeyToShown)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], mapAToolWindowArgument) == 0)
        return mapAToolWindow(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

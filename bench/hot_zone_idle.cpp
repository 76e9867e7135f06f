// The screen-edge hot zone at rest: with the pointer away from the edge, the zone must not wake
// the program at all (no timer, no polling). Counts the event loop's wake-ups over a short real
// run on the X server, with the zone installed and without it (the floor), and reports both as
// wake-ups per 60 s. Goal: zero above the floor.
//
//   ninja -C build bench_hot_zone_idle && xvfb-run -a build/bench/bench_hot_zone_idle

#include "Core/Clock.h"
#include "Platform/PanelWindow/X11PanelWindowSystem.h"
#include "Platform/Windowing/X11PointerZoneSurface.h"
#include "tessaly/SystemIntegration/HotSideTrackingWindow.h"

#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <memory>

using namespace tessaly;

namespace {

constexpr int runMs = 3000;

QGuiApplication &application()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "bench_hot_zone_idle";
        static char *argv[] = { name, nullptr };
        new QGuiApplication(argc, argv);
    }
    return *qobject_cast<QGuiApplication *>(QCoreApplication::instance());
}

// Wake-ups of the event loop while it runs for `runMs`, besides the one timer that ends the run.
int64_t wakeUpsWhileIdle()
{
    QEventLoop loop;
    int64_t wakeUps = 0;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    const QMetaObject::Connection counting
        = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&wakeUps] { ++wakeUps; });
    QTimer::singleShot(runMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(counting);
    return std::max<int64_t>(0, wakeUps - 1);
}

double perMinute(int64_t wakeUps, int64_t runs)
{
    return double(wakeUps) / double(runs) * (60000.0 / runMs);
}

void BM_HotZoneIdle(benchmark::State &state)
{
    QGuiApplication &app = application();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs an X server (run under xvfb-run)");
        return;
    }
    Q_UNUSED(app);
    X11PanelWindowSystem windows;
    X11PointerZoneSurface surface;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCursor::setPos(screen.center()); // away from the edge
    HotSideTrackingWindow::Dependencies deps;
    deps.surface = &surface;
    deps.windowSystem = &windows;
    deps.clock = &Clock::system();
    deps.panelScreen = [&windows]() -> std::optional<PanelScreen> {
        const std::vector<PanelScreen> screens = windows.screens();
        return screens.empty() ? std::nullopt : std::optional(screens.front());
    };
    deps.panelFrame = [] { return std::nullopt; };
    deps.isPanelShown = [] { return false; };
    deps.panelEdge = [] { return PanelEdge::right; };
    deps.active = [] { return true; };
    HotSideTrackingWindow zone(deps);
    int64_t edgeEvents = 0;
    zone.onEnter = [&edgeEvents] { ++edgeEvents; };
    zone.onExit = [&edgeEvents] { ++edgeEvents; };
    zone.updateFrame();
    zone.startObservingScreens();
    QCoreApplication::processEvents();
    int64_t wakeUps = 0, floorWakeUps = 0, runs = 0;
    for (auto _ : state) {
        // The floor: the same wait with the zone's windows unmapped (the X connection, the
        // application and the run's own timer stay).
        state.PauseTiming();
        surface.setArea({});
        QCoreApplication::processEvents();
        floorWakeUps += wakeUpsWhileIdle();
        zone.updateFrame();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        wakeUps += wakeUpsWhileIdle();
        ++runs;
    }
    state.counters["wakeups_per_60s"] = perMinute(wakeUps, runs);
    state.counters["floor_per_60s"] = perMinute(floorWakeUps, runs);
    state.counters["edge_events"] = double(edgeEvents);
}

} // namespace

BENCHMARK(BM_HotZoneIdle)->Unit(benchmark::kMillisecond)->Iterations(5);

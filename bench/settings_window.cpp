// The settings window's first show over a library of 10,000 screenshots: the window built as the
// program builds it (every page and card, over a real store), shown, and painted once, with what
// its cards started on appearing handed back to the event loop. The floor is the same window
// without its loading work: no store, so no card reads the library. Goal: under 200 ms.

#include "BenchApplication.h"
#include "Core/ManualClock.h"
#include "FirstPaint.h"
#include "LibraryInStore.h"
#include "Persistence/AppDatabase.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/FreeSpaceProbe.h"
#include "tessaly/Settings/SettingsContext.h"
#include "tessaly/Settings/SettingsSidebar.h"
#include "tessaly/Settings/SettingsView.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/support/TaskWait.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using namespace tessaly;
using tessaly::bench::LibraryInStore;

namespace {

constexpr int libraryCount = 10'000;

std::vector<Screenshot> library(int count)
{
    std::vector<Screenshot> shots;
    shots.reserve(size_t(count));
    // Older than the store's clock: a library of earlier days, not a burst of new captures.
    QDateTime time(QDate(2020, 1, 1), QTime(8, 0), Qt::UTC);
    for (int n = 0; n < count; ++n) {
        Screenshot s(QUuid::createUuid());
        time = time.addSecs(90);
        s.createdAt = time;
        s.source = Screenshot::Source::macos;
        s.width = 2880;
        s.height = 1800;
        s.sha256 = s.id().toRfc4122() + s.id().toRfc4122();
        s.sourceLocalId = QStringLiteral("bench-%1").arg(n);
        s.ocrText = QStringLiteral("settings bench row %1").arg(n);
        shots.push_back(std::move(s));
    }
    return shots;
}

LibraryInStore &libraryInStore()
{
    static std::unique_ptr<LibraryInStore> made;
    if (!made)
        made = std::make_unique<LibraryInStore>(library(libraryCount));
    return *made;
}

SettingsContext contextFor(LibraryInStore &library, bool withStore)
{
    SettingsContext context;
    context.settings = &library.settings;
    context.store = withStore ? &library.store : nullptr;
    context.track = [](const QString &, const QMap<QString, QString> &) {};
    context.isFeatureEnabled = [](const QString &) { return false; };
    context.setOpenAtLogin = [](bool) { return true; };
    context.registerPanelHotKey = [] {};
    context.registerCaptureHotKeys = [] {};
    return context;
}

// Built, shown and painted once; then what it posted on appearing is run. Milliseconds.
double firstShow(LibraryInStore &library, bool withStore)
{
    QElapsedTimer timer;
    timer.start();
    auto view = std::make_unique<SettingsView>(contextFor(library, withStore));
    bench::PaintWatch watch;
    // The sidebar's rows are the first thing the window draws (the view itself has no surface).
    view->sidebar()->viewport()->installEventFilter(&watch);
    view->resize(715, 610);
    view->show();
    while (!watch.painted && timer.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    view.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ms;
}

void run(benchmark::State &state, bool withStore)
{
    bench::widgetApplication("bench_settings_window");
    LibraryInStore &library = libraryInStore();
    // The process's first window pays for fonts, styles and icon themes, which the running
    // program has paid before its tray menu can open the window: timed apart.
    const double cold = firstShow(library, withStore);
    double longest = 0;
    for (auto _ : state) {
        const double ms = firstShow(library, withStore);
        state.SetIterationTime(ms / 1000.0);
        longest = std::max(longest, ms);
    }
    state.counters["cold_ms"] = cold;
    state.counters["longest_ms"] = longest;
    state.counters["goal_ms"] = 200;
}

void BM_SettingsWindowFirstShow(benchmark::State &state)
{
    run(state, true);
}

void BM_SettingsWindowFirstShowFloor(benchmark::State &state)
{
    run(state, false);
}

} // namespace

BENCHMARK(BM_SettingsWindowFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SettingsWindowFirstShowFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Onboarding: from building its engine and window to the first paint of the welcome page (its
// artwork, title, callouts, page dots), beside a plain 480 x 560 window with a label and a
// button (the floor: what any window of that size pays). Offscreen platform. Goal: at most twice
// the floor and under 150 ms.
//
//   bench_onboarding_open --benchmark_min_time=2

#include "BenchApplication.h"
#include "FirstPaint.h"

#include "tessaly/App/AppSettings.h"
#include "tessaly/Onboarding/OnboardingEngine.h"
#include "tessaly/Onboarding/OnboardingFlow.h"
#include "tessaly/Onboarding/OnboardingWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

using namespace tessaly;

namespace {

using bench::PaintWatch;

bool processUntilPainted(const PaintWatch &watch)
{
    for (int round = 0; round < 100000 && !watch.painted; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return watch.painted;
}

struct Profile {
    Profile()
        : file(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
        , settings(file, nullptr, [] { return true; })
    {
    }
    QTemporaryDir dir;
    QSettings file;
    AppSettings settings;
};

void BM_OnboardingOpenToFirstPaint(benchmark::State &state)
{
    bench::widgetApplication("bench_onboarding_open");
    Profile profile;
    OnboardingPageServices services;
    services.defaults = &profile.file;
    for (auto _ : state) {
        auto engine = OnboardingEngine::makeDesktop(profile.settings, false, false, {}, {});
        OnboardingWindow window;
        window.setEngine(engine.get(), services);
        PaintWatch watch;
        window.flow()->currentPage()->installEventFilter(&watch);
        window.show();
        if (!processUntilPainted(watch))
            state.SkipWithError("the page was never painted");
        state.PauseTiming();
        window.hide();
        window.setEngine(nullptr, services);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OnboardingOpenToFirstPaint)->Unit(benchmark::kMillisecond);

// The floor: a plain window of the same size with a title, a text and a button.
void BM_PlainWindowFirstPaint(benchmark::State &state)
{
    bench::widgetApplication("bench_onboarding_open");
    for (auto _ : state) {
        QWidget window;
        window.setFixedSize(480, 560);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Tessaly"), &window));
        layout->addWidget(
            new QLabel(QStringLiteral("Instant screenshot sync across all your computers."), &window));
        layout->addWidget(new QPushButton(QStringLiteral("Continue"), &window));
        PaintWatch watch;
        window.installEventFilter(&watch);
        window.show();
        if (!processUntilPainted(watch))
            state.SkipWithError("the window was never painted");
        state.PauseTiming();
        window.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainWindowFirstPaint)->Unit(benchmark::kMillisecond);

} // namespace

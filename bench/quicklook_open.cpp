// Quick Look: from the feed's open to the first paint of the picture, for a 3840x2160 display
// image the image cache already holds, beside painting the same image scaled in a bare widget
// (the floor: what any window showing it pays). Offscreen platform.
//
//   bench_quicklook_open --benchmark_min_time=2

#include "BenchApplication.h"
#include "DesktopPicture.h"
#include "FirstPaint.h"

#include "tessaly/QuickLook/QuickLookWindow.h"
#include "tessaly/QuickLook/QuickLookZoomableImage.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QWidget>

#include <benchmark/benchmark.h>

using namespace tessaly;

namespace {

const QImage &picture()
{
    static const QImage image = bench::desktopPicture(QSize(3840, 2160));
    return image;
}

using bench::PaintWatch;

bool processUntilPainted(const PaintWatch &watch)
{
    for (int round = 0; round < 100000 && !watch.painted; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return watch.painted;
}

Screenshot shotOf(QUuid id)
{
    Screenshot shot(id);
    shot.width = 3840;
    shot.height = 2160;
    shot.thumbnailPath = QStringLiteral("/nonexistent/cached.png");
    return shot;
}

std::unique_ptr<QuickLookWindow> makeWindow()
{
    QuickLookWindow::Dependencies deps;
    // A cache hit: the decoded image at once.
    deps.preview.loadImage = [](QString, double) -> QCoro::Task<QImage> { co_return picture(); };
    return std::make_unique<QuickLookWindow>(std::move(deps));
}

// The window kept between opens, as the program keeps it: close, then open another screenshot.
void BM_QuickLookOpenToFirstPicture(benchmark::State &state)
{
    bench::widgetApplication("bench_quicklook_open");
    picture();
    auto window = makeWindow();
    for (auto _ : state) {
        PaintWatch watch;
        QWidget *canvas = window->contentView()->zoomableImage()->widget();
        canvas->installEventFilter(&watch);
        window->present(shotOf(QUuid::createUuid()), QRect(1500, 300, 300, 120), {});
        if (!processUntilPainted(watch))
            state.SkipWithError("the picture was never painted");
        canvas->removeEventFilter(&watch);
        state.PauseTiming();
        window->closeByProgram();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_QuickLookOpenToFirstPicture)->Unit(benchmark::kMillisecond);

// The first open of the program's life: the window is made too.
void BM_QuickLookFirstOpenToFirstPicture(benchmark::State &state)
{
    bench::widgetApplication("bench_quicklook_open");
    picture();
    for (auto _ : state) {
        auto window = makeWindow();
        PaintWatch watch;
        window->contentView()->zoomableImage()->widget()->installEventFilter(&watch);
        window->present(shotOf(QUuid::createUuid()), QRect(1500, 300, 300, 120), {});
        if (!processUntilPainted(watch))
            state.SkipWithError("the picture was never painted");
        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_QuickLookFirstOpenToFirstPicture)->Unit(benchmark::kMillisecond);

// The floor: a bare widget of the preview's picture size that paints the image scaled.
void BM_BareWidgetFirstPicture(benchmark::State &state)
{
    bench::widgetApplication("bench_quicklook_open");
    picture();
    for (auto _ : state) {
        bench::BarePicture widget(picture());
        widget.resize(984, 553);
        PaintWatch watch;
        widget.installEventFilter(&watch);
        widget.show();
        if (!processUntilPainted(watch))
            state.SkipWithError("the picture was never painted");
        state.PauseTiming();
        widget.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareWidgetFirstPicture)->Unit(benchmark::kMillisecond);

} // namespace

// Scrolling capture, each figure beside the floor or the goal it is judged by:
// - stitching 50 frames of 1920x1080 moved by known offsets into one tall image, against a floor
//   of one memcpy of every frame plus one write of the output (goal: at most twice the floor);
//   the counter "exact" is 1 when the stitched image equals the page row for row;
// - one frame's intake at 1080p as a run takes it (the grab, the grey thumbnail, the append to the
//   stitcher) beside one bare MIT-SHM grab of the same area (goal: under 40 ms).
//
// The intake needs an X display of at least 1920x1080, for example:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_scrolling_capture
// Without one the stitching figures still run.
//
// Measured on the shared 8-core build machine (load about 15), three repetitions, means:
// stitching 367 ms real, 266 ms CPU, exact, 4755 rows, against a floor of 179 ms (2.05x real,
// 1.49x CPU); what is left above the floor is the canvas's doubling (its copies and fresh pages)
// and the analysis of each frame. One frame's intake 9.1 ms against a bare grab of 0.34 ms, well
// under the 40 ms goal.

#include "BareShmGrab.h"
#include "Capture/ScrollStitchAccumulator.h"
#include "Platform/ScreenCapture/X11ScreenCapture.h"
#include "tessaly/CaptureUI/ScrollFrameCollector.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QRandomGenerator>
#include <QRasterWindow>
#include <QScreen>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace tessaly;

constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;
constexpr int frameCount = 50;

// A long page that reads like a screen of text: a fixed title bar, lines of word-like strokes of
// varied lengths on a light background, and a coloured block now and then; no two lines alike.
QImage pageImage(int height)
{
    QImage page(frameWidth, height, QImage::Format_RGB32);
    page.fill(QColor(250, 250, 248));
    QRandomGenerator random(11);
    for (int top = 0; top + 14 <= height; top += 22) {
        auto *row = reinterpret_cast<QRgb *>(page.scanLine(top));
        int x = 40 + int(random.bounded(60));
        const int end = 600 + int(random.bounded(1200));
        while (x < end) {
            const int word = 12 + int(random.bounded(70));
            const int shade = 20 + int(random.bounded(80));
            for (int r = 0; r < 14; ++r) {
                row = reinterpret_cast<QRgb *>(page.scanLine(top + r));
                for (int i = 0; i < word && x + i < frameWidth; ++i)
                    if ((i + r + top) % 5 != 0)
                        row[x + i] = qRgb(shade, shade, shade + 20);
            }
            x += word + 8 + int(random.bounded(6));
        }
        if (random.bounded(9) == 0) {
            const QRgb colour = qRgb(int(random.bounded(256)), int(random.bounded(256)), 200);
            for (int r = 0; r < 18 && top + r < height; ++r) {
                row = reinterpret_cast<QRgb *>(page.scanLine(top + r));
                for (int i = 1500; i < 1800; ++i)
                    row[i] = colour;
            }
        }
    }
    return page;
}

// The frames' tops in the page: moves of 30 to 120 rows, as wheel turns give.
std::vector<int> frameOffsets()
{
    std::vector<int> offsets { 0 };
    static constexpr int moves[] = { 60, 90, 45, 120, 75, 30, 105 };
    for (int i = 1; i < frameCount; ++i)
        offsets.push_back(offsets.back() + moves[i % 7]);
    return offsets;
}

struct Page {
    std::vector<int> offsets = frameOffsets();
    QImage page = pageImage(offsets.back() + frameHeight);
    // Views into the page: no copy of their own.
    std::vector<QImage> frames;
    Page()
    {
        for (const int top : offsets)
            frames.emplace_back(
                page.constScanLine(top), frameWidth, frameHeight, page.bytesPerLine(), QImage::Format_RGB32);
    }
};

Page &page()
{
    static Page *p = new Page;
    return *p;
}

void BM_Stitch_50Frames_1920x1080(benchmark::State &state)
{
    Page &p = page();
    bool exact = true;
    for (auto _ : state) {
        ScrollStitchAccumulator stitcher;
        for (const QImage &frame : p.frames)
            benchmark::DoNotOptimize(stitcher.append(frame));
        Result<std::optional<QImage>> image = stitcher.finish();
        state.PauseTiming();
        exact = exact && image && image.value() && image.value()->height() == p.page.height()
            && image.value()->convertToFormat(QImage::Format_RGB32) == p.page;
        state.ResumeTiming();
    }
    state.counters["exact"] = exact ? 1 : 0;
    state.counters["outputRows"] = p.page.height();
}
BENCHMARK(BM_Stitch_50Frames_1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: every frame copied once (as the frames arrive) and the output written once.
void BM_Floor_CopyEveryFrameAndWriteTheOutput(benchmark::State &state)
{
    Page &p = page();
    const size_t frameBytes = size_t(frameWidth) * frameHeight * 4;
    std::vector<uchar> copy(frameBytes);
    for (auto _ : state) {
        for (const QImage &frame : p.frames) {
            std::memcpy(copy.data(), frame.constBits(), frameBytes);
            benchmark::DoNotOptimize(copy.data());
        }
        QImage output(frameWidth, p.page.height(), QImage::Format_RGB32);
        std::memcpy(output.bits(), p.page.constBits(), size_t(p.page.sizeInBytes()));
        benchmark::DoNotOptimize(output.constBits());
    }
}
BENCHMARK(BM_Floor_CopyEveryFrameAndWriteTheOutput)->Unit(benchmark::kMillisecond)->UseRealTime();

// The screen shows the page at a chosen scroll position.
class PageWindow : public QRasterWindow {
public:
    PageWindow()
    {
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(0, 0, frameWidth, frameHeight);
    }
    int top = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).drawImage(QPoint(0, 0), page().page, QRect(0, top, frameWidth, frameHeight));
    }
};

struct Desktop {
    Desktop()
    {
        static int argc = 1;
        static char name[] = "bench_scrolling_capture";
        static char *argv[] = { name, nullptr };
        if (!QCoreApplication::instance())
            new QApplication(argc, argv);
        if (!capture.isAvailable())
            return;
        window = std::make_unique<PageWindow>();
        window->show();
        showAt(0);
    }

    bool fits() const
    {
        const QSize size = QGuiApplication::primaryScreen()->geometry().size();
        return size.width() >= frameWidth && size.height() >= frameHeight;
    }

    // Scrolls the window and waits until the server shows it (a column of the text area).
    void showAt(int top)
    {
        window->top = top;
        window->update();
        const QImage expected = page().page.copy(100, top, 1, frameHeight);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (capture.grab(QRect(100, 0, 1, frameHeight)).convertToFormat(QImage::Format_RGB32) == expected)
                return;
        }
    }

    X11ScreenCapture capture;
    std::unique_ptr<PageWindow> window;
};

Desktop &desktop()
{
    // Never destroyed: its window would go after the toolkit's thread storage at exit.
    static Desktop *d = new Desktop;
    return *d;
}

bool ready(benchmark::State &state)
{
    if (!desktop().capture.isAvailable()) {
        state.SkipWithError("no X display");
        return false;
    }
    if (!desktop().fits()) {
        state.SkipWithError("the screen is smaller than 1920x1080");
        return false;
    }
    return true;
}

void BM_Floor_OneShmGrab_1920x1080(benchmark::State &state)
{
    if (!ready(state))
        return;
    bench::timeBareShmGrab(state, frameWidth, frameHeight);
}
BENCHMARK(BM_Floor_OneShmGrab_1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

// One tick's work on a screen that scrolled since the last: the grab, the thumbnail and its
// comparison, the append. The scrolling itself (and a new run once the image is at its cap) is
// left out of the figure.
void BM_FrameIntake_1920x1080(benchmark::State &state)
{
    if (!ready(state))
        return;
    Desktop &d = desktop();
    const std::vector<int> &offsets = page().offsets;
    auto collector = std::make_unique<ScrollFrameCollector>();
    size_t next = 0;
    int appended = 0;
    int taken = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (next == offsets.size()) {
            collector = std::make_unique<ScrollFrameCollector>();
            next = 0;
        }
        d.showAt(offsets[next++]);
        const int before = collector->scrolledHeight();
        state.ResumeTiming();
        const QImage frame = d.capture.grab(QRect(0, 0, frameWidth, frameHeight));
        const bool took = collector->intake(frame);
        state.PauseTiming();
        taken += took ? 1 : 0;
        appended += collector->scrolledHeight() > before ? 1 : 0;
        state.ResumeTiming();
    }
    state.counters["taken"] = taken;
    state.counters["lengthened"] = appended;
    state.counters["shm"] = d.capture.lastGrabUsedSharedMemory() ? 1 : 0;
}
BENCHMARK(BM_FrameIntake_1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

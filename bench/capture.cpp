// Screen capture on X11, each figure beside the floor or the goal it is judged by:
// - the grab of a 1920x1080 display, against one bare MIT-SHM request of the same area;
// - capture to a PNG file at 1920x1080 and 3840x2160 (goals 60 ms and 150 ms), with the PNG
//   tuned for speed against the same encoder at its default level;
// - hot key to overlay shown (goal 150 ms): from the capture request to the overlay's first paint,
//   after the warm-up the program does once launched; the first press is also given on its own;
// - hot key to overlay shown with a compositing manager (xcompmgr, started here): the live,
//   translucent overlay needs no still first;
// - capture to the row in the library at 1920x1080 (goal 250 ms), the flash left out (it runs
//   before the ingest and lasts 230 ms by design);
// - the original and thumbnails of a 1920x1080 capture written with the thumbnails scaled from
//   the picture in memory, against decoding the PNG again for them.
//
// Needs an X display of at least 3840x2160 with a window manager, for example:
//   xvfb-run -a -s "-screen 0 3840x2160x24" sh -c 'openbox & sleep 1; build/bench/bench_capture'
// The screen shows a generated screenshot (title bar, sidebar, text-like strokes, a photo-like
// area), so the PNG compresses like a real one.

#include "BareShmGrab.h"
#include "Core/AtomicFile.h"
#include "Core/Clock.h"
#include "Persistence/AppDatabase.h"
#include "Platform/ScreenCapture/X11ScreenCapture.h"
#include "tessaly/CaptureUI/CapturePngEncoder.h"
#include "tessaly/CaptureUI/CaptureService.h"
#include "tessaly/CaptureUI/CaptureWindows.h"
#include "tessaly/CaptureUI/RegionSelectionController.h"
#include "tessaly/CaptureUI/RegionSelectionView.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/FreeSpaceProbe.h"
#include "tests/App/CaptureTestSupport.h"
#include "tests/support/AppDatabaseIngestStore.h"
#include "tests/support/TaskWait.h"

#include <benchmark/benchmark.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QBuffer>
#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRasterWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <optional>

namespace {

using namespace tessaly;

// TESSALY_BENCH_SCREEN=text leaves the photo-like area out: a screen of windows, text and flat
// areas only, as most desktops are, where the deflater's level weighs more than on a photograph.
bool photoOnScreen()
{
    return qEnvironmentVariable("TESSALY_BENCH_SCREEN") != QLatin1String("text");
}

QImage screenshotImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 244));
    QPainter painter(&image);
    const int w = size.width(), h = size.height();
    painter.fillRect(0, 0, w, 40, QColor(226, 226, 230));
    painter.fillRect(0, 40, w / 6, h - 40, QColor(236, 238, 242));
    QRandomGenerator random(7);
    const bool photo = photoOnScreen();
    for (int y = h / 2; photo && y < h * 5 / 6; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = w * 2 / 3; x < w - 40; ++x) {
            const int noise = int(random.bounded(12));
            line[x] = qRgb((x / 4) % 200 + noise, (y / 3) % 200 + noise, 160 + noise);
        }
    }
    painter.setPen(QPen(QColor(32, 32, 36), 2));
    for (int y = 80; y < h - 30; y += 24) {
        int x = w / 6 + 30;
        const int right = photo && y > h / 2 && y < h * 5 / 6 ? w * 2 / 3 - 20 : w - 40;
        while (x < right) {
            const int word = 3 + int(random.bounded(8));
            for (int c = 0; c < word && x < right; ++c, x += 9) {
                const int g = 7 + int(random.bounded(7));
                painter.drawLine(x, y + 14 - g, x + int(random.bounded(6)), y + 14);
            }
            x += 10 + int(random.bounded(14));
        }
    }
    return image;
}

class ScreenPicture : public QRasterWindow {
public:
    explicit ScreenPicture(QSize size)
        : picture(screenshotImage(size))
    {
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(QRect(QPoint(0, 0), size));
    }
    QImage picture;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, picture); }
};

struct Desktop {
    Desktop()
    {
        static int argc = 1;
        static char name[] = "bench_capture";
        static char *argv[] = { name, nullptr };
        if (!QCoreApplication::instance())
            new QApplication(argc, argv);
        if (!capture.isAvailable())
            return;
        picture = std::make_unique<ScreenPicture>(QGuiApplication::primaryScreen()->geometry().size());
        picture->show();
        QElapsedTimer timer;
        timer.start();
        // Until the server shows the picture (a pixel of the text area).
        while (timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (capture.grab(QRect(0, 0, 1, 41)).pixelColor(0, 40) == picture->picture.pixelColor(0, 40))
                break;
        }
    }
    QSize size() const { return QGuiApplication::primaryScreen()->geometry().size(); }

    X11ScreenCapture capture;
    std::unique_ptr<ScreenPicture> picture;
};

Desktop &desktop()
{
    // Never destroyed: its window would go after the toolkit's thread storage at exit, which
    // crashed the run's last step.
    static Desktop *d = new Desktop;
    return *d;
}

bool ready(benchmark::State &state, QSize needed = QSize(1920, 1080))
{
    if (!desktop().capture.isAvailable()) {
        state.SkipWithError("no X display");
        return false;
    }
    if (desktop().size().width() < needed.width() || desktop().size().height() < needed.height()) {
        state.SkipWithError("the screen is smaller than the capture");
        return false;
    }
    return true;
}

void BM_Floor_OneShmGrab_1920x1080(benchmark::State &state)
{
    if (!ready(state))
        return;
    bench::timeBareShmGrab(state, 1920, 1080);
}
BENCHMARK(BM_Floor_OneShmGrab_1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Grab_1920x1080(benchmark::State &state)
{
    if (!ready(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(desktop().capture.grab(QRect(0, 0, 1920, 1080)));
    state.counters["shm"] = desktop().capture.lastGrabUsedSharedMemory() ? 1 : 0;
}
BENCHMARK(BM_Grab_1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

// As the program grabs: the grab's memory is given back after each capture, so every grab
// starts from fresh pages, and the picture is released after the hand-off.
void BM_GrabAsTheProgram_1920x1080(benchmark::State &state)
{
    if (!ready(state))
        return;
    for (auto _ : state) {
        QImage image = desktop().capture.grab(QRect(0, 0, 1920, 1080));
        benchmark::DoNotOptimize(image.constBits());
        desktop().capture.releaseGrabMemory();
    }
}
BENCHMARK(BM_GrabAsTheProgram_1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

long minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A 3840x2160 grab and encoding as the first capture after a rest finds them (arg 1: the grab's
// memory given back before each; the grab then makes a new segment from a memory file where the
// server takes those, else reads through the socket) beside one that follows another capture
// (arg 0), and beside a first grab into a new shared segment (arg 2: a pixel's grab makes the
// segment first, as every first grab did before the socket read). Our process's minor faults per
// capture say how much of the difference is pages made anew.
void BM_GrabAndEncodeAfterRest_4K(benchmark::State &state)
{
    if (!ready(state, QSize(3840, 2160)))
        return;
    const bool afterRest = state.range(0) >= 1;
    const bool intoNewSegment = state.range(0) == 2;
    double grabMs = 0, encodeMs = 0;
    long faults = 0;
    for (auto _ : state) {
        if (afterRest)
            desktop().capture.releaseGrabMemory();
        if (intoNewSegment)
            benchmark::DoNotOptimize(desktop().capture.grab(QRect(0, 0, 1, 1)));
        const long faultsBefore = minorFaults();
        QElapsedTimer timer;
        timer.start();
        QImage image = desktop().capture.grab(QRect(0, 0, 3840, 2160));
        grabMs += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        benchmark::DoNotOptimize(CapturePngEncoder::encode(image));
        encodeMs += double(timer.nsecsElapsed()) / 1e6;
        faults += minorFaults() - faultsBefore;
    }
    const double n = double(state.iterations());
    state.counters["grab_ms"] = grabMs / n;
    state.counters["encode_ms"] = encodeMs / n;
    state.counters["minor_faults"] = double(faults) / n;
    state.SetLabel(intoNewSegment                                ? "after rest: new segment"
            : afterRest && desktop().capture.segmentsFromFiles() ? "after rest: new memory file segment"
            : afterRest                                          ? "after rest: read through the socket"
                                                                 : "grab memory kept");
}
BENCHMARK(BM_GrabAndEncodeAfterRest_4K)->Arg(0)->Arg(1)->Arg(2)->MinTime(2.0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Grab, encode and write the file atomically; arg 0: height (1080 or 2160); arg 1: the encoder:
// 1 ours (strips on several threads, "up" or "sub" per row, zlib level 6, level 5 at 4K),
// 2 libspng at level 1 with the sub filter on one thread, 0 libspng at its defaults.
void BM_CaptureToPngFile(benchmark::State &state)
{
    const QSize size = state.range(0) == 2160 ? QSize(3840, 2160) : QSize(1920, 1080);
    if (!ready(state, size))
        return;
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/capture.png");
    const int64_t encoder = state.range(1);
    qint64 bytes = 0;
    benchmark::DoNotOptimize(desktop().capture.grab(QRect(QPoint(0, 0), size))); // warm
    for (auto _ : state) {
        const QImage image = desktop().capture.grab(QRect(QPoint(0, 0), size));
        const QByteArray png = encoder == 1 ? CapturePngEncoder::encode(image)
            : encoder == 2 ? CapturePngEncoder::encodeSpng(image, CapturePngEncoder::Settings {})
                           : CapturePngEncoder::encodeWithDefaults(image);
        if (!AtomicFile::write(path, png))
            state.SkipWithError("write failed");
        bytes = png.size();
    }
    state.counters["png_bytes"] = double(bytes);
    state.SetLabel(encoder == 1 ? "ours: parallel strips, up or sub per row"
            : encoder == 2      ? "libspng level 1, sub, one thread"
                                : "libspng defaults");
}
BENCHMARK(BM_CaptureToPngFile)
    ->ArgsProduct({ { 1080, 2160 }, { 1, 2, 0 } })
    ->ArgNames({ "height", "encoder" })
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

double processCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// When the server reports the first map and the first exposure of any window after `start`,
// to see whether a press waits on the server or on our own work.
class MapAndExposeTimes : public QAbstractNativeEventFilter {
public:
    explicit MapAndExposeTimes(const QElapsedTimer &start)
        : m_start(start)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~MapAndExposeTimes() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    void reset() { mapped = exposed = -1; }
    double mapped = -1;
    double exposed = -1;
    std::vector<std::pair<double, uint8_t>> trace;

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const uint8_t kind = static_cast<xcb_generic_event_t *>(message)->response_type & 0x7f;
        const double now = double(m_start.nsecsElapsed()) / 1e6;
        if (qEnvironmentVariableIsSet("TESSALY_BENCH_TRACE") && trace.size() < 200)
            trace.push_back({ now, kind });
        if (kind == XCB_MAP_NOTIFY && mapped < 0)
            mapped = now;
        else if (kind == XCB_EXPOSE && exposed < 0)
            exposed = now;
        return false;
    }

private:
    const QElapsedTimer &m_start;
};

// From the capture request (what the hot key's handler makes) to the overlay's first paint.
void BM_HotKeyToOverlayShown(benchmark::State &state)
{
    if (!ready(state))
        return;
    // Arg 1: with a compositing manager, whose overlay is live and needs no still.
    QProcess compositor;
    if (state.range(0) == 1) {
        compositor.start(QStringLiteral("xcompmgr"), {});
        QElapsedTimer waited;
        waited.start();
        while (
            compositor.waitForStarted(5000) && !desktop().capture.hasCompositor() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!desktop().capture.hasCompositor()) {
            state.SkipWithError("xcompmgr did not start");
            return;
        }
    }
    QStringList log;
    std::vector<std::pair<QString, CaptureReporter::Properties>> events;
    CaptureReporter reporter = test::recordingReporter(log, events);
    CaptureWindows windows(Clock::system(), reporter);
    CaptureService::Dependencies deps;
    deps.screenCapture = &desktop().capture;
    deps.interaction = &windows;
    deps.clock = &Clock::system();
    deps.reporter = reporter;
    deps.settings.captureDelay = [] { return 0; };
    deps.settings.autoCopyAfterCapture = [] { return false; };
    deps.settings.captureSoundEnabled = [] { return false; };
    CaptureService service(std::move(deps));
    // What the program does once launched: the displays cached and the overlay's window made.
    service.prewarmContentCache();
    // Until the warm-up has done its work, as it has long before a user's first press.
    test::processEventsUntil([] { return false; }, 500);
    double toOverlayTotal = 0;
    double firstPress = -1;
    double firstPressCpu = -1;
    double firstMapped = -1;
    double firstExposed = -1;
    double firstToOverlay = -1;
    QElapsedTimer timer;
    MapAndExposeTimes serverTimes(timer);
    // When the first overlay's paint event arrives.
    struct PaintStart : QObject {
        explicit PaintStart(const QElapsedTimer &t)
            : timer(t)
        {
        }
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                fprintf(stderr, "trace %8.2f ms paint event\n", double(timer.nsecsElapsed()) / 1e6);
            return false;
        }
        const QElapsedTimer &timer;
    } paintStart(timer);
    for (auto _ : state) {
        serverTimes.reset();
        const double cpuAtStart = processCpuMs();
        timer.start();
        auto capturing = service.capture(CaptureMode::region, CaptureTrigger::hotkey);
        auto shown = [] {
            RegionSelectionController *overlay = RegionSelectionController::current();
            return overlay && overlay->view() && overlay->view()->hasPainted();
        };
        while (!RegionSelectionController::current())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double toOverlay = double(timer.nsecsElapsed()) / 1e6;
        if (firstPress < 0 && qEnvironmentVariableIsSet("TESSALY_BENCH_TRACE"))
            RegionSelectionController::current()->view()->installEventFilter(&paintStart);
        while (!shown())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (firstPress < 0) {
            if (qEnvironmentVariableIsSet("TESSALY_BENCH_TRACE")) {
                for (const auto &[at, kind] : serverTimes.trace)
                    fprintf(stderr, "trace %8.2f ms event %d\n", at, int(kind));
                fprintf(stderr, "trace %8.2f ms painted (overlay asked at %.2f)\n",
                    double(timer.nsecsElapsed()) / 1e6, toOverlay);
            }
            firstPress = double(timer.nsecsElapsed()) / 1e6;
            firstPressCpu = processCpuMs() - cpuAtStart;
            firstMapped = serverTimes.mapped;
            firstExposed = serverTimes.exposed;
            firstToOverlay = toOverlay;
        }
        toOverlayTotal += toOverlay;
        RegionSelectionController::current()->cancel(QStringLiteral("escape"));
        test::wait(capturing);
    }
    // The part before the overlay exists: grab of the still, displays and windows.
    state.counters["to_overlay_ms"] = toOverlayTotal / double(state.iterations());
    // The first press makes the overlay's window; later ones show it again.
    state.counters["first_press_ms"] = firstPress;
    // Where the first press spends its time: our CPU time, the overlay's window asked to show,
    // the server's MapNotify and first Expose (-1: none came before the first paint).
    state.counters["first_cpu_ms"] = firstPressCpu;
    state.counters["first_show_ms"] = firstToOverlay;
    state.counters["first_map_ms"] = firstMapped;
    state.counters["first_expose_ms"] = firstExposed;
    const QSize screen = desktop().size();
    state.SetLabel(QStringLiteral("%1 overlay at %2x%3")
                       .arg(QLatin1String(state.range(0) == 1 ? "live (compositor)" : "still"))
                       .arg(screen.width())
                       .arg(screen.height())
                       .toStdString());
    if (state.range(0) == 1) {
        compositor.terminate();
        compositor.waitForFinished(5000);
        while (desktop().capture.hasCompositor())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}
BENCHMARK(BM_HotKeyToOverlayShown)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0)
                             : -1;
}

// Resident memory kept between captures by the overlay's windows: the program warmed up without
// a compositor, one still capture, then a compositor starts and one live capture follows. Kept:
// what stays resident after that, above what the process held before the service existed.
void BM_ResidentBetweenCaptures(benchmark::State &state)
{
    if (!ready(state))
        return;
    const auto press = [](CaptureService &service) {
        auto capturing = service.capture(CaptureMode::region, CaptureTrigger::hotkey);
        test::processEventsUntil([] {
            RegionSelectionController *overlay = RegionSelectionController::current();
            return overlay && overlay->view() && overlay->view()->hasPainted();
        });
        RegionSelectionController::current()->cancel(QStringLiteral("escape"));
        test::wait(capturing);
        // The views go on the next turn.
        test::processEventsUntil([] { return false; }, 200);
    };
    for (auto _ : state) {
        test::processEventsUntil([] { return false; }, 200);
        const double before = residentMb();
        QStringList log;
        std::vector<std::pair<QString, CaptureReporter::Properties>> events;
        CaptureReporter reporter = test::recordingReporter(log, events);
        auto windows = std::make_unique<CaptureWindows>(Clock::system(), reporter);
        CaptureService::Dependencies deps;
        deps.screenCapture = &desktop().capture;
        deps.interaction = windows.get();
        deps.clock = &Clock::system();
        deps.reporter = reporter;
        deps.settings.captureDelay = [] { return 0; };
        deps.settings.autoCopyAfterCapture = [] { return false; };
        deps.settings.captureSoundEnabled = [] { return false; };
        auto service = std::make_unique<CaptureService>(std::move(deps));
        service->prewarmContentCache();
        test::processEventsUntil([] { return false; }, 500);
        press(*service);
        const double afterStill = residentMb();
        QProcess compositor;
        compositor.start(QStringLiteral("xcompmgr"), {});
        test::processEventsUntil([&] { return desktop().capture.hasCompositor(); }, 5000);
        press(*service);
        const double afterLive = residentMb();
        compositor.terminate();
        compositor.waitForFinished(5000);
        test::processEventsUntil([] { return !desktop().capture.hasCompositor(); }, 5000);
        state.counters["kept_after_still_mb"] = afterStill - before;
        state.counters["kept_after_live_mb"] = afterLive - before;
        service.reset();
        windows.reset();
    }
    state.SetLabel("overlay windows kept, 1 screen");
}
BENCHMARK(BM_ResidentBetweenCaptures)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

class PlentyOfSpace : public FreeSpaceProbe {
public:
    std::optional<int64_t> availableBytes(const QString &) override { return int64_t(1) << 40; }
};

// A full-screen capture until its row is in the library database (sound, flash and clipboard
// left out).
void BM_CaptureToRowInLibrary_1920x1080(benchmark::State &state)
{
    if (!ready(state))
        return;
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> database
        = test::wait(AppDatabase::open(dir.path() + QStringLiteral("/tessaly.sqlite")));
    database->migrate();
    test::AppDatabaseIngestStore store(database);
    FileStore files(dir.path() + QStringLiteral("/thumbs"), dir.path() + QStringLiteral("/originals"),
        std::make_shared<PlentyOfSpace>());
    QStringList log;
    std::vector<std::pair<QString, CaptureReporter::Properties>> events;
    test::RecordingInteraction interaction(log);
    CaptureService::Dependencies deps;
    deps.screenCapture = &desktop().capture;
    deps.interaction = &interaction;
    deps.clock = &Clock::system();
    deps.store = &store;
    deps.fileStore = &files;
    deps.reporter = test::recordingReporter(log, events);
    deps.settings.captureDelay = [] { return 0; };
    deps.settings.autoCopyAfterCapture = [] { return false; };
    deps.settings.captureSoundEnabled = [] { return false; };
    CaptureService service(std::move(deps));
    int n = 0;
    test::wait(service.capture(CaptureMode::fullScreen, CaptureTrigger::hotkey)); // warm
    test::wait(files.waitForBackgroundWork());
    for (auto _ : state) {
        // A different pixel each time, so every capture is new content.
        state.PauseTiming();
        desktop().picture->picture.setPixel(1900, 5, qRgb(n % 256, n / 256 % 256, 7));
        desktop().picture->requestUpdate();
        desktop().picture->update();
        QCoreApplication::processEvents();
        ++n;
        state.ResumeTiming();
        if (!test::wait(service.capture(CaptureMode::fullScreen, CaptureTrigger::hotkey)))
            state.SkipWithError("capture not stored");
        state.PauseTiming();
        test::wait(files.waitForBackgroundWork());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CaptureToRowInLibrary_1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The file part of the hand-off: the original and its thumbnails for a 1920x1080 capture.
// Arg 0: the thumbnails decoded from the PNG again (the floor this replaces); 1: scaled from the
// picture in memory, as captures now hand it over.
void BM_OriginalAndThumbnails_1920x1080(benchmark::State &state)
{
    const QImage image = screenshotImage(QSize(1920, 1080));
    const QByteArray png = CapturePngEncoder::encode(image);
    const QImage decoded = state.range(0) == 1 ? image : QImage();
    QTemporaryDir dir;
    int n = 0;
    for (auto _ : state) {
        const QString base = dir.path() + QStringLiteral("/%1").arg(n++);
        benchmark::DoNotOptimize(FileStore::writeOriginalAndThumbnails(png, base + QStringLiteral(".png"),
            base + QStringLiteral(".jpg"), base + QStringLiteral("-hi.jpg"), false, decoded));
    }
    state.SetLabel(state.range(0) == 1 ? "from the picture in memory" : "floor: PNG decoded again");
}
BENCHMARK(BM_OriginalAndThumbnails_1920x1080)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

namespace {
// The parts of a 3840x2160 capture to file, to see where its time goes.
void BM_Part_4K(benchmark::State &state)
{
    if (!ready(state, QSize(3840, 2160)))
        return;
    const QImage image = desktop().capture.grab(QRect(0, 0, 3840, 2160));
    QTemporaryDir dir;
    const QByteArray png = CapturePngEncoder::encode(image);
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0:
            benchmark::DoNotOptimize(desktop().capture.grab(QRect(0, 0, 3840, 2160)));
            break;
        case 1:
            benchmark::DoNotOptimize(image.convertToFormat(QImage::Format_RGB888));
            break;
        case 2:
            benchmark::DoNotOptimize(CapturePngEncoder::encode(image));
            break;
        case 3:
            benchmark::DoNotOptimize(AtomicFile::write(dir.path() + QStringLiteral("/x.png"), png));
            break;
        }
    }
    state.SetLabel(
        QStringList({ "grab", "convert", "encode", "write" }).at(int(state.range(0))).toStdString());
}
BENCHMARK(BM_Part_4K)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

// ---- key to file: the running program beside scrot, maim and `flameshot full` -------------
//
// The running `tessaly` (a private home with onboarding done) gets its full-screen key
// (Ctrl+Shift+6) through XTest; an inotify watch on the library's originals folder sees the PNG
// arrive (its rename into place), and the program's log says when the row is in the library.
// The peers, bound to no key here, are timed from their start to their file closed in a
// watched folder. All capture the same screen (the generated screenshot above). Run through
// bench/run-capture-peers, which installs the peers from Debian and runs this at 1920x1080 and
// at 3840x2160; a peer that is not installed is skipped.

#include "tests/support/TessalyProcessEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTime>

#include <xcb/xcbext.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/uio.h>

#include <algorithm>
#include <chrono>
#include <optional>

namespace {

using SteadyClock = std::chrono::steady_clock;

double msSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// Key presses through XTest's FakeInput, written out as the extension defines it.
class XTestKeyboard {
public:
    XTestKeyboard()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        static xcb_extension_t xtest = { "XTEST", 0 };
        const xcb_query_extension_reply_t *extension = xcb_get_extension_data(m_connection, &xtest);
        m_available = extension && extension->present;
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        m_minKeycode = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto *mapping = xcb_get_keyboard_mapping_reply(m_connection,
            xcb_get_keyboard_mapping(m_connection, setup->min_keycode, uint8_t(count)), nullptr);
        if (mapping) {
            const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping);
            m_perKeycode = mapping->keysyms_per_keycode;
            m_keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(mapping));
            free(mapping);
        }
    }
    ~XTestKeyboard() { xcb_disconnect(m_connection); }
    bool available() const { return m_available; }

    uint8_t keycode(xcb_keysym_t keysym) const
    {
        for (size_t i = 0; m_perKeycode && i < m_keysyms.size(); ++i)
            if (m_keysyms[i] == keysym)
                return uint8_t(m_minKeycode + i / m_perKeycode);
        return 0;
    }
    // 2: press, 3: release.
    void fake(uint8_t type, uint8_t keycode)
    {
        struct {
            uint8_t major = 0, minor = 0;
            uint16_t length = 0;
            uint8_t type = 0, detail = 0;
            uint16_t pad0 = 0;
            uint32_t time = 0, root = 0, pad1[2] = {};
            int16_t rootX = 0, rootY = 0;
            uint32_t pad2 = 0;
            uint16_t pad3 = 0;
            uint8_t pad4 = 0, deviceid = 0;
        } request;
        static_assert(sizeof(request) == 36);
        request.type = type;
        request.detail = keycode;
        request.root = m_root;
        static xcb_extension_t xtest = { "XTEST", 0 };
        xcb_protocol_request_t protocol { 2, &xtest, 2, 1 };
        iovec parts[4] {};
        parts[2].iov_base = &request;
        parts[2].iov_len = sizeof(request);
        xcb_send_request(m_connection, 0, parts + 2, &protocol);
    }
    void flush() { xcb_flush(m_connection); }
    // Holds Ctrl+Shift, then presses `key` at the moment it returns, then lets go of all three.
    SteadyClock::time_point chord(xcb_keysym_t key)
    {
        const uint8_t control = keycode(0xffe3), shift = keycode(0xffe1), target = keycode(key);
        fake(2, control);
        fake(2, shift);
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        const SteadyClock::time_point pressed = SteadyClock::now();
        fake(2, target);
        flush();
        fake(3, target);
        fake(3, shift);
        fake(3, control);
        flush();
        return pressed;
    }

private:
    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
    bool m_available = false;
    int m_minKeycode = 0;
    int m_perKeycode = 0;
    std::vector<xcb_keysym_t> m_keysyms;
};

// A watch on one folder: when a visible file is closed after writing or renamed into it.
class FolderWatch {
public:
    explicit FolderWatch(const QString &folder)
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QDir().mkpath(folder);
        m_watch
            = inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~FolderWatch() { close(m_fd); }
    bool valid() const { return m_fd >= 0 && m_watch >= 0; }
    // The name of the next visible file finished in the folder, or empty after `timeoutMs`.
    // Runs `idle` between polls (the bench's own window repaints there).
    QString next(int timeoutMs, const std::function<void()> &idle = {})
    {
        const SteadyClock::time_point start = SteadyClock::now();
        while (msSince(start) < timeoutMs) {
            pollfd fd { m_fd, POLLIN, 0 };
            if (::poll(&fd, 1, idle ? 0 : 1) > 0) {
                alignas(inotify_event) char buffer[4096];
                const ssize_t length = read(m_fd, buffer, sizeof(buffer));
                for (ssize_t at = 0; at < length;) {
                    const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                    const QString name = event->len ? QFile::decodeName(event->name) : QString();
                    at += ssize_t(sizeof(inotify_event) + event->len);
                    if (!name.isEmpty() && !name.startsWith(QLatin1Char('.')))
                        return name;
                }
            }
            if (idle)
                idle();
        }
        return {};
    }

private:
    int m_fd = -1;
    int m_watch = -1;
};

// Lets the bench's own picture window repaint (the program hides its windows over it).
void pumpBench()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 0);
    ::poll(nullptr, 0, 0);
}

// Changes one pixel of the screen's picture, so that each capture is new content, and waits
// until the server shows it.
void changeScreen(int n)
{
    Desktop &d = desktop();
    const QRgb colour = qRgb(n % 256, n / 256 % 256, 99);
    d.picture->picture.setPixel(1900, 5, colour);
    d.picture->update();
    QElapsedTimer waited;
    waited.start();
    while (
        waited.elapsed() < 5000 && d.capture.grab(QRect(1900, 5, 1, 1)).pixel(0, 0) != QColor(colour).rgb())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void idleFor(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QString screenLabel()
{
    const QSize size = desktop().size();
    return QStringLiteral("%1x%2%3")
        .arg(size.width())
        .arg(size.height())
        .arg(QLatin1String(photoOnScreen() ? "" : " text"));
}

// Adds the capture trace's intervals in `log` ("signpost end png_encode #6 118 ms") to `totals`.
void addStageTimes(const QByteArray &log, std::map<QString, double> &totals)
{
    static const QRegularExpression interval(QStringLiteral("signpost end (\\w+) #\\d+ (\\d+) ms"));
    for (const QRegularExpressionMatch &match : interval.globalMatch(QString::fromUtf8(log)))
        totals[match.captured(1)] += match.captured(2).toDouble();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void BM_KeyToFile_Tessaly(benchmark::State &state)
{
    if (!ready(state))
        return;
    XTestKeyboard keys;
    if (!keys.available()) {
        state.SkipWithError("no XTEST on the display");
        return;
    }
    QTemporaryDir home;
    const QString config = home.path() + QStringLiteral("/config/halvrn7");
    QDir().mkpath(config);
    QFile settings(config + QStringLiteral("/Tessaly.conf"));
    settings.open(QIODevice::WriteOnly);
    // A user past the onboarding, with the default settings otherwise.
    settings.write("[General]\nmacOnboardingDone=true\nonboardingDone=true\ncapture.shortcuts.freed=true\n");
    // More settings lines for a comparison run (e.g. "hotSide.enabled=false\n").
    settings.write(qgetenv("TESSALY_BENCH_EXTRA_SETTINGS"));
    settings.close();
    FolderWatch originals(home.path() + QStringLiteral("/library/Tessaly/originals"));
    QProcess tessaly;
    QProcessEnvironment environment = test::tessalyProcessEnvironment(home.path());
    // The capture trace's intervals, read back from the log into the stage counters.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
        environment.value(QStringLiteral("QT_LOGGING_RULES"))
            + QStringLiteral(";halvrn7.tessaly.capture.debug=true")
            // More categories for a look at one run (e.g. "halvrn7.tessaly.*.debug=true").
            + (qEnvironmentVariableIsSet("TESSALY_BENCH_LOG_RULES")
                    ? QLatin1Char(';') + qEnvironmentVariable("TESSALY_BENCH_LOG_RULES")
                    : QString()));
    tessaly.setProcessEnvironment(environment);
    tessaly.setProcessChannelMode(QProcess::MergedChannels);
    tessaly.start(QStringLiteral(TESSALY_EXECUTABLE), {});
    QByteArray log;
    auto readLog = [&] {
        tessaly.waitForReadyRead(0);
        log += tessaly.readAll();
    };
    QElapsedTimer started;
    started.start();
    while (!log.contains("prewarmContentCache: content cached") && started.elapsed() < 30'000
        && tessaly.state() != QProcess::NotRunning) {
        readLog();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (!log.contains("prewarmContentCache: content cached")) {
        state.SkipWithError("tessaly did not warm its capture up");
        fprintf(stderr, "%s\n", log.constData());
        return;
    }
    // The launch's own work (feed, thumbnails, indexer) ends before the first key.
    idleFor(2000);
    readLog();
    double fileTotal = 0, rowTotal = 0, panelRowTotal = 0, worstFile = 0, firstFile = 0, worstPanelRow = 0,
           firstPanelRow = 0;
    // Medians as well: on a machine shared with other work one stalled capture moves the mean.
    std::vector<double> panelRows, fileToPanelRows;
    std::map<QString, double> stageTotals;
    qint64 bytes = 0;
    int n = 0;
    for (auto _ : state) {
        changeScreen(++n);
        const qsizetype logStart = log.size();
        const SteadyClock::time_point pressed = keys.chord(0x36); // "6"
        const QString file = originals.next(10'000, [&] {
            readLog();
            pumpBench();
        });
        const double toFile = msSince(pressed);
        // The row in the library (the ingest's answer) and the row in the panel (the feed shows
        // one screenshot more), each taken when its line first arrives; either may come first.
        std::optional<double> toRow, toPanelRow;
        while ((!toRow || !toPanelRow) && msSince(pressed) < 10'000) {
            const QByteArray since = log.mid(logStart);
            if (!toRow && since.contains("ingest OK"))
                toRow = msSince(pressed);
            if (!toPanelRow && since.contains("feed: showing"))
                toPanelRow = msSince(pressed);
            if (toRow && toPanelRow)
                break;
            readLog();
            pumpBench();
        }
        if (file.isEmpty() || !toRow || !toPanelRow) {
            state.SkipWithError("no capture arrived");
            fprintf(stderr, "%s\n", log.mid(logStart).constData());
            break;
        }
        state.SetIterationTime(toFile / 1e3);
        if (qEnvironmentVariableIsSet("TESSALY_BENCH_DUMP")) {
            // On the program's own clock, to lay beside its log lines.
            const QTime now = QTime::currentTime();
            auto at = [&](double ms) {
                return now.addMSecs(-qint64(msSince(pressed) - ms)).toString(QStringLiteral("hh:mm:ss.zzz"));
            };
            fprintf(stderr, "bench: key %s, file %s, row %s, panel row %s\n", qPrintable(at(0)),
                qPrintable(at(toFile)), qPrintable(at(*toRow)), qPrintable(at(*toPanelRow)));
        }
        if (fileTotal == 0) {
            firstFile = toFile;
            firstPanelRow = *toPanelRow;
        }
        fileTotal += toFile;
        rowTotal += *toRow;
        panelRowTotal += *toPanelRow;
        panelRows.push_back(*toPanelRow);
        fileToPanelRows.push_back(*toPanelRow - toFile);
        worstPanelRow = std::max(worstPanelRow, *toPanelRow);
        worstFile = std::max(worstFile, toFile);
        bytes = QFileInfo(home.path() + QStringLiteral("/library/Tessaly/originals/") + file).size();
        // The capture reveals the panel: its own key puts it away before the next press.
        idleFor(qEnvironmentVariableIntValue("TESSALY_BENCH_GAP")
                ? qEnvironmentVariableIntValue("TESSALY_BENCH_GAP")
                : 600);
        readLog();
        if (log.mid(logStart).contains("slideIn:")) {
            keys.chord(0x32); // "2"
            idleFor(800);
        }
        readLog();
        // Read once the capture has ended: its hand-off interval closes after "ingest OK".
        addStageTimes(log.mid(logStart), stageTotals);
    }
    tessaly.terminate();
    tessaly.waitForFinished(10'000);
    if (qEnvironmentVariableIsSet("TESSALY_BENCH_DUMP"))
        fprintf(stderr, "%s\n", log.constData());
    if (n > 0) {
        state.counters["key_to_file_ms"] = fileTotal / n;
        state.counters["key_to_row_ms"] = rowTotal / n;
        state.counters["key_to_panel_row_ms"] = panelRowTotal / n;
        state.counters["worst_key_to_panel_row_ms"] = worstPanelRow;
        state.counters["median_key_to_panel_row_ms"] = median(panelRows);
        // The part after the encoding: from the original on disk to the row in the panel.
        state.counters["median_file_to_panel_row_ms"] = median(fileToPanelRows);
        state.counters["worst_key_to_file_ms"] = worstFile;
        // The first capture after the launch's quiet makes the grab's memory anew; the others,
        // a second or two apart, find it kept from the ones before.
        state.counters["first_key_to_file_ms"] = firstFile;
        state.counters["first_key_to_panel_row_ms"] = firstPanelRow;
        state.counters["png_kb"] = double(bytes) / 1024.0;
        state.counters["goal_ms"] = 100;
        // Where the time goes, inside the program: waiting for our windows' area to be
        // repainted, the grab, the PNG encoding and the whole hand-off to the library.
        const std::pair<const char *, const char *> stages[] = { { "settle_ms", "content_filter_resolve" },
            { "grab_ms", "sck_capture" }, { "encode_ms", "png_encode" }, { "ingest_ms", "ingest" } };
        for (const auto &[counter, interval] : stages)
            state.counters[counter] = stageTotals[QLatin1String(interval)] / n;
    }
    state.SetLabel(QStringLiteral("tessaly (running program), %1").arg(screenLabel()).toStdString());
}
BENCHMARK(BM_KeyToFile_Tessaly)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// A peer started as its key binding would start it; timed to its file finished in `folder`.
struct Peer {
    const char *name;
    QString program;
    std::function<QStringList(const QString &folder, int n)> arguments;
};

void runPeer(benchmark::State &state, const Peer &peer)
{
    if (!ready(state))
        return;
    if (QStandardPaths::findExecutable(peer.program).isEmpty()) {
        state.SkipWithError("not installed");
        return;
    }
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/shots");
    FolderWatch watch(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A private configuration: no notifications, no first-start messages, no update checks.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
    QDir().mkpath(dir.path() + QStringLiteral("/config/flameshot"));
    QFile ini(dir.path() + QStringLiteral("/config/flameshot/flameshot.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write(
        "[General]\nshowStartupLaunchMessage=false\nshowDesktopNotification=false\ndisabledTrayIcon=true\n"
        "checkForUpdates=false\nshowHelp=false\nsaveAfterCopy=false\n");
    ini.close();
    double total = 0, worst = 0;
    qint64 bytes = 0;
    int n = 0;
    auto once = [&](bool timed) -> bool {
        changeScreen(1000 + n);
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        const SteadyClock::time_point start = SteadyClock::now();
        process.start(peer.program, peer.arguments(folder, n));
        const QString file = watch.next(10'000, pumpBench);
        const double ms = msSince(start);
        process.waitForFinished(10'000);
        if (file.isEmpty()) {
            fprintf(stderr, "%s: %s\n", peer.name, process.readAll().constData());
            return false;
        }
        if (timed) {
            state.SetIterationTime(ms / 1e3);
            total += ms;
            worst = std::max(worst, ms);
            bytes = QFileInfo(folder + QLatin1Char('/') + file).size();
            ++n;
        }
        idleFor(300);
        return true;
    };
    if (!once(false)) { // the first start reads the program from disk
        state.SkipWithError("no file arrived");
        return;
    }
    for (auto _ : state) {
        if (!once(true)) {
            state.SkipWithError("no file arrived");
            return;
        }
    }
    state.counters["start_to_file_ms"] = total / n;
    state.counters["worst_start_to_file_ms"] = worst;
    state.counters["png_kb"] = double(bytes) / 1024.0;
    state.SetLabel(QStringLiteral("%1, %2").arg(QLatin1String(peer.name), screenLabel()).toStdString());
}

void BM_KeyToFile_Scrot(benchmark::State &state)
{
    runPeer(state, { "scrot", QStringLiteral("scrot"), [](const QString &folder, int n) {
                        return QStringList { QStringLiteral("%1/scrot-%2.png").arg(folder).arg(n) };
                    } });
}
BENCHMARK(BM_KeyToFile_Scrot)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KeyToFile_Maim(benchmark::State &state)
{
    runPeer(state, { "maim", QStringLiteral("maim"), [](const QString &folder, int n) {
                        return QStringList { QStringLiteral("%1/maim-%2.png").arg(folder).arg(n) };
                    } });
}
BENCHMARK(BM_KeyToFile_Maim)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KeyToFile_FlameshotFull(benchmark::State &state)
{
    runPeer(state, { "flameshot full", QStringLiteral("flameshot"), [](const QString &folder, int) {
                        return QStringList { QStringLiteral("full"), QStringLiteral("-p"), folder };
                    } });
}
BENCHMARK(BM_KeyToFile_FlameshotFull)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The PNG of the screen with the encoder's settings side by side: size and time of each, for
// the choice of encode()'s defaults. Args: the deflater (0 igzip, 1 zlib), its level, and 1 when
// every row picks its filter.
void BM_PngSettings(benchmark::State &state)
{
    if (!ready(state))
        return;
    const QImage image = desktop().capture.grab(QRect(QPoint(0, 0), desktop().size()));
    using Deflater = CapturePngEncoder::Tuning::Deflater;
    const bool zlib = state.range(0) == 1;
    const CapturePngEncoder::Tuning tuning { zlib ? Deflater::zlib : Deflater::igzip, int(state.range(1)),
        state.range(2) == 1 };
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray png = CapturePngEncoder::encode(image, tuning);
        bytes = png.size();
    }
    state.counters["png_kb"] = double(bytes) / 1024.0;
    state.SetLabel(QStringLiteral("%1, %2 level %3, %4")
                       .arg(screenLabel())
                       .arg(QLatin1String(zlib ? "zlib" : "igzip"))
                       .arg(state.range(1))
                       .arg(QLatin1String(state.range(2) == 1 ? "filter per row" : "sub"))
                       .toStdString());
}
BENCHMARK(BM_PngSettings)
    ->ArgsProduct({ { 0 }, { 0, 1, 2, 3 }, { 0, 1 } })
    ->ArgsProduct({ { 1 }, { 1, 3, 4, 5, 6 }, { 0, 1 } })
    ->ArgNames({ "zlib", "level", "per_row" })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The encoder alone on the generated screenshot, no display needed: arg 0 the height (1080 or
// 2160), arg 1 the threads (1, or 0 for one per core as captures use it), arg 2 the deflater: 0
// as captures choose it (zlib level 6, level 5 at 4K), 1 the fast floor the captures used
// before (zlib level 3 at 1080p, igzip level 2 at 4K). The CPU time counts every thread's work,
// so it reads the same on a machine that is busy with other work.
void BM_EncodeOnly(benchmark::State &state)
{
    const QSize size = state.range(0) == 2160 ? QSize(3840, 2160) : QSize(1920, 1080);
    const QImage image = screenshotImage(size);
    const bool large = qint64(size.width()) * size.height() > CapturePngEncoder::largeFramePixels;
    using Deflater = CapturePngEncoder::Tuning::Deflater;
    CapturePngEncoder::Tuning tuning;
    if (state.range(2) == 1)
        tuning = { large ? Deflater::igzip : Deflater::zlib, large ? 2 : 3, true };
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray png = CapturePngEncoder::encode(image, tuning, int(state.range(1)));
        bytes = png.size();
    }
    state.counters["png_kb"] = double(bytes) / 1024.0;
    state.SetLabel(QStringLiteral("%1x%2%3, %4, %5")
                       .arg(size.width())
                       .arg(size.height())
                       .arg(QLatin1String(photoOnScreen() ? "" : " text"))
                       .arg(QLatin1String(state.range(1) == 1 ? "one thread" : "one per core"))
                       .arg(QLatin1String(state.range(2) == 1 ? (large ? "floor: igzip level 2" : "floor: zlib level 3")
                               : large                         ? "zlib level 5"
                                                               : "zlib level 6"))
                       .toStdString());
}
BENCHMARK(BM_EncodeOnly)
    ->ArgsProduct({ { 1080, 2160 }, { 1, 0 }, { 0, 1 } })
    ->ArgNames({ "height", "threads", "zlib" })
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

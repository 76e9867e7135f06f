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
#include <QScreen>
#include <QTemporaryDir>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace {

using namespace tessaly;

QImage screenshotImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 244));
    QPainter painter(&image);
    const int w = size.width(), h = size.height();
    painter.fillRect(0, 0, w, 40, QColor(226, 226, 230));
    painter.fillRect(0, 40, w / 6, h - 40, QColor(236, 238, 242));
    QRandomGenerator random(7);
    for (int y = h / 2; y < h * 5 / 6; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = w * 2 / 3; x < w - 40; ++x) {
            const int noise = int(random.bounded(12));
            line[x] = qRgb((x / 4) % 200 + noise, (y / 3) % 200 + noise, 160 + noise);
        }
    }
    painter.setPen(QPen(QColor(32, 32, 36), 2));
    for (int y = 80; y < h - 30; y += 24) {
        int x = w / 6 + 30;
        const int right = y > h / 2 && y < h * 5 / 6 ? w * 2 / 3 - 20 : w - 40;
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
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const size_t bytes = size_t(1920) * 1080 * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void *memory = shmat(id, nullptr, 0);
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    xcb_shm_attach(c, seg, uint32_t(id), 0);
    shmctl(id, IPC_RMID, nullptr);
    for (auto _ : state) {
        free(xcb_shm_get_image_reply(
            c, xcb_shm_get_image(c, root, 0, 0, 1920, 1080, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0), nullptr));
        benchmark::DoNotOptimize(memory);
    }
    xcb_shm_detach(c, seg);
    shmdt(memory);
    xcb_disconnect(c);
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

// Grab, encode and write the file atomically; arg 0: height (1080 or 2160); arg 1: the encoder:
// 1 ours (strips on several threads, level 1, sub filter), 2 libspng at level 1 with the sub
// filter on one thread, 0 libspng at its defaults.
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
            : encoder == 2                  ? CapturePngEncoder::encodeSpng(image, CapturePngEncoder::Settings {})
                                            : CapturePngEncoder::encodeWithDefaults(image);
        if (!AtomicFile::write(path, png))
            state.SkipWithError("write failed");
        bytes = png.size();
    }
    state.counters["png_bytes"] = double(bytes);
    state.SetLabel(encoder == 1 ? "ours: parallel strips, level 1, sub"
            : encoder == 2    ? "libspng level 1, sub, one thread"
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
    void reset()
    {
        mapped = exposed = -1;
    }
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
        while (compositor.waitForStarted(5000) && !desktop().capture.hasCompositor() && waited.elapsed() < 5000)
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
                fprintf(stderr, "trace %8.2f ms painted (overlay asked at %.2f)\n", double(timer.nsecsElapsed()) / 1e6, toOverlay);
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
BENCHMARK(BM_HotKeyToOverlayShown)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : -1;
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
    std::shared_ptr<AppDatabase> database = test::wait(AppDatabase::open(dir.path() + QStringLiteral("/tessaly.sqlite")));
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
        benchmark::DoNotOptimize(FileStore::writeOriginalAndThumbnails(
            png, base + QStringLiteral(".png"), base + QStringLiteral(".jpg"), base + QStringLiteral("-hi.jpg"), false, decoded));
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
    state.SetLabel(QStringList({ "grab", "convert", "encode", "write" }).at(int(state.range(0))).toStdString());
}
BENCHMARK(BM_Part_4K)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

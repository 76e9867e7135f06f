// The annotation editor's opening, goal under 100 ms to the canvas's first paint, each beside its
// floor (offscreen platform):
//   - FeedEditorWindow::open (the program's "Edit Screenshot" window) with an already decoded
//     3840x2160 picture, to the first paint of its canvas, the window made anew each time as
//     after a save or a cancel closed the last one; beside painting the same picture into a bare
//     widget of the canvas's size;
//   - the feed's edit action (FeedScreen::editShot: the image choice, the decode of the PNG
//     through the image cache at the feed's size cap, the window) to that first paint; beside the
//     decode alone (the same image cache call, and the bare decode on the calling thread).
// Wall-clock times: what the user waits for.
//
//   ninja -C build bench_editor_open && build/bench/bench_editor_open --benchmark_min_time=2

#include "BenchApplication.h"
#include "DesktopPicture.h"
#include "FirstPaint.h"

#include "Core/ManualClock.h"
#include "Persistence/AppDatabase.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Editor/AnnotationCanvas.h"
#include "tessaly/Editor/ScreenshotEditorView.h"
#include "tessaly/Editor/ScreenshotEditorWindow.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/FreeSpaceProbe.h"
#include "tessaly/FileStore/ThumbnailCache.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/ToastHUD.h"
#include "tests/support/TaskWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

using namespace tessaly;

namespace {

constexpr double feedDecodeCap = 3000; // what the feed's edit action decodes at most

const QImage &picture()
{
    static const QImage image = bench::desktopPicture(QSize(3840, 2160));
    return image;
}

using bench::PaintWatch;

// Notes the first editor canvas that handles a paint event.
class CanvasPaintWatch : public QObject {
public:
    QPointer<AnnotationCanvas> canvas;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!canvas && event->type() == QEvent::Paint)
            canvas = qobject_cast<AnnotationCanvas *>(watched);
        return false;
    }
};

bool processUntil(const std::function<bool()> &condition)
{
    // Waits for events (a decode ends on another thread), never longer than a generous deadline.
    const QDeadlineTimer deadline(30'000);
    QTimer wake;
    wake.start(1);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return condition();
}

// Deletes what the closed window left for later, outside the timing.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

Screenshot shotOf(const QImage &image, std::optional<QString> path = std::nullopt)
{
    Screenshot shot(QUuid::createUuid());
    shot.createdAt = QDateTime::currentDateTimeUtc();
    shot.width = image.width();
    shot.height = image.height();
    shot.originalPath = std::move(path);
    return shot;
}

// The editor window as the program makes it, over its own settings file, without a store.
struct EditorHarness {
    EditorHarness()
    {
        bench::widgetApplication("bench_editor_open");
        settings
            = std::make_unique<QSettings>(dir.filePath(QStringLiteral("editor.ini")), QSettings::IniFormat);
        ScreenshotEditorWindow::Dependencies deps;
        deps.clock = &Clock::system();
        deps.settings = settings.get();
        deps.editorSettings = settings.get();
        deps.track = [](const QString &, const QMap<QString, QString> &) {};
        editor = std::make_unique<ScreenshotEditorWindow>(std::move(deps));
    }
    // Waits for the first paint of the canvas of the window just opened. The watch is on the
    // application: the feed opens the window inside the event loop, and its canvas may paint in
    // the same turn.
    bool waitForFirstPaint()
    {
        CanvasPaintWatch watch;
        qApp->installEventFilter(&watch);
        const bool painted = processUntil([&] { return watch.canvas != nullptr; });
        qApp->removeEventFilter(&watch);
        if (watch.canvas)
            canvasSize = watch.canvas->size();
        return painted;
    }
    void close()
    {
        editor->closeEditorWindow();
        flushDeletes();
    }

    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<ScreenshotEditorWindow> editor;
    QSize canvasSize;
};

void BM_EditorWindowOpenToFirstCanvasPaint(benchmark::State &state)
{
    EditorHarness harness;
    const QImage &base = picture();
    for (auto _ : state) {
        harness.editor->open(shotOf(base), base, {});
        if (!harness.waitForFirstPaint()) {
            state.SkipWithError("the canvas was never painted");
            break;
        }
        state.PauseTiming();
        harness.close();
        state.ResumeTiming();
    }
    state.counters["canvas_w"] = harness.canvasSize.width();
    state.counters["canvas_h"] = harness.canvasSize.height();
}
BENCHMARK(BM_EditorWindowOpenToFirstCanvasPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

QSize editorCanvasSize()
{
    static const QSize size = [] {
        EditorHarness harness;
        harness.editor->open(shotOf(picture()), picture(), {});
        harness.waitForFirstPaint();
        const QSize measured = harness.canvasSize;
        harness.close();
        return measured.isValid() ? measured : QSize(860, 484);
    }();
    return size;
}

// The floor: a bare widget of the canvas's size that paints the picture scaled into it.
void BM_BareWidgetFirstPaint(benchmark::State &state)
{
    bench::widgetApplication("bench_editor_open");
    picture();
    const QSize size = editorCanvasSize();
    for (auto _ : state) {
        bench::BarePicture widget(picture());
        widget.resize(size);
        PaintWatch watch;
        widget.installEventFilter(&watch);
        widget.show();
        if (!processUntil([&] { return watch.painted; })) {
            state.SkipWithError("the picture was never painted");
            break;
        }
        state.PauseTiming();
        widget.hide();
        state.ResumeTiming();
    }
    state.counters["canvas_w"] = size.width();
    state.counters["canvas_h"] = size.height();
}
BENCHMARK(BM_BareWidgetFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

class PlentyOfSpace : public FreeSpaceProbe {
public:
    std::optional<int64_t> availableBytes(const QString &) override { return int64_t(1) << 40; }
};

// The feed over a real (empty) library, with the program's editor window as its neighbour, and
// the picture as a PNG file on disk.
struct FeedHarness {
    FeedHarness()
        : toasts(clock, true)
        , thumbnails(clock, nullptr, uint64_t(8) << 30)
    {
        settingsFile
            = std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        settings = std::make_unique<AppSettings>(*settingsFile, nullptr, [] { return true; });
        auto open = AppDatabase::open(dir.filePath(QStringLiteral("tessaly.sqlite")), clock);
        database = test::wait(open);
        database->migrate();
        files = std::make_unique<FileStore>(dir.filePath(QStringLiteral("t")),
            dir.filePath(QStringLiteral("o")), std::make_shared<PlentyOfSpace>());
        ScreenshotStore::Services services;
        services.settings = settings.get();
        services.clock = &clock;
        services.fileStore = files.get();
        store = std::make_unique<ScreenshotStore>(database, services);
        model = std::make_unique<FeedViewModel>(*store, *settings);
        FeedScreenNeighbours neighbours;
        neighbours.toasts = &toasts;
        neighbours.editor = editor.editor.get();
        screen = std::make_unique<FeedScreen>(*model, thumbnails, neighbours);
        path = dir.filePath(QStringLiteral("picture.png"));
        picture().save(path, "png");
    }
    ~FeedHarness()
    {
        editor.close();
        screen.reset();
    }

    QTemporaryDir dir;
    ManualClock clock;
    ToastHUD toasts;
    ThumbnailCache thumbnails;
    std::unique_ptr<QSettings> settingsFile;
    std::unique_ptr<AppSettings> settings;
    std::shared_ptr<AppDatabase> database;
    std::unique_ptr<FileStore> files;
    std::unique_ptr<ScreenshotStore> store;
    std::unique_ptr<FeedViewModel> model;
    EditorHarness editor;
    std::unique_ptr<FeedScreen> screen;
    QString path;
};

// Each time the decoded picture is dropped first (the full-size cache empties as under memory
// pressure), so every open decodes the file again, as the first edit of a screenshot does.
void BM_FeedEditActionToFirstCanvasPaint(benchmark::State &state)
{
    bench::widgetApplication("bench_editor_open");
    picture();
    FeedHarness harness;
    const Screenshot shot = shotOf(picture(), harness.path);
    for (auto _ : state) {
        state.PauseTiming();
        harness.thumbnails.handleMemoryPressure();
        state.ResumeTiming();
        [[maybe_unused]] auto editing = harness.screen->editShot(shot, false);
        if (!harness.editor.waitForFirstPaint()) {
            state.SkipWithError("the canvas was never painted");
            break;
        }
        state.PauseTiming();
        harness.editor.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FeedEditActionToFirstCanvasPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the decode the edit action waits for, alone: the same image cache call on the same
// file (its worker thread, the same cap), the decoded picture dropped first each time.
void BM_DecodeAlone(benchmark::State &state)
{
    bench::widgetApplication("bench_editor_open");
    picture();
    FeedHarness harness;
    QSize decoded;
    for (auto _ : state) {
        state.PauseTiming();
        harness.thumbnails.handleMemoryPressure();
        state.ResumeTiming();
        const QImage image
            = test::wait(harness.thumbnails.image(harness.path, TaskPriority::userInitiated, feedDecodeCap));
        if (image.isNull()) {
            state.SkipWithError("the picture could not be decoded");
            break;
        }
        decoded = image.size();
    }
    state.counters["decoded_w"] = decoded.width();
    state.counters["decoded_h"] = decoded.height();
}

// The same decode on the calling thread, without the cache.
void BM_DecodeOnCallingThread(benchmark::State &state)
{
    bench::widgetApplication("bench_editor_open");
    FeedHarness harness;
    for (auto _ : state) {
        const QImage image = ThumbnailCache::decodeImage(harness.path, feedDecodeCap);
        if (image.isNull()) {
            state.SkipWithError("the picture could not be decoded");
            break;
        }
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_DecodeOnCallingThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Closing note (RelWithDebInfo, 8 cores shared with other builds at load 12-17, offscreen,
// --benchmark_repetitions=3 --benchmark_min_time=2, medians): the window's open to the canvas's
// first paint 16 ms (goal under 100 ms), of which painting the picture in a bare widget of the
// canvas's size (598 x 336) is 2.5 ms; the rest is building the editor's widgets. The feed's edit
// action 0.37-0.68 s over runs, the same decode alone 0.40-0.81 s, the bare decode on the calling
// thread 0.66-0.78 s: the PNG decode of the 3840 x 2160 file (to 3000 x 1688, the feed's cap) is
// nearly all of the action, the window adding its 16 ms; under this load the decode's spread is
// larger than that difference.

// Press-and-move to drag start, warmed (the hovered rows' drag images and export data made
// ahead): the feed's drag source from the move past the threshold to the moment it hands the
// QDrag over, for one screenshot and for twenty; beside it, the floor of writing the twenty
// files' bytes alone.
//
// Each iteration removes the export files first, so every drag writes its files again: what a
// first drag after hovering costs.

#include "BenchApplication.h"
#include "DesktopPicture.h"

#include "tessaly/DragOut/DragExportFiles.h"
#include "tessaly/DragOut/ScreenshotDragImage.h"
#include "tessaly/DragOut/ScreenshotDragPromiseDelegate.h"
#include "tessaly/Feed/FeedDragSource.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

using namespace tessaly;

namespace {

struct Library {
    explicit Library(int count)
    {
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        for (int n = 0; n < count; ++n) {
            Screenshot shot(QUuid::createUuid());
            shot.createdAt = QDateTime::currentDateTimeUtc();
            shot.generatedName = QStringLiteral("Shot");
            QImage picture = bench::desktopPicture(QSize(1920, 1080));
            picture.setPixel(n, 0, qRgb(n, 0, 0));
            shot.originalPath = folder.filePath(QStringLiteral("%1.png").arg(n));
            picture.save(*shot.originalPath, "png");
            shot.thumbnailPath = folder.filePath(QStringLiteral("%1.thumb.png").arg(n));
            picture.scaled(400, 225).save(*shot.thumbnailPath, "png");
            shots.push_back(shot);
        }
    }
    void removeExports() const
    {
        for (const Screenshot &shot : shots) {
            if (auto folder = DragExportFiles::exportFolder(DragExportFiles::dragCacheKey(shot)))
                QDir(*folder).removeRecursively();
        }
    }
    QTemporaryDir runtime;
    QTemporaryDir files;
    QDir folder { files.path() };
    std::vector<Screenshot> shots;
};

void dragStart(benchmark::State &state)
{
    bench::widgetApplication("bench_drag_out");
    Library library(int(state.range(0)));
    QWidget viewport;
    bool handedOver = false;
    FeedDragSource source(&viewport, {});
    source.setDragRunner(
        [&](QDrag &) {
            handedOver = true;
            return FeedDropOutcome {};
        },
        [] { return true; });
    // Warmed as hovering does: drag images and the one-entry export cache.
    for (const Screenshot &shot : library.shots)
        ScreenshotDragImage::image(shot);
    ScreenshotDragPromiseDelegate::prewarmExportData(library.shots.front());
    const auto drag = [&] {
        handedOver = false;
        source.beginDrag(FeedDrag { library.shots, std::nullopt });
        while (!handedOver)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    };
    drag();
    for (auto _ : state) {
        state.PauseTiming();
        library.removeExports();
        state.ResumeTiming();
        drag();
    }
}

void writeFilesAlone(benchmark::State &state)
{
    bench::guiApplication("bench_drag_out");
    Library library(int(state.range(0)));
    std::vector<QByteArray> bytes;
    for (const Screenshot &shot : library.shots) {
        QFile file(*shot.originalPath);
        file.open(QIODevice::ReadOnly);
        bytes.push_back(file.readAll());
    }
    QTemporaryDir target;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(target.path()).removeRecursively();
        QDir().mkpath(target.path());
        state.ResumeTiming();
        for (size_t i = 0; i < bytes.size(); ++i) {
            QFile file(QDir(target.path()).filePath(QStringLiteral("%1.png").arg(i)));
            file.open(QIODevice::WriteOnly);
            file.write(bytes[i]);
        }
    }
}

} // namespace

BENCHMARK(dragStart)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(writeFilesAlone)->Arg(20)->Unit(benchmark::kMillisecond)->MinTime(1);

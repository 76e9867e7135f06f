// What a second, sharper load of a row's or cell's picture would cost, beside the one load the
// feed's thumbnail loader makes. The loader decodes the library's display thumbnail (a JPEG of at
// most 1200 px, quality 70) at 2 pixels per point; a second stage could decode the original at 3
// pixels per point. Row sizes: 60 points (trash, private), 110 (junk triage), 200 (a grid cell).
//
//   BM_FirstStage/<points>: the display thumbnail at 2 px per point (what the loader does).
//   BM_UpgradeFromOriginal/<points>: the 2880 x 1800 PNG original at 3 px per point.
//   BM_UpgradeFromThumbnail/<points>: the display thumbnail at 3 px per point.
// Counters: decoded_px (the long side decoded), MiB_per_100 (the decoded images of 100 rows).
//
//   ninja -C build bench_thumbnail_upgrade && build/bench/bench_thumbnail_upgrade

#include "bench/BenchApplication.h"
#include "bench/DesktopPicture.h"
#include "tessaly/FileStore/AsyncThumbnail.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/ThumbnailCache.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

using namespace tessaly;

namespace {

struct Files {
    QTemporaryDir dir;
    QString original;
    QString thumbnail;
};

const Files &files()
{
    static Files *made = [] {
        bench::guiApplication("bench_thumbnail_upgrade");
        auto *f = new Files;
        const QImage picture = bench::desktopPicture(QSize(2880, 1800));
        f->original = f->dir.filePath(QStringLiteral("original.png"));
        picture.save(f->original, "PNG");
        f->thumbnail = f->dir.filePath(QStringLiteral("thumbnail.jpg"));
        picture.scaled(FileStore::thumbnailMaxPixelSize, FileStore::thumbnailMaxPixelSize, Qt::KeepAspectRatio,
                   Qt::SmoothTransformation)
            .save(f->thumbnail, "JPG", FileStore::thumbnailQuality);
        return f;
    }();
    return *made;
}

void decode(benchmark::State &state, const QString &path, double pixels)
{
    QImage image;
    for (auto _ : state) {
        image = ThumbnailCache::decodeImage(path, pixels);
        benchmark::DoNotOptimize(image);
    }
    state.counters["decoded_px"] = std::max(image.width(), image.height());
    state.counters["MiB_per_100"] = 100.0 * double(image.sizeInBytes()) / 1048576.0;
}

void BM_FirstStage(benchmark::State &state)
{
    decode(state, files().thumbnail, AsyncThumbnail::baseSize(1, double(state.range(0))));
}

void BM_UpgradeFromOriginal(benchmark::State &state)
{
    decode(state, files().original, AsyncThumbnail::highSize(double(state.range(0))));
}

void BM_UpgradeFromThumbnail(benchmark::State &state)
{
    decode(state, files().thumbnail, AsyncThumbnail::highSize(double(state.range(0))));
}

} // namespace

BENCHMARK(BM_FirstStage)->Arg(60)->Arg(110)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpgradeFromOriginal)->Arg(60)->Arg(110)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpgradeFromThumbnail)->Arg(60)->Arg(110)->Arg(200)->Unit(benchmark::kMillisecond);

// The data export of a generated library of 1,000 screenshots against `zip -1 -r -q` of the same
// source files (its floor: zip reads the same bytes and writes one archive, deflating at its
// fastest level where we store), in one run with a warm page cache for both. Goal: the export
// takes at most 1.2x zip's time. Beside it, the phase as the sheet observes it: the time from the
// start to the first progress value and the number of progress values published.
//
// Two libraries: "plain" holds originals and thumbnails only, so both sides copy the same files;
// "mixed" is the test library's mix of kinds (edited companions, strokes and redactions rendered
// into PNGs, unreadable annotations...), where rendering adds work zip does not do.
//
//   ninja -C build bench_export && build/bench/bench_export --benchmark_counters_tabular=true

#include "BenchApplication.h"
#include "Persistence/AppFileLocations.h"
#include "tessaly/Export/DataExportModel.h"
#include "tests/App/ExportLibrarySupport.h"
#include "tests/support/TaskWait.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <map>
#include <memory>

using namespace tessaly;

namespace {

constexpr int screenshotCount = 1000;
constexpr double ratioGoal = 1.2;

// A screenshot-like picture: a gradient with a noisy band, about 100 KB as PNG.
void paintOriginal(const QString &path, int n)
{
    QImage image(800, 500, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 800, 500);
    gradient.setColorAt(0, QColor::fromHsv((n * 37) % 360, 120, 240));
    gradient.setColorAt(1, QColor::fromHsv((n * 37 + 90) % 360, 160, 120));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QRandomGenerator random(uint32_t(n + 1));
    for (int y = 200; y < 300; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < 400; ++x)
            line[x] = random.generate() | 0xFF000000u;
    }
    image.save(path, "PNG");
}

struct Library {
    QTemporaryDir dir;
    std::unique_ptr<test::GeneratedExportLibrary> generated;

    explicit Library(bool plain)
    {
        generated = std::make_unique<test::GeneratedExportLibrary>(
            dir.filePath(QStringLiteral("lib")), screenshotCount);
        for (size_t n = 0; n < generated->screenshots.size(); ++n) {
            Screenshot &s = generated->screenshots[n];
            if (plain) {
                s.annotations.reset();
                s.annotationsUnreadable = false;
                s.editedAt.reset();
                QFile::remove(AppFileLocations::backgroundEditPath(*s.originalPath));
            }
            if (QFileInfo::exists(*s.originalPath) || plain)
                paintOriginal(*s.originalPath, int(n));
        }
    }

    QString exports() const { return dir.filePath(QStringLiteral("exports")); }
};

Library &library(bool plain)
{
    static std::map<bool, std::unique_ptr<Library>> made;
    auto &slot = made[plain];
    if (!slot)
        slot = std::make_unique<Library>(plain);
    return *slot;
}

// Reads every source file once, so that both sides start from a warm page cache.
void warm(const QString &folder)
{
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            while (!file.read(1 << 20).isEmpty()) { }
    }
}

double zipMilliseconds(const QString &folder, const QString &archive)
{
    QFile::remove(archive);
    QElapsedTimer timer;
    timer.start();
    QProcess zip;
    zip.setWorkingDirectory(folder);
    zip.start(QStringLiteral("zip"),
        { QStringLiteral("-1"), QStringLiteral("-r"), QStringLiteral("-q"), archive, QStringLiteral(".") });
    zip.waitForFinished(-1);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QFile::remove(archive);
    return ms;
}

void BM_ExportAgainstZip(benchmark::State &state)
{
    bench::guiApplication("bench_export");
    Library &lib = library(state.range(0) == 1);
    const QString folder = lib.generated->folder;
    warm(folder);
    double zipTotal = 0, exportTotal = 0, firstProgressTotal = 0, updates = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const double zipMs = zipMilliseconds(folder, lib.dir.filePath(QStringLiteral("floor.zip")));
        DataExportModel::Inputs in;
        const std::vector<Screenshot> screenshots = lib.generated->screenshots;
        in.exportableScreenshots = [screenshots]() -> QCoro::Task<DataExportSelection> {
            co_return DataExportSelection { screenshots, 0 };
        };
        in.exportsFolder = lib.exports();
        QElapsedTimer timer;
        double firstProgress = -1;
        int64_t published = 0;
        timer.start();
        const DataExportModel::Phase last = test::wait(DataExportModel::performExport(in,
            [&](const DataExportModel::Phase &) {
                if (firstProgress < 0)
                    firstProgress = double(timer.nsecsElapsed()) / 1e6;
                ++published;
            },
            {}));
        const double exportMs = double(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(exportMs / 1000);
        if (last.kind != DataExportModel::Phase::Kind::completed) {
            state.SkipWithError(last.message.toStdString().c_str());
            return;
        }
        QFile::remove(last.fileURL);
        zipTotal += zipMs;
        exportTotal += exportMs;
        firstProgressTotal += firstProgress;
        updates += double(published);
        ++runs;
    }
    state.counters["export_ms"] = exportTotal / double(runs);
    state.counters["zip_ms"] = zipTotal / double(runs);
    state.counters["ratio"] = exportTotal / zipTotal;
    state.counters["goal"] = ratioGoal;
    state.counters["first_progress_ms"] = firstProgressTotal / double(runs);
    state.counters["updates"] = updates / double(runs);
}

BENCHMARK(BM_ExportAgainstZip)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("plain")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

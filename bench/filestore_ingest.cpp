// Ingest of one 3024 x 1964 PNG screenshot (hash, original copy, both thumbnails, row) and its
// parts, against the floor: decoding the image and encoding the two thumbnails alone.
//
// The image is generated: a window with a title bar, a sidebar, rows of text-like strokes, flat
// panels and a photo-like gradient area, so its PNG compresses like a real screenshot. Files go to
// a temporary folder (see TMPDIR); the row goes to a migrated database file there.

#include "bench/BenchApplication.h"
#include "Core/AtomicFile.h"
#include "Core/Sha256.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "tests/support/AppDatabaseIngestStore.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/FreeSpaceProbe.h"
#include "tests/support/TaskWait.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <memory>

namespace {

using namespace tessaly;

constexpr int width = 3024;
constexpr int height = 1964;

QImage screenshotImage()
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(246, 246, 244));
    QPainter painter(&image);
    painter.fillRect(0, 0, width, 56, QColor(226, 226, 230)); // title bar
    painter.fillRect(0, 56, 520, height - 56, QColor(236, 238, 242)); // sidebar
    painter.fillRect(1900, 200, 1000, 700, QColor(255, 255, 255)); // panel
    // A photo-like area: a gradient with fine noise.
    QRandomGenerator random(7);
    for (int y = 1100; y < 1800; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 1900; x < 2900; ++x) {
            const int noise = int(random.bounded(12));
            line[x] = qRgb((x - 1900) / 4 + noise, (y - 1100) / 3 + noise, 160 + noise);
        }
    }
    // Rows of text: short dark strokes of glyph size, words separated by gaps.
    painter.setPen(QPen(QColor(32, 32, 36), 2));
    for (int y = 120; y < height - 40; y += 34) {
        const int left = y % 3 == 0 ? 40 : 580;
        const int right = left == 40 ? 480 : (y > 200 && y < 900 ? 1860 : 2950);
        int x = left;
        while (x < right) {
            const int word = 3 + int(random.bounded(8));
            for (int c = 0; c < word && x < right; ++c, x += 13) {
                const int h = 10 + int(random.bounded(10));
                painter.drawLine(x, y + 20 - h, x + int(random.bounded(8)), y + 20);
                if (random.bounded(3) == 0)
                    painter.drawLine(x, y + 14, x + 8, y + 14);
            }
            x += 14 + int(random.bounded(20));
        }
    }
    painter.end();
    return image;
}

QByteArray pngBytes()
{
    static const QByteArray bytes = [] {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(screenshotImage());
        return data;
    }();
    return bytes;
}

// The same image with a different digest: bytes after the end chunk are ignored by readers.
QByteArray variant(int64_t n)
{
    return pngBytes() + QByteArray::number(qlonglong(n));
}

class PlentyOfSpace : public FreeSpaceProbe {
public:
    std::optional<int64_t> availableBytes(const QString &) override { return int64_t(1) << 40; }
};

// A library in a temporary folder: folders, database and store.
struct Library {
    Library()
    {
        bench::application("bench_filestore_ingest");
        database = tessaly::test::wait(AppDatabase::open(dir.path() + QStringLiteral("/tessaly.sqlite")));
        database->migrate();
        store = std::make_unique<test::AppDatabaseIngestStore>(database);
        files = std::make_unique<FileStore>(dir.path() + QStringLiteral("/thumbs"),
            dir.path() + QStringLiteral("/originals"), std::make_shared<PlentyOfSpace>());
    }
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> database;
    std::unique_ptr<test::AppDatabaseIngestStore> store;
    std::unique_ptr<FileStore> files;
};

void BM_Floor_DecodeAndEncodeThumbnails(benchmark::State &state)
{
    const auto source = ImageSource::fromData(pngBytes());
    for (auto _ : state) {
        const QImage thumbnail = source->thumbnail(FileStore::thumbnailMaxPixelSize);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(FileStore::thumbnailQuality);
        writer.write(thumbnail);
        auto hiThumb = FileStore::encodeHiThumb(thumbnail);
        benchmark::DoNotOptimize(jpeg);
        benchmark::DoNotOptimize(hiThumb);
    }
}
BENCHMARK(BM_Floor_DecodeAndEncodeThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Ingest_Whole(benchmark::State &state)
{
    Library library;
    int64_t n = 0;
    for (auto _ : state) {
        IngestedScreenshot input;
        input.localId = QStringLiteral("capture-%1").arg(++n);
        input.createdAt = QDateTime::currentDateTimeUtc();
        input.imageData = variant(n);
        input.width = width;
        input.height = height;
        const auto outcome = tessaly::test::wait(
            library.files->ingest(std::move(input), Screenshot::Source::macos, *library.store));
        // The hi thumb goes to disk after the answer; it is part of the ingest's cost.
        tessaly::test::wait(library.files->waitForBackgroundWork());
        if (outcome != FileStore::IngestOutcome::inserted)
            state.SkipWithError("ingest did not insert");
    }
    state.counters["png_bytes"] = double(pngBytes().size());
}
BENCHMARK(BM_Ingest_Whole)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Part_Hash(benchmark::State &state)
{
    const QByteArray bytes = pngBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(Sha256::hash(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_Part_Hash)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Part_OriginalCopy(benchmark::State &state)
{
    QTemporaryDir dir;
    const QByteArray bytes = pngBytes();
    const QString path = dir.path() + QStringLiteral("/original.png");
    for (auto _ : state) {
        if (!AtomicFile::write(path, bytes))
            state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_Part_OriginalCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Part_BothThumbnailsToDisk(benchmark::State &state)
{
    QTemporaryDir dir;
    const auto source = ImageSource::fromData(pngBytes());
    const QString thumbnail = dir.path() + QStringLiteral("/t.jpg");
    const QString hiThumb = dir.path() + QStringLiteral("/t-hi.jpg");
    for (auto _ : state) {
        auto writes = FileStore::writeThumbnailDerivingHiThumb(source, thumbnail, hiThumb);
        QFile file(hiThumb);
        file.open(QIODevice::WriteOnly);
        file.write(writes.hiThumbData.value_or(QByteArray()));
    }
}
BENCHMARK(BM_Part_BothThumbnailsToDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Part_RowInsert(benchmark::State &state)
{
    Library library;
    int64_t n = 0;
    for (auto _ : state) {
        Screenshot row(QUuid::createUuid());
        row.sha256 = Sha256::hash(QByteArray::number(qlonglong(++n)));
        row.createdAt = QDateTime::currentDateTimeUtc();
        row.originalPath = QStringLiteral("Tessaly_x.png");
        std::vector<Screenshot> rows { row };
        tessaly::test::wait(library.store->batchUpsert(std::move(rows)));
    }
}
BENCHMARK(BM_Part_RowInsert)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two look-ups that precede the file work: by digest and by source-local id.
void BM_Part_LookUps(benchmark::State &state)
{
    Library library;
    std::vector<Screenshot> rows;
    for (int i = 0; i < 1000; ++i) {
        Screenshot row(QUuid::createUuid());
        row.sha256 = Sha256::hash(QByteArray::number(i));
        row.sourceLocalId = QStringLiteral("capture-%1").arg(i);
        row.createdAt = QDateTime::currentDateTimeUtc();
        rows.push_back(row);
    }
    tessaly::test::wait(library.store->batchUpsert(std::move(rows)));
    const QByteArray digest = Sha256::hash(pngBytes());
    SqlDatabasePool &db = library.database->dbWriter();
    for (auto _ : state) {
        auto bySha = tessaly::test::wait(
            db.read([digest](SqlConnection &c) { return FileStore::fetchScreenshot(digest, c); }));
        auto byId = tessaly::test::wait(db.read([](SqlConnection &c) {
            return FileStore::fetchLiveScreenshot(QStringLiteral("capture-500"), c);
        }));
        benchmark::DoNotOptimize(bySha);
        benchmark::DoNotOptimize(byId);
    }
}
BENCHMARK(BM_Part_LookUps)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

#pragma once

// Fixture of the edit tests: the store fixture over a library folder with real image files,
// screenshots ingested through the file store, and helpers that look at pixels.

#include "tests/App/FileStoreTestSupport.h"
#include "tests/App/StoreTestSupport.h"

#include "Core/Uuid.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/Sql/SqlStatement.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace tessaly::test {

// The region of the test image that holds the "secret": a fine black-and-white checkerboard,
// in normalized coordinates of the image (top-left origin).
inline const QRectF secretBox(0.25, 0.3, 0.3, 0.25);

// A flat grey picture with the secret checkerboard drawn into secretBox.
inline QImage secretImage(int width = 400, int height = 300, int seed = 0)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 200 - seed % 50, 190));
    const QRect box(int(secretBox.x() * width), int(secretBox.y() * height), int(secretBox.width() * width),
        int(secretBox.height() * height));
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            image.setPixel(x, y, ((x / 2 + y / 2) % 2) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    }
    return image;
}

// Mean and standard deviation of the grey level inside the normalized box (shrunk by a margin
// so that edge blending does not count).
struct RegionStats {
    double mean = 0;
    double deviation = 0;
};
inline RegionStats regionStats(const QImage &image, const QRectF &box = secretBox, double margin = 0.02)
{
    const int x0 = int((box.left() + margin) * image.width());
    const int x1 = int((box.right() - margin) * image.width());
    const int y0 = int((box.top() + margin) * image.height());
    const int y1 = int((box.bottom() - margin) * image.height());
    double sum = 0, sumSq = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const double g = qGray(image.pixel(x, y));
            sum += g;
            sumSq += g * g;
            ++n;
        }
    }
    RegionStats stats;
    if (n == 0)
        return stats;
    stats.mean = sum / n;
    stats.deviation = std::sqrt(std::max(0.0, sumSq / n - stats.mean * stats.mean));
    return stats;
}

// The mean absolute grey-level difference of two same-sized images inside the box.
inline double meanDifference(
    const QImage &a, const QImage &b, const QRectF &box = secretBox, double margin = 0.02)
{
    const int x0 = int((box.left() + margin) * a.width());
    const int x1 = int((box.right() - margin) * a.width());
    const int y0 = int((box.top() + margin) * a.height());
    const int y1 = int((box.bottom() - margin) * a.height());
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
            ++n;
        }
    }
    return n ? sum / n : 0;
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray digest(const QString &path)
{
    return QCryptographicHash::hash(fileBytes(path), QCryptographicHash::Sha256);
}

inline Stroke redactionStroke(Stroke::RedactStyle style, const QRectF &box = secretBox)
{
    return Stroke(QUuid::createUuid(), { { box.left(), box.top(), 1 }, { box.right(), box.bottom(), 1 } },
        CodableColor { 0, 0, 0, 1 }, 4, Stroke::Tool::redact, std::nullopt, style);
}

inline Stroke penStroke(double y = 0.1)
{
    return Stroke(QUuid::createUuid(), { { 0.05, y, 1 }, { 0.15, y + 0.02, 1 } }, CodableColor { 1, 0, 0, 1 },
        3, Stroke::Tool::pen);
}

// The store fixture over a temporary library folder, with a file store to ingest into it.
class EditsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        f = std::make_unique<StoreFixture>();
        ingestStore = std::make_unique<TestIngestStore>(f->library->database);
        fileStore = std::make_unique<FileStore>(AppFileLocations::thumbsDirectory(),
            AppFileLocations::originalsDirectory(), std::make_shared<FakeFreeSpace>());
        f->store->hooks.onUpdated
            = [this](const QUuid &id) { hookCalls.push_back(QStringLiteral("updated:") + uuidText(id)); };
        f->store->hooks.onNeedsReindex
            = [this](const QUuid &id) { hookCalls.push_back(QStringLiteral("reindex:") + uuidText(id)); };
    }

    // Ingests the image as a new screenshot and answers its row (with files on disk).
    Screenshot ingest(const QImage &image, Screenshot::Source source = Screenshot::Source::macos,
        const QString &localId = QStringLiteral("capture-%1").arg(QUuid::createUuid().toString()))
    {
        IngestedScreenshot in;
        in.localId = localId;
        in.createdAt = QDateTime(QDate(2025, 2, 3), QTime(10, 0, ++m_second % 60), Qt::UTC);
        in.imageData = encoded(image);
        in.width = image.width();
        in.height = image.height();
        const auto outcome = wait(fileStore->ingest(in, source, *ingestStore));
        EXPECT_EQ(outcome, FileStore::IngestOutcome::inserted);
        wait(fileStore->waitForBackgroundWork());
        for (const auto &[id, screenshot] : ingestStore->loaded) {
            if (screenshot.sourceLocalId == localId)
                return *row(id);
        }
        ADD_FAILURE() << "ingested screenshot not found";
        return Screenshot();
    }

    std::optional<Screenshot> row(const QUuid &id)
    {
        return f->read([id](SqlConnection &db) -> std::optional<Screenshot> {
            SqlStatement statement = db.query(
                QStringLiteral("SELECT %1 FROM screenshot WHERE id = ?").arg(ScreenshotRow::selectList()),
                id);
            auto rows = ScreenshotRow::fetchAll(statement);
            if (rows.empty())
                return std::nullopt;
            return rows.front();
        });
    }

    void exec(const QString &sql, const QUuid &id)
    {
        f->write([sql, id](SqlConnection &db) { return db.execute(sql, id); });
    }

    // Gives the row recognised text as the indexer would, so that the search table holds it.
    void setRecognisedText(const QUuid &id, const QString &text)
    {
        f->write([id, text](SqlConnection &db) {
            return db.execute(QStringLiteral("UPDATE screenshot SET ocrText = ?, ocrIndexed = 1, "
                                             "tagsJSON = '[\"doc\"]', generatedName = 'Bank letter', "
                                             "aiSummary = 'a letter', aiSummaryRevision = 3, "
                                             "featurePrint = x'0102', syncState = 'uploaded', "
                                             "originalConfirmedOnServer = 1 WHERE id = ?"),
                text, id);
        });
    }

    // The live rows the feed finds for a query.
    int64_t searchHits(const QString &query)
    {
        auto window = wait(f->db().fetchWindow(
            std::nullopt, query, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 50));
        return window.totalCount;
    }

    QImage thumbnail(const Screenshot &s) { return QImage(*s.thumbnailPath); }
    QImage hiThumb(const Screenshot &s) { return QImage(*s.hiThumbPath); }
    QString backupFolder(const Screenshot &s) { return AppFileLocations::backupDirectory(s.id()); }

    TemporaryLibrary temporaryLibrary;
    std::unique_ptr<StoreFixture> f;
    std::unique_ptr<TestIngestStore> ingestStore;
    std::unique_ptr<FileStore> fileStore;
    std::vector<QString> hookCalls;

private:
    int m_second = 0;
};

} // namespace tessaly::test

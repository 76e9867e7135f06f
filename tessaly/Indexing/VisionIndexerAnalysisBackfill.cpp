// The light sweeps of a backfill pass: aesthetics scores and pending document tables of rows that
// were indexed before those results existed, recomputed from the stored image one row at a time.

#include "tessaly/Indexing/VisionIndexer.h"

#include "Core/Json.h"
#include "Drawing/PictureFormatHint.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "Core/Logging.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QImageReader>

TESSALY_DECLARE_LOGGING_CATEGORY(lcIndex)

namespace tessaly {

namespace {

constexpr auto sweepPageWait = std::chrono::seconds(30);
constexpr auto tableRecognitionWait = std::chrono::seconds(5);

enum class Sweep { aesthetics, tables };

// Rows lacking the sweep's result after the cursor, newest first, at most `limit`; with
// `withCreatedAt` the stored createdAt follows the row's columns.
SqlStatement sweepQuery(SqlConnection &db, Sweep sweep, const std::optional<VisionIndexer::SweepCursor> &cursor,
    int64_t limit, bool withCreatedAt)
{
    QString sql = QStringLiteral("SELECT ") + ScreenshotRow::selectList()
        + (withCreatedAt ? QStringLiteral(", createdAt") : QString())
        + QStringLiteral(" FROM screenshot WHERE trashedAt IS NULL AND ");
    sql += sweep == Sweep::aesthetics
        ? QStringLiteral("aestheticsScore IS NULL")
        : QStringLiteral("id IN (SELECT screenshotId FROM screenshot_intelligence_artifact WHERE tablesPending = 1)");
    const QString order = QStringLiteral(" ORDER BY createdAt DESC, id ASC LIMIT ?");
    return cursor ? db.query(sql + QStringLiteral(" AND (createdAt < ? OR (createdAt = ? AND id > ?))") + order,
               cursor->createdAt, cursor->createdAt, cursor->id, limit)
                  : db.query(sql + order, limit);
}

std::vector<Screenshot> readSweepPage(SqlConnection &db, Sweep sweep,
    const std::optional<VisionIndexer::SweepCursor> &cursor, int limit)
{
    SqlStatement statement = sweepQuery(db, sweep, cursor, limit, false);
    std::vector<Screenshot> rows;
    while (statement.step())
        rows.push_back(ScreenshotRow::decode(statement));
    return rows;
}

// What one step of a sweep reads: up to a page of rows that have an image file to compute
// from, and the rows found without any file on the way (looked at once, never handed to the
// row step, and remembered so later sweeps pass over them without looking at the disk).
struct SweepScan {
    std::vector<Screenshot> rows;
    std::vector<std::pair<QUuid, QString>> withoutImage;
    std::optional<VisionIndexer::SweepCursor> cursor; // the last row looked at
    bool end = true; // the rows lacking the result ran out
};

// Rows without a file would otherwise cost a read, a hop to a worker and back per row on every
// sweep: a library whose files are elsewhere (or gone) keeps all of them lacking a score. So
// the scan reads past them, up to this many rows per step, on the database's thread.
constexpr int64_t sweepScanRows = 1000;

SweepScan scanSweepPage(SqlConnection &db, Sweep sweep, const std::optional<VisionIndexer::SweepCursor> &cursor,
    int limit, const QHash<QUuid, QString> &knownWithoutImage)
{
    SqlStatement statement = sweepQuery(db, sweep, cursor, sweepScanRows, true);
    SweepScan scan;
    int64_t scanned = 0;
    while (statement.step()) {
        ++scanned;
        Screenshot row = ScreenshotRow::decode(statement);
        scan.cursor = VisionIndexer::SweepCursor { statement.value(ScreenshotRow::columnCount), uuidText(row.id()) };
        if (!VisionIndexer::hasImageToRead(row, knownWithoutImage, scan.withoutImage))
            continue;
        scan.rows.push_back(std::move(row));
        if (int(scan.rows.size()) == limit) {
            scan.end = false;
            return scan;
        }
    }
    scan.end = scanned < sweepScanRows;
    return scan;
}

// Yields the main thread's turn once, so a long sweep lets other queued work run between pages.
QCoro::Task<> yieldOnce()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

} // namespace

std::optional<QByteArray> VisionIndexer::analysisImageData(const Screenshot &shot)
{
    std::optional<QByteArray> bytes = storedImageBytes(shot);
    if (!bytes || bytes->isEmpty())
        return bytes;
    // The engine reads at most analysisMaxSide anyway; only a larger image is worth a smaller
    // rendition, which keeps the bytes held between the read and the analysis small.
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    PictureFormatHint::apply(reader);
    const QSize size = reader.size();
    buffer.close();
    if (!size.isValid() || std::max(size.width(), size.height()) <= VisionEngine::analysisMaxSide)
        return bytes;
    const std::optional<QImage> image = VisionEngine::decodeImage(*bytes);
    if (!image)
        return bytes;
    QByteArray rendition = VisionEngine::encodePNG(*image);
    if (rendition.isEmpty())
        return bytes;
    return rendition;
}

std::optional<QString> VisionIndexer::tablesJSON(const std::vector<DocumentTable> &tables)
{
    if (tables.empty())
        return std::nullopt;
    JsonValue array = JsonValue::array();
    for (const DocumentTable &table : tables)
        array.toArray()->push_back(table.toJson());
    const Result<QByteArray> text = writeJson(array);
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(*text);
}

QCoro::Task<std::vector<Screenshot>> VisionIndexer::aestheticsBackfillPage(std::optional<SweepCursor> cursor, int limit)
{
    auto reading = m_deps.database->dbWriter().read(
        [cursor, limit](SqlConnection &db) { return readSweepPage(db, Sweep::aesthetics, cursor, limit); });
    co_return co_await reading;
}

QCoro::Task<std::vector<Screenshot>> VisionIndexer::tablesBackfillPage(std::optional<SweepCursor> cursor, int limit)
{
    auto reading = m_deps.database->dbWriter().read(
        [cursor, limit](SqlConnection &db) { return readSweepPage(db, Sweep::tables, cursor, limit); });
    co_return co_await reading;
}

QCoro::Task<int> VisionIndexer::backfillAestheticsScoresOnly()
{
    QCoro::Task<int> sweeping = sweepRows(false);
    co_return co_await std::move(sweeping);
}

QCoro::Task<int> VisionIndexer::backfillTablesOnly()
{
    // Tables come from the analyser's rulings; an engine without one has nothing to recognise.
    if (!m_deps.engine || !m_deps.engine->canRecognizeTables())
        co_return 0;
    QCoro::Task<int> sweeping = sweepRows(true);
    co_return co_await std::move(sweeping);
}

QCoro::Task<int> VisionIndexer::sweepRows(bool tables)
{
    QPointer<VisionIndexer> self(this);
    const QString name = tables ? QStringLiteral("backfillTablesOnly") : QStringLiteral("backfillAestheticsScoresOnly");
    const Sweep sweep = tables ? Sweep::tables : Sweep::aesthetics;
    const int64_t generation = workGeneration();
    std::optional<SweepCursor> cursor;
    int visited = 0;
    const auto stale = [&] { return !self || workGeneration() != generation; };
    if (stale())
        co_return 0;
    while (true) {
        const bool free = co_await waitUntilUnthrottled(sweepPageWait);
        if (!self)
            co_return visited;
        if (!free)
            break;
        SweepScan scan;
        try {
            ++m_sweepPageReads;
            auto reading = m_deps.database->dbWriter().read(
                [sweep, cursor, known = m_rowsWithoutImage](SqlConnection &db) {
                    return scanSweepPage(db, sweep, cursor, sweepPageRows, known);
                });
            scan = co_await reading;
        } catch (const std::exception &error) {
            if (!self)
                co_return visited;
            qCCritical(lcIndex).noquote() << QStringLiteral("%1 DB read failed: %2").arg(name, QString::fromUtf8(error.what()));
            break;
        }
        if (!self)
            co_return visited;
        if (!scan.cursor)
            break;
        cursor = scan.cursor;
        for (const auto &[id, key] : scan.withoutImage)
            m_rowsWithoutImage.insert(id, key);
        for (const Screenshot &row : scan.rows) {
            if (stale())
                co_return self ? visited : 0;
            QCoro::Task<> step = tables ? recognizeTables(row) : scoreAesthetics(row);
            co_await std::move(step);
        }
        visited += int(scan.rows.size() + scan.withoutImage.size());
        co_await yieldOnce();
        if (stale())
            co_return visited;
        if (scan.end)
            break;
    }
    if (visited >= 1)
        qCDebug(lcIndex).noquote() << QStringLiteral("%1: visited %2 rows").arg(name).arg(visited);
    co_return visited;
}

QCoro::Task<> VisionIndexer::scoreAesthetics(Screenshot shot)
{
    // The row as the page read it: the write below only lands while the row still has no score
    // and the same content revision, so reading it again first would only repeat the read.
    QPointer<VisionIndexer> self(this);
    if (shot.aestheticsScore)
        co_return;
    const bool within = co_await isWithinLibraryWindow(shot);
    if (!self || !within)
        co_return;
    QFuture<std::optional<QByteArray>> loading = runDetached(TaskPriority::utility, [row = shot] { return analysisImageData(row); });
    std::optional<QByteArray> bytes = co_await loading;
    if (!self)
        co_return;
    if (!bytes) {
        // The file went away since the page was read: not looked for again by later sweeps.
        if (!storedImagePath(shot))
            m_rowsWithoutImage.insert(shot.id(), storedImageKey(shot));
        co_return;
    }
    if (!m_deps.engine)
        co_return;
    QCoro::Task<std::optional<float>> scoring = m_deps.engine->calculateAestheticsScore(std::move(*bytes));
    const std::optional<float> score = co_await std::move(scoring);
    if (!self || !score || !m_store)
        co_return;
    QCoro::Task<bool> writing = m_store->setAestheticsScoreIfMissing(shot.id(), shot.contentRevision, double(*score));
    co_await std::move(writing);
}

QCoro::Task<> VisionIndexer::recognizeTables(Screenshot shot)
{
    QPointer<VisionIndexer> self(this);
    std::optional<Screenshot> fresh;
    std::optional<ScreenshotIntelligenceArtifact> artifact;
    try {
        fresh = co_await m_deps.database->screenshot(shot.id(), std::nullopt);
        if (!self || !fresh)
            co_return;
        artifact = co_await m_deps.database->intelligenceArtifact(shot.id());
    } catch (...) {
        co_return;
    }
    if (!self || !artifact || !artifact->tablesPending)
        co_return;
    const bool within = co_await isWithinLibraryWindow(*fresh);
    if (!self || !within)
        co_return;
    // The image and its redaction-safe rendition are read and flattened off the main thread.
    QFuture<std::optional<RedactionSafeScreenshotSnapshot>> loading = runDetached(TaskPriority::utility, [row = *fresh] {
        const std::optional<QByteArray> bytes = analysisImageData(row);
        if (!bytes)
            return std::optional<RedactionSafeScreenshotSnapshot>();
        return RedactionSafeScreenshotSnapshot::withImage(row, bytes);
    });
    std::optional<RedactionSafeScreenshotSnapshot> snapshot = co_await loading;
    if (!self || !snapshot || !snapshot->safeImageData)
        co_return;
    try {
        if (snapshot->hasRedactions) {
            // Cells could spell out what a redaction hides: the row leaves the sweep unread.
            QCoro::Task<void> clearing = m_deps.database->setTablesPending(fresh->id(), fresh->contentRevision, false);
            co_await std::move(clearing);
            co_return;
        }
    } catch (...) {
        co_return;
    }
    const bool free = co_await waitUntilUnthrottled(tableRecognitionWait);
    if (!self || !free || !m_deps.engine)
        co_return;
    QCoro::Task<std::vector<DocumentTable>> recognizing = m_deps.engine->recognizeTables(std::move(*snapshot->safeImageData));
    const std::vector<DocumentTable> tables = co_await std::move(recognizing);
    if (!self)
        co_return;
    try {
        QCoro::Task<void> writing = m_deps.database->writeTablesBackfillResult(fresh->id(), fresh->contentRevision, tablesJSON(tables));
        co_await std::move(writing);
    } catch (...) {
        // A failed write leaves the row pending for a later pass.
    }
}

} // namespace tessaly

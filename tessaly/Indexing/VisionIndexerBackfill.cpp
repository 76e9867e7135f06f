// Backfill passes: find the screenshots that still need a name or an index and queue them.

#include "tessaly/Indexing/VisionIndexer.h"

#include "Core/Logging.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Core/Uuid.h"
#include "Persistence/Sql/SqlConnection.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QScopeGuard>

TESSALY_DECLARE_LOGGING_CATEGORY(lcIndex)

namespace tessaly {

namespace {

constexpr auto backfillRepeatInterval = std::chrono::seconds(60);
constexpr int64_t backfillPageRows = 5000;
constexpr int64_t outstandingHighWater = 2500;

const QString windowCondition = QStringLiteral(
    " AND id IN (SELECT id FROM screenshot WHERE trashedAt IS NULL ORDER BY createdAt DESC, id ASC LIMIT ?)");

enum class Phase { naming, indexing };

struct Page {
    std::vector<Screenshot> rows;
    // Rows of the indexing phase passed over because no image file of theirs is on this machine
    // (id to storedImageKey).
    std::vector<std::pair<QUuid, QString>> withoutImage;
    // Where the next page starts: the last row read, queued or not.
    std::optional<std::pair<SqlValue, QString>> cursor;
    int64_t read = 0;
};

// A row of the indexing phase is worth an item only when the item can do something with it: a
// synced result waits to be adopted, or an image file is there to read. A row without either
// would be claimed, read again and dropped for want of an image on every pass; it is looked at
// on the database's thread instead and remembered by its content revision and file paths, which
// change when its content changes or a synced original arrives.
bool admitForIndexing(const Screenshot &row, bool incoming, const QHash<QUuid, QString> &knownWithoutImage,
    std::vector<std::pair<QUuid, QString>> &withoutImage)
{
    return incoming || VisionIndexer::hasImageToRead(row, knownWithoutImage, withoutImage);
}

Page readPage(SqlConnection &db, Phase phase, const std::optional<std::pair<SqlValue, QString>> &cursor,
    std::optional<int64_t> cap, const QHash<QUuid, QString> &knownWithoutImage)
{
    QString sql = QStringLiteral("SELECT ") + ScreenshotRow::selectList()
        + QStringLiteral(", createdAt, EXISTS (SELECT 1 FROM screenshot_index_sync WHERE screenshotId = screenshot.id"
                         " AND state = 'incoming') FROM screenshot WHERE trashedAt IS NULL AND ");
    sql += phase == Phase::naming
        ? QStringLiteral("ocrText IS NOT NULL AND generatedName IS NULL"
                         " AND (annotationsJSON IS NULL OR annotationsJSON NOT LIKE '%\"tool\":\"redact\"%')")
        : QStringLiteral("(ocrText IS NULL OR id IN (SELECT screenshotId FROM screenshot_intelligence_artifact"
                         " WHERE needsReindexing = 1))");
    const QString order = QStringLiteral(" ORDER BY createdAt DESC, id ASC LIMIT ?");
    SqlStatement statement = cap ? db.query(sql + windowCondition + order, *cap, *cap)
        : cursor ? db.query(sql + QStringLiteral(" AND (createdAt < ? OR (createdAt = ? AND id > ?))") + order,
                       cursor->first, cursor->first, cursor->second, backfillPageRows)
                 : db.query(sql + order, backfillPageRows);
    Page page;
    while (statement.step()) {
        Screenshot row = ScreenshotRow::decode(statement);
        ++page.read;
        page.cursor = std::pair { statement.value(ScreenshotRow::columnCount), uuidText(row.id()) };
        const bool incoming = statement.value(ScreenshotRow::columnCount + 1).toInt64() != 0;
        if (phase == Phase::indexing && !admitForIndexing(row, incoming, knownWithoutImage, page.withoutImage))
            continue;
        page.rows.push_back(std::move(row));
    }
    return page;
}

// Whether any live row (within the window, with a limit) still needs something of a pass: text,
// a reindex, a name (redacted rows are named only once a pass runs for other reasons), a score,
// or tables where tables can be recognised. One short query, so an idle library costs little.
bool anyWorkExists(SqlConnection &db, std::optional<int64_t> cap, bool withTables)
{
    QString sql = QStringLiteral(
        "SELECT 1 FROM screenshot s WHERE s.trashedAt IS NULL AND (s.ocrText IS NULL"
        " OR s.id IN (SELECT screenshotId FROM screenshot_intelligence_artifact WHERE needsReindexing = 1)"
        " OR (s.ocrText IS NOT NULL AND s.generatedName IS NULL"
        " AND (s.annotationsJSON IS NULL OR s.annotationsJSON NOT LIKE '%\"tool\":\"redact\"%'))"
        " OR s.aestheticsScore IS NULL");
    if (withTables)
        sql += QStringLiteral(
            " OR s.id IN (SELECT screenshotId FROM screenshot_intelligence_artifact WHERE tablesPending = 1)");
    sql += QLatin1Char(')');
    if (cap)
        sql += QStringLiteral(
            " AND s.id IN (SELECT id FROM screenshot WHERE trashedAt IS NULL ORDER BY createdAt DESC, id ASC LIMIT ?)");
    sql += QStringLiteral(" LIMIT 1");
    SqlStatement statement = cap ? db.query(sql, *cap) : db.query(sql);
    return statement.step();
}

} // namespace

QCoro::Task<> VisionIndexer::backfill(bool force)
{
    QPointer<VisionIndexer> self(this);
    ++m_backfillCalls;
    const auto returned = qScopeGuard([self] {
        if (self && --self->m_backfillCalls == 0)
            Q_EMIT self->backfillIdle();
    });
    if (m_backfillInFlight) {
        m_backfillRerunRequested = true;
        co_return;
    }
    const std::chrono::milliseconds now = m_clock.elapsed();
    if (!force && m_lastBackfillStartedAt && now - *m_lastBackfillStartedAt < backfillRepeatInterval)
        co_return;
    m_backfillInFlight = true;
    m_backfillRerunRequested = false;
    m_lastBackfillStartedAt = now;
    co_await runBackfill();
    while (self && m_backfillRerunRequested) {
        m_backfillRerunRequested = false;
        m_lastBackfillStartedAt = m_clock.elapsed();
        co_await runBackfill();
    }
    if (self)
        m_backfillInFlight = false;
}

QCoro::Task<> VisionIndexer::runBackfill()
{
    QPointer<VisionIndexer> self(this);
    const std::optional<int64_t> cap = m_store ? m_store->libraryCap() : std::nullopt;
    // A library with nothing to do costs one query; a failed check ends the pass quietly too.
    const bool withTables = m_deps.engine && m_deps.engine->canRecognizeTables();
    bool work = false;
    try {
        auto checking = m_deps.database->dbWriter().read(
            [cap, withTables](SqlConnection &db) { return anyWorkExists(db, cap, withTables); });
        work = co_await checking;
    } catch (const std::exception &) {
        work = false;
    }
    if (!self || !work)
        co_return;
    m_backfillProcessedCount = 0;
    recordMemoryBreadcrumb(QStringLiteral("start"), 0);
    int queued = 0;
    for (const Phase phase : { Phase::naming, Phase::indexing }) {
        if (phase == Phase::naming && (!m_deps.naming || !m_deps.naming->isAvailable()))
            continue;
        const int64_t generation = workGeneration();
        std::optional<std::pair<SqlValue, QString>> cursor;
        int phaseCount = 0;
        while (true) {
            Page page;
            try {
                auto reading = m_deps.database->dbWriter().read(
                    [phase, cursor, cap, known = m_rowsWithoutImage](SqlConnection &db) {
                        return readPage(db, phase, cursor, cap, known);
                    });
                page = co_await reading;
            } catch (const std::exception &error) {
                if (self)
                    qCCritical(lcIndex).noquote()
                        << QStringLiteral("backfill DB read failed: %1").arg(QString::fromUtf8(error.what()));
                break;
            }
            if (!self)
                co_return;
            for (const auto &[id, key] : page.withoutImage)
                m_rowsWithoutImage.insert(id, key);
            if (page.read == 0)
                break;
            m_outstandingBackfillWork += int64_t(page.rows.size());
            for (const Screenshot &row : page.rows) {
                Work work = makeWork(row);
                work.fromBackfill = true;
                work.nameOnly = phase == Phase::naming;
                putStream(std::move(work));
            }
            phaseCount += int(page.rows.size());
            if (cap || page.read != backfillPageRows)
                break;
            cursor = page.cursor;
            // Let the queue drain before reading more, so a huge library is not held in memory.
            while (self && m_outstandingBackfillWork > outstandingHighWater && isRunning()
                && workGeneration() == generation)
                co_await m_clock.sleep(std::chrono::seconds(1));
            if (!self)
                co_return;
            if (m_outstandingBackfillWork > outstandingHighWater)
                break;
        }
        qCDebug(lcIndex).noquote() << (phase == Phase::naming ? QStringLiteral("backfill phase naming: %1 need name")
                                                              : QStringLiteral("backfill phase OCR: %1 unindexed"))
                                          .arg(phaseCount);
        queued += phaseCount;
    }
    // Results that came after many rows were indexed are filled in directly, not re-indexed.
    QCoro::Task<int> scoring = backfillAestheticsScoresOnly();
    co_await std::move(scoring);
    if (!self)
        co_return;
    QCoro::Task<int> tabling = backfillTablesOnly();
    co_await std::move(tabling);
    if (!self)
        co_return;
    QCoro::Task<int> embedding = backfillSentenceEmbeddings();
    co_await std::move(embedding);
    if (!self)
        co_return;
    recordMemoryBreadcrumb(QStringLiteral("end"), queued);
    Q_EMIT backfillFinished(queued);
}

} // namespace tessaly

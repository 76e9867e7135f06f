// The index-sync exchange of AppDatabase: the stash and adoption of payloads from other
// devices, the upload pipeline's reads and its sent marks, and the content-revision bump.

#include "Core/Json.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/SqlChunks.h"
#include "VisionTypes/IndexSyncPayload.h"
#include "VisionTypes/KeyedCoding.h"

namespace tessaly {

namespace {

std::optional<ScreenshotIndexSync> fetchIndexSync(SqlConnection &db, const QString &id)
{
    SqlStatement row = db.query(
        QStringLiteral("SELECT * FROM \"screenshot_index_sync\" WHERE \"screenshotId\" = ? LIMIT 1"), id);
    if (!row.step())
        return std::nullopt;
    return ScreenshotIndexSync::fromRow(row);
}

} // namespace

bool AppDatabase::stashIncomingIndex(SqlConnection &db, const QUuid &screenshotId, int64_t contentKey,
    int64_t computedAt, int64_t payloadVersion, int64_t quality, const QByteArray &payload)
{
    const QString id = uuidText(screenshotId);
    const std::optional<ScreenshotIndexSync> stored = fetchIndexSync(db, id);
    if (!stored) {
        db.execute(QStringLiteral("INSERT INTO screenshot_index_sync (screenshotId, contentKey, computedAt, "
                                  "payloadVersion, state, incomingPayload, featurePrintRevision, "
                                  "embeddingRevision, embeddingLanguage, quality) "
                                  "VALUES (?, ?, ?, ?, 'incoming', ?, NULL, NULL, NULL, ?)"),
            id, contentKey, computedAt, payloadVersion, payload, quality);
        return true;
    }
    // Whatever the stored state: results for other content are stale, and for the same content
    // only a strictly better (or, on a tie, newer) key replaces them.
    const bool replaces = stored->contentKey != contentKey
        || compareIndexPayloadKeys(quality, computedAt, stored->quality, stored->computedAt);
    if (!replaces)
        return false;
    db.execute(QStringLiteral("UPDATE screenshot_index_sync SET contentKey = ?, computedAt = ?, "
                              "payloadVersion = ?, state = 'incoming', incomingPayload = ?, quality = ? "
                              "WHERE screenshotId = ?"),
        contentKey, computedAt, std::max(stored->payloadVersion, payloadVersion), payload, quality, id);
    return true;
}

QCoro::Task<bool> AppDatabase::adoptIncomingIndex(QUuid screenshotId, int64_t contentRevision,
    int64_t contentKey, int64_t computedAt, int64_t expectedQuality, IndexResultWrite results,
    std::optional<int64_t> featurePrintRevision, std::optional<int64_t> embeddingRevision,
    std::optional<QString> embeddingLanguage, int64_t recordedQuality)
{
    auto task = m_dbWriter->write([=, results = std::move(results)](SqlConnection &db) {
        const QString id = uuidText(screenshotId);
        // The payload the indexer decoded must still be the one the row holds.
        const std::optional<ScreenshotIndexSync> stored = fetchIndexSync(db, id);
        if (!stored || stored->state != toString(ScreenshotIndexSync::State::incoming)
            || stored->contentKey != contentKey || stored->computedAt != computedAt
            || stored->quality != expectedQuality)
            return false;
        if (!writeIndexResult(db, screenshotId, contentRevision, results, 1,
                toString(ScreenshotIntelligenceArtifact::Status::indexed), false, std::nullopt))
            return false;
        db.execute(
            QStringLiteral("UPDATE screenshot_index_sync SET state = 'adopted', incomingPayload = NULL, "
                           "featurePrintRevision = ?, embeddingRevision = ?, embeddingLanguage = ?, "
                           "quality = ? WHERE screenshotId = ?"),
            featurePrintRevision, embeddingRevision, embeddingLanguage, recordedQuality, id);
        return true;
    });
    co_return co_await task;
}

QCoro::Task<std::optional<int64_t>> AppDatabase::bumpContentRevision(QUuid screenshotId)
{
    auto task = m_dbWriter->write([screenshotId](SqlConnection &db) -> std::optional<int64_t> {
        const QString id = uuidText(screenshotId);
        const int changed = db.execute(
            QStringLiteral(
                "UPDATE screenshot SET contentRevision = contentRevision + 1, generatedName = NULL, "
                "generatedNameRevision = 0, aiSummary = NULL, aiSummaryRevision = 0 "
                "WHERE id = ? AND trashedAt IS NULL"),
            id);
        if (changed == 0)
            return std::nullopt;
        invalidateIntelligence(db, screenshotId);
        deleteIndexSync(db, screenshotId);
        return db.fetchOne<int64_t>(
            QStringLiteral("SELECT contentRevision FROM screenshot WHERE id = ?"), id);
    });
    co_return co_await task;
}

void AppDatabase::markIndexSent(SqlConnection &db, const std::vector<std::pair<QUuid, int64_t>> &sent)
{
    for (const auto &[screenshotId, computedAt] : sent) {
        // A row that got newer local results meanwhile (another computedAt) still waits for
        // its own upload.
        db.execute(QStringLiteral("UPDATE screenshot_index_sync SET state = 'sent' "
                                  "WHERE screenshotId = ? AND state = 'local' AND computedAt = ?"),
            uuidText(screenshotId), computedAt);
    }
}

void AppDatabase::deleteIndexSync(SqlConnection &db, const QUuid &screenshotId)
{
    db.execute(
        QStringLiteral("DELETE FROM screenshot_index_sync WHERE screenshotId = ?"), uuidText(screenshotId));
}

QCoro::Task<std::optional<ScreenshotIndexSync>> AppDatabase::indexSync(QUuid screenshotId)
{
    const QString id = uuidText(screenshotId);
    auto task = m_dbWriter->read([id](SqlConnection &db) { return fetchIndexSync(db, id); });
    co_return co_await task;
}

QHash<QUuid, std::pair<ScreenshotIndexSync::State, int64_t>> AppDatabase::readIndexStashStates(
    SqlConnection &db, const std::vector<QUuid> &screenshotIds)
{
    QHash<QUuid, std::pair<ScreenshotIndexSync::State, int64_t>> states;
    forEachSqlChunk(screenshotIds, [&](std::span<const QUuid> chunk) {
        SqlStatement rows = db.prepare(QStringLiteral("SELECT screenshotId, state, contentKey FROM "
                                                      "screenshot_index_sync WHERE screenshotId IN (")
            + SqlStatement::placeholders(int(chunk.size())) + QStringLiteral(")"));
        rows.bindRange(1, chunk);
        while (rows.step()) {
            const std::optional<QUuid> id = rows.isNull(0) ? std::nullopt : parseUuid(rows.column<QString>(0));
            if (!id)
                continue;
            const ScreenshotIndexSync::State state
                = ScreenshotIndexSync::stateFromRawValue(rows.column<QString>(1))
                      .value_or(ScreenshotIndexSync::State::local);
            states.insert(*id, { state, rows.column<int64_t>(2) });
        }
    });
    return states;
}

QHash<QUuid, std::pair<ScreenshotIndexSync::State, int64_t>> AppDatabase::indexStashStates(
    const std::vector<QUuid> &screenshotIds)
{
    if (screenshotIds.empty())
        return {};
    // The pool's reads only suspend; a caller that must block gets its snapshot read on the
    // writer's thread instead, in a read transaction of its own.
    return m_dbWriter->writeWithoutTransactionBlocking([&screenshotIds](SqlConnection &db) {
        return db.inTransaction([&] { return readIndexStashStates(db, screenshotIds); },
            SqlConnection::TransactionKind::Deferred);
    });
}

} // namespace tessaly

// Sentence vectors of indexed screenshots: the text they are made of, and the sweep that gives a
// vector to rows indexed without one, or with one of an embedding that has since changed.

#include "tessaly/Indexing/VisionIndexer.h"

#include "Core/Logging.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppDatabaseSafeCopies.h"
#include "Persistence/Sql/SqlConnection.h"

#include <QJsonArray>
#include <QJsonDocument>

TESSALY_DECLARE_LOGGING_CATEGORY(lcIndex)

namespace tessaly {

namespace {

// One row the sweep gives a vector: what it is made of, and what the write is guarded by.
struct EmbeddingRow {
    QUuid id;
    int64_t contentRevision = 0;
    QString text;
};

struct EmbeddingPage {
    std::vector<EmbeddingRow> rows;
    std::optional<VisionIndexer::SweepCursor> cursor; // the last row read
    bool end = true;
};

std::vector<QString> tagsFromJSON(const std::optional<QString> &json)
{
    std::vector<QString> tags;
    if (!json)
        return tags;
    for (const QJsonValue &value : QJsonDocument::fromJson(json->toUtf8()).array()) {
        if (value.isString())
            tags.push_back(value.toString());
    }
    return tags;
}

// Live rows whose stored results are trusted for their current content and hold text or tags,
// and that have no vector or one recorded under another revision; newest first after the
// cursor. Private rows are included: their vectors stay in the library on this machine and are
// never matched while the row is private.
EmbeddingPage readEmbeddingPage(
    SqlConnection &db, int64_t revision, const std::optional<VisionIndexer::SweepCursor> &cursor, int limit)
{
    QString sql = QStringLiteral(
        "SELECT s.id, s.contentRevision, s.createdAt, " TESSALY_SAFE_SEARCH_TEXT("a", "s")
        ", a.safeTagsJSON FROM screenshot s"
        " JOIN screenshot_intelligence_artifact a ON a.screenshotId = s.id AND a.contentRevision = "
        "s.contentRevision"
        " LEFT JOIN screenshot_index_sync x ON x.screenshotId = s.id"
        " WHERE s.trashedAt IS NULL AND a.status = 'indexed' AND a.needsReindexing = 0"
        " AND ((" TESSALY_SAFE_SEARCH_TEXT("a", "s") ") != '' OR a.safeTagsJSON IS NOT NULL)"
        " AND (s.sentenceEmbedding IS NULL OR (x.embeddingRevision IS NOT NULL AND x.embeddingRevision != "
        "?))");
    const QString order = QStringLiteral(" ORDER BY s.createdAt DESC, s.id ASC LIMIT ?");
    SqlStatement statement = cursor
        ? db.query(sql + QStringLiteral(" AND (s.createdAt < ? OR (s.createdAt = ? AND s.id > ?))") + order,
            revision, cursor->createdAt, cursor->createdAt, cursor->id, limit)
        : db.query(sql + order, revision, limit);
    EmbeddingPage page;
    while (statement.step()) {
        const QString idText = statement.text(0);
        page.cursor = VisionIndexer::SweepCursor { statement.value(2), idText };
        const std::optional<QUuid> id = parseUuid(idText);
        if (!id)
            continue;
        const std::optional<QString> safeText
            = statement.isNull(3) ? std::nullopt : std::optional<QString>(statement.text(3));
        const std::optional<QString> tagsJSON
            = statement.isNull(4) ? std::nullopt : std::optional<QString>(statement.text(4));
        page.rows.push_back({ *id, statement.column<int64_t>(1),
            VisionIndexer::embeddingText(safeText, tagsFromJSON(tagsJSON)) });
    }
    page.end = !page.cursor || int(page.rows.size()) < limit;
    return page;
}

// Stores a vector made for the row's content revision; false when the row has moved on. The
// revision and language are recorded where the row's index state keeps them (not for a payload
// still waiting to be adopted, whose own values belong to that payload).
bool writeEmbedding(SqlConnection &db, const QUuid &id, int64_t contentRevision, const QByteArray &bytes,
    int64_t revision, const QString &language)
{
    const QString idText = uuidText(id);
    db.execute(
        QStringLiteral("UPDATE screenshot SET sentenceEmbedding = ? WHERE id = ? AND contentRevision = ?"),
        bytes, idText, contentRevision);
    if (db.changes() == 0)
        return false;
    db.execute(QStringLiteral("UPDATE screenshot_intelligence_artifact SET safeSentenceEmbedding = ?"
                              " WHERE screenshotId = ? AND contentRevision = ?"),
        bytes, idText, contentRevision);
    db.execute(QStringLiteral("UPDATE screenshot_index_sync SET embeddingRevision = ?, embeddingLanguage = ?"
                              " WHERE screenshotId = ? AND state != 'incoming'"),
        revision, language, idText);
    return true;
}

} // namespace

QString VisionIndexer::embeddingText(const std::optional<QString> &safeText, const std::vector<QString> &tags)
{
    QStringList parts;
    if (safeText && !safeText->isEmpty())
        parts << *safeText;
    QStringList tagList;
    for (const QString &tag : tags)
        tagList << tag;
    if (!tagList.isEmpty())
        parts << tagList.join(u' ');
    return parts.join(u' ');
}

QCoro::Task<std::optional<SentenceEmbeddingEngine::Result>> VisionIndexer::embedForIndex(QString text)
{
    if (!m_deps.embeddings || text.isEmpty())
        co_return std::nullopt;
    QCoro::Task<std::optional<SentenceEmbeddingEngine::Result>> embedding
        = m_deps.embeddings->embed(std::move(text));
    co_return co_await std::move(embedding);
}

QCoro::Task<int> VisionIndexer::backfillSentenceEmbeddings()
{
    QPointer<VisionIndexer> self(this);
    if (!m_deps.embeddings)
        co_return 0;
    // Every language shares one revision in the embeddings this program ships and configures.
    const int64_t revision = m_deps.embeddings->currentRevision(QStringLiteral("en"));
    const int64_t generation = workGeneration();
    std::optional<SweepCursor> cursor;
    int embedded = 0;
    while (true) {
        EmbeddingPage page;
        try {
            auto reading = m_deps.database->dbWriter().read([revision, cursor](SqlConnection &db) {
                return readEmbeddingPage(db, revision, cursor, embeddingPageRows);
            });
            page = co_await reading;
        } catch (const std::exception &error) {
            if (self)
                qCCritical(lcIndex).noquote()
                    << QStringLiteral("backfillSentenceEmbeddings DB read failed: %1")
                           .arg(QString::fromUtf8(error.what()));
            break;
        }
        if (!self || workGeneration() != generation)
            co_return embedded;
        for (EmbeddingRow &row : page.rows) {
            QCoro::Task<std::optional<SentenceEmbeddingEngine::Result>> making
                = embedForIndex(std::move(row.text));
            const std::optional<SentenceEmbeddingEngine::Result> vector = co_await std::move(making);
            if (!self)
                co_return embedded;
            if (!vector)
                continue;
            try {
                auto writing = m_deps.database->dbWriter().write(
                    [id = row.id, contentRevision = row.contentRevision,
                        bytes = SentenceEmbeddingEngine::vectorBytes(vector->vector),
                        revision = vector->revision, language = vector->language](SqlConnection &db) {
                        return writeEmbedding(db, id, contentRevision, bytes, revision, language);
                    });
                if (co_await writing)
                    ++embedded;
            } catch (const std::exception &error) {
                if (self)
                    qCCritical(lcIndex).noquote()
                        << QStringLiteral("backfillSentenceEmbeddings write failed: %1")
                               .arg(QString::fromUtf8(error.what()));
            }
            if (!self)
                co_return embedded;
        }
        if (page.end || !page.cursor)
            break;
        cursor = page.cursor;
    }
    if (embedded >= 1)
        qCDebug(lcIndex).noquote() << QStringLiteral("backfillSentenceEmbeddings: %1 rows").arg(embedded);
    co_return embedded;
}

} // namespace tessaly

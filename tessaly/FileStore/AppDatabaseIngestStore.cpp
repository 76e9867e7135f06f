#include "tessaly/FileStore/AppDatabaseIngestStore.h"

#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlStatement.h"

namespace tessaly {

AppDatabaseIngestStore::AppDatabaseIngestStore(std::shared_ptr<AppDatabase> database)
    : m_database(std::move(database))
{
}

QCoro::Task<> AppDatabaseIngestStore::restoreFromTrash(QUuid id)
{
    auto write = m_database->dbWriter().write([id](SqlConnection &db) {
        return db.execute(
            QStringLiteral("UPDATE \"screenshot\" SET \"trashedAt\" = NULL WHERE \"id\" = ?"), uuidText(id));
    });
    co_await write;
}

void AppDatabaseIngestStore::replaceContent(SqlConnection &db, const ContentReplacement &r)
{
    // Paths are stored as their last component, as the row mapping writes them.
    const auto name = [](const std::optional<QString> &path) -> SqlValue {
        if (!path)
            return SqlValue();
        return SqlValue(AppFileLocations::fileName(*path));
    };
    const QString sql = QStringLiteral(
        "UPDATE \"screenshot\" SET \"sha256\" = ?, \"width\" = ?, \"height\" = ?, \"originalPath\" = ?, "
        "\"thumbnailPath\" = ?, \"hiThumbPath\" = ?, \"editedAt\" = ?, "
        "\"contentRevision\" = \"contentRevision\" + 1, \"ocrText\" = NULL, \"ocrIndexed\" = 0, "
        "\"tagsJSON\" = NULL, \"ocrLinesJSON\" = NULL, \"salientRectJSON\" = NULL, \"generatedName\" = NULL, "
        "\"generatedNameRevision\" = 0, \"featurePrint\" = NULL, \"sentenceEmbedding\" = NULL, "
        "\"syncState\" = ?, \"originalConfirmedOnServer\" = 0, \"syncPermanentlyFailed\" = 0, "
        "\"originalUpgradeAttempts\" = 0, \"aiSummary\" = NULL, \"aiSummaryRevision\" = 0, "
        "\"originalIsPlaceholder\" = COALESCE(?, \"originalIsPlaceholder\") WHERE \"id\" = ?");
    Screenshot dated;
    dated.editedAt = r.editedAt;
    const SqlValue editedAt = ScreenshotRow::encode(dated)[size_t(ScreenshotRow::Column::editedAt)];
    const SqlValue placeholder
        = r.originalIsPlaceholder ? SqlValue(int64_t(*r.originalIsPlaceholder ? 1 : 0)) : SqlValue();
    db.execute(sql, r.sha256, r.width, r.height, AppFileLocations::fileName(r.originalPath),
        name(r.thumbnailPath), name(r.hiThumbPath), editedAt, toString(r.syncState), placeholder,
        uuidText(r.id));
    // The old content's safe copies, search text and index-sync row must not outlive it.
    AppDatabase::invalidateIntelligence(db, r.id);
    AppDatabase::deleteIndexSync(db, r.id);
}

QCoro::Task<> AppDatabaseIngestStore::batchUpsert(std::vector<Screenshot> screenshots)
{
    auto write = m_database->dbWriter().write([screenshots](SqlConnection &db) {
        for (const Screenshot &screenshot : screenshots)
            ScreenshotRow::insert(db, screenshot);
    });
    co_await write;
    if (onBatchUpserted)
        onBatchUpserted(screenshots);
}

QCoro::Task<std::optional<Screenshot>> AppDatabaseIngestStore::screenshot(QUuid id)
{
    auto read = m_database->dbWriter().read([id](SqlConnection &db) -> std::optional<Screenshot> {
        SqlStatement statement = db.query(
            QStringLiteral("SELECT %1 FROM \"screenshot\" WHERE \"id\" = ?").arg(ScreenshotRow::selectList()),
            uuidText(id));
        if (!statement.step())
            return std::nullopt;
        return ScreenshotRow::decode(statement);
    });
    co_return co_await read;
}

} // namespace tessaly

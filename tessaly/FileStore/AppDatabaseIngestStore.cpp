/*
 * Runs the ingest's reads and writes of screenshots as database tasks, leaving the SQL for upserts
 * and content replacement to IngestStatements.
 */
#include "tessaly/FileStore/AppDatabaseIngestStore.h"
#include "tessaly/FileStore/IngestStatements.h"

#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlStatement.h"

namespace tessaly {

AppDatabaseIngestStore::AppDatabaseIngestStore(std::shared_ptr<AppDatabase> database)
    : m_database(std::move(database))
{
}

// An id without a row changes nothing and is no error.
QCoro::Task<> AppDatabaseIngestStore::restoreFromTrash(QUuid id)
{
    auto write = m_database->dbWriter().write([id](SqlConnection &db) {
        return db.execute(
            QStringLiteral("UPDATE \"screenshot\" SET \"trashedAt\" = NULL WHERE \"id\" = ?"), uuidText(id));
    });
    co_await write;
}

// Works on the connection it is given and starts no write of its own, so it can be part of a
// caller's larger one.
void AppDatabaseIngestStore::replaceContent(SqlConnection &db, const ContentReplacement &replacement)
{
    IngestStatements::replaceContent(db, replacement);
}

QCoro::Task<> AppDatabaseIngestStore::batchUpsert(std::vector<Screenshot> screenshots)
{
    auto write = m_database->dbWriter().write(
        [screenshots](SqlConnection &db) { IngestStatements::upsert(db, screenshots); });
    co_await write;
    // Reached only if the write succeeded, because a failure is thrown from the co_await above.
    // The closure took a copy of the list, so it is still whole here.
    if (onBatchUpserted)
        onBatchUpserted(screenshots);
}

QCoro::Task<std::optional<Screenshot>> AppDatabaseIngestStore::screenshot(QUuid id)
{
    auto read = m_database->dbWriter().read([id](SqlConnection &db) -> std::optional<Screenshot> {
        // The column list and decode both come from ScreenshotRow, which keeps the order of the
        // columns in step.
        SqlStatement statement = db.query(
            QStringLiteral("SELECT %1 FROM \"screenshot\" WHERE \"id\" = ?").arg(ScreenshotRow::selectList()),
            uuidText(id));
        // No row means the id is unknown, which gives an empty result and not an error.
        if (!statement.step())
            return std::nullopt;
        return ScreenshotRow::decode(statement);
    });
    co_return co_await read;
}

} // namespace tessaly

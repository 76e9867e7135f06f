#include "Persistence/AppDatabase.h"

#include "Core/Uuid.h"
#include "Persistence/AppDatabaseSafeCopies.h"
#include "Persistence/AppDatabaseSqlFunctions.h"
#include "Persistence/AppDatabaseVisibleEmbeddings.h"
#include "Persistence/PersistenceLogging.h"
#include "Persistence/PrivateLibraryFiles.h"
#include "Persistence/Sql/SqlConnection.h"

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcPersistence, "persistence")

AppDatabase::AppDatabase(std::shared_ptr<SqlDatabasePool> dbWriter, Clock &clock)
    : m_dbWriter(std::move(dbWriter))
    , m_clock(clock)
{
}

QCoro::Task<std::shared_ptr<AppDatabase>> AppDatabase::open(QString path, Clock &clock)
{
    SqlConfiguration prepared = configuration();
    QCoro::Task<std::shared_ptr<SqlDatabasePool>> opening
        = SqlDatabasePool::open(std::move(path), std::move(prepared));
    std::shared_ptr<SqlDatabasePool> pool = co_await std::move(opening);
    co_return std::make_shared<AppDatabase>(std::move(pool), clock);
}

std::shared_ptr<AppDatabase> AppDatabase::inMemory(Clock &clock)
{
    auto database = std::make_shared<AppDatabase>(SqlDatabasePool::openInMemory(configuration()), clock);
    database->migrate();
    return database;
}

SqlConfiguration AppDatabase::configuration()
{
    SqlConfiguration configuration;
    // One copy of the visible embeddings per pool, shared by its connections.
    configuration.prepare = [embeddings = std::make_shared<AppDatabaseVisibleEmbeddings>()](SqlConnection &db) {
        prepareConnection(db);
        AppDatabaseVisibleEmbeddings::attach(db, embeddings);
    };
    configuration.beforeOpen = &PrivateLibraryFiles::secure;
    configuration.maximumReaderCount = 5;
    return configuration;
}

void AppDatabase::prepareConnection(SqlConnection &db)
{
    // Long-lived connections: let SQLite check every table and refresh the statistics that
    // might help the planner. A read-only reader cannot write them, which is fine.
    try {
        db.executeScript(QStringLiteral("PRAGMA optimize=0x10002"));
    } catch (const SqlError &) {
    }
    // Searches and feed pages revisit the same table and full-text pages over and over; with
    // SQLite's default 2 MiB cache every visit becomes a system call that copies the page
    // again. 16 MiB per connection holds the hot pages of a library of 100,000 screenshots
    // (a two-term search of that library drops from about 24 to about 15 ms). The cache grows
    // only with pages actually read.
    db.executeScript(QStringLiteral("PRAGMA cache_size=-%1").arg(connectionCacheKiB));
    registerSQLFunctions(db);
}

void AppDatabase::registerSQLFunctions(SqlConnection &db)
{
    AppDatabaseSqlFunctions::registerAll(db);
}

const QLoggingCategory &AppDatabase::logger()
{
    return lcPersistence();
}

QCoro::Task<int64_t> AppDatabase::screenshotCount()
{
    auto count = [](SqlConnection &db) {
        return db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM \"screenshot\"")).value_or(0);
    };
    QCoro::Task<int64_t> reading = m_dbWriter->read(std::move(count));
    co_return co_await std::move(reading);
}

QCoro::Task<std::optional<ScreenshotIntelligenceArtifact>> AppDatabase::intelligenceArtifact(
    QUuid screenshotId)
{
    auto fetch
        = [id = uuidText(screenshotId)](SqlConnection &db) -> std::optional<ScreenshotIntelligenceArtifact> {
        SqlStatement row = db.query(
            QStringLiteral(
                "SELECT a.\"screenshotId\", a.\"contentRevision\", a.\"intelligenceVersion\", "
                TESSALY_SAFE_SEARCH_TEXT("a", "s") " AS \"safeSearchText\", a.\"safeTagsJSON\", "
                TESSALY_SAFE_OCR_LINES("a", "s") " AS \"safeOcrLinesJSON\", a.\"safeBarcodesJSON\", "
                "a.\"safeGeneratedName\", a.\"safeFeaturePrint\", a.\"safeSalientRectJSON\", "
                "a.\"safeSentenceEmbedding\", a.\"safeTablesJSON\", a.\"tablesPending\", a.\"language\", "
                "a.\"status\", a.\"needsReindexing\", a.\"updatedAt\" FROM "
                "\"screenshot_intelligence_artifact\" AS a LEFT JOIN \"screenshot\" AS s ON s.\"id\" = "
                "a.\"screenshotId\" WHERE a.\"screenshotId\" = ? LIMIT 1"),
            id);
        if (!row.step())
            return std::nullopt;
        return ScreenshotIntelligenceArtifact::fromRow(row);
    };
    QCoro::Task<std::optional<ScreenshotIntelligenceArtifact>> reading = m_dbWriter->read(std::move(fetch));
    co_return co_await std::move(reading);
}

} // namespace tessaly

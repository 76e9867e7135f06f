#pragma once

#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlStatement.h"
#include "tessaly/FileStore/IngestStatements.h"
#include "tessaly/FileStore/IngestStore.h"

#include <QObject>

#include <functional>
#include <memory>

namespace tessaly::test {

// The part of the library store that the library database alone provides (row look-ups, the
// insert, the trash restore and the content replacement, with no loaded lists to patch), for the
// file store's own tests and benchmarks. The application always ingests through ScreenshotStore.
class AppDatabaseIngestStore : public IngestStore {
public:
    explicit AppDatabaseIngestStore(std::shared_ptr<AppDatabase> database)
        : m_database(std::move(database))
        , m_lifetime(std::make_unique<QObject>())
    {
    }

    // Called with the rows after each successful batch upsert.
    std::function<void(const std::vector<Screenshot> &)> onBatchUpserted;
    std::function<void(const QUuid &)> needsReindexHook;
    std::function<void(const QUuid &)> updatedHook;

    AppDatabase &database() override { return *m_database; }
    std::shared_ptr<AppDatabase> sharedDatabase() const override { return m_database; }
    QObject *lifetimeObject() override { return m_lifetime.get(); }
    // Ends the store's life as the file store sees it (as destroying a library store would).
    void endLifetime() { m_lifetime.reset(); }

    QCoro::Task<> restoreFromTrash(QUuid id) override
    {
        auto database = m_database;
        auto write = database->dbWriter().write([id](SqlConnection &db) {
            return db.execute(
                QStringLiteral("UPDATE \"screenshot\" SET \"trashedAt\" = NULL WHERE \"id\" = ?"), uuidText(id));
        });
        co_await write;
    }
    QCoro::Task<> commitContentReplacement(ContentReplacement replacement) override
    {
        auto database = m_database;
        auto write = database->dbWriter().write(
            [replacement](SqlConnection &db) { IngestStatements::replaceContent(db, replacement); });
        co_await write;
    }
    QCoro::Task<> batchUpsert(std::vector<Screenshot> screenshots) override
    {
        auto database = m_database;
        auto write = database->dbWriter().write(
            [screenshots](SqlConnection &db) { IngestStatements::upsert(db, screenshots); });
        co_await write;
        if (onBatchUpserted)
            onBatchUpserted(screenshots);
    }
    QCoro::Task<std::optional<Screenshot>> screenshot(QUuid id) override
    {
        auto database = m_database;
        auto read = database->dbWriter().read([id](SqlConnection &db) -> std::optional<Screenshot> {
            SqlStatement statement = db.query(
                QStringLiteral("SELECT %1 FROM \"screenshot\" WHERE \"id\" = ?").arg(ScreenshotRow::selectList()),
                uuidText(id));
            if (!statement.step())
                return std::nullopt;
            return ScreenshotRow::decode(statement);
        });
        co_return co_await read;
    }
    void mutateLoadedScreenshot(const QUuid &, const std::function<void(Screenshot &)> &) override { }
    std::function<void(const QUuid &)> onNeedsReindex() const override { return needsReindexHook; }
    std::function<void(const QUuid &)> onUpdated() const override { return updatedHook; }

private:
    std::shared_ptr<AppDatabase> m_database;
    std::unique_ptr<QObject> m_lifetime;
};

} // namespace tessaly::test

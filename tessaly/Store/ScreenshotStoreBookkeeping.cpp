// Upload and original bookkeeping of the rows.

#include "tessaly/Store/ScreenshotStore.h"

#include "Core/Uuid.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"

namespace tessaly {

// Runs small independent statements on the screenshot table: one lists the uploaded rows outside
// the trash, the others change a single column of one row. Each copies the database handle and
// guards the store with a QPointer, because the store may be destroyed while the coroutine is
// suspended. Database errors are logged rather than thrown, so a failed listing looks to the
// caller like an empty library.
QCoro::Task<std::vector<Screenshot>> ScreenshotStore::fetchAllUploaded()
{
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    try {
        auto read = database->dbWriter().read([](SqlConnection &db) {
            SqlStatement statement
                = db.query(QStringLiteral("SELECT %1 FROM \"screenshot\" WHERE \"syncState\" = ? "
                                          "AND \"trashedAt\" IS NULL")
                               .arg(ScreenshotRow::selectList()),
                    toString(Screenshot::SyncState::uploaded));
            return ScreenshotRow::fetchAll(statement);
        });
        co_return co_await read;
    } catch (...) {
        if (self)
            qCCritical(logger()).noquote() << QStringLiteral("fetchAllUploaded failed: %1")
                                                  .arg(errorDescription(std::current_exception()));
    }
    co_return std::vector<Screenshot> {};
}

// Adds one inside the UPDATE itself, so no earlier read can make the count stale: a row at 2
// becomes 3, and a second call makes it 4. Loaded copies are not touched, and an unknown id
// changes nothing.
QCoro::Task<> ScreenshotStore::bumpOriginalUpgradeAttempts(QUuid id)
{
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    try {
        auto write = database->dbWriter().write([id](SqlConnection &db) {
            return db.execute(QStringLiteral("UPDATE \"screenshot\" SET \"originalUpgradeAttempts\" = "
                                             "\"originalUpgradeAttempts\" + 1 WHERE \"id\" = ?"),
                uuidText(id));
        });
        co_await write;
    } catch (...) {
        if (self)
            qCCritical(logger()).noquote()
                << QStringLiteral("bumpOriginalUpgradeAttempts %1 failed: %2")
                       .arg(shortID(id), errorDescription(std::current_exception()));
    }
}

QCoro::Task<> ScreenshotStore::clearOriginalPlaceholderFlag(QUuid id)
{
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    try {
        auto write = database->dbWriter().write([id](SqlConnection &db) {
            return db.execute(
                QStringLiteral("UPDATE \"screenshot\" SET \"originalIsPlaceholder\" = 0 WHERE \"id\" = ?"),
                uuidText(id));
        });
        co_await write;
    } catch (...) {
        if (self)
            qCCritical(logger()).noquote()
                << QStringLiteral("clearOriginalPlaceholderFlag %1 failed: %2")
                       .arg(shortID(id), errorDescription(std::current_exception()));
        // Leaving here keeps the flag on the loaded copy, so memory does not run ahead of a row
        // that was not updated.
        co_return;
    }
    if (self)
        mutateLoadedScreenshot(id, [](Screenshot &s) { s.originalIsPlaceholder = false; });
}

} // namespace tessaly

// Permanent deletion of one screenshot, behind the cloud hand-off.

#include "tessaly/Store/ScreenshotStore.h"

#include "Core/Uuid.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "tessaly/FileStore/FileStore.h"

namespace tessaly {

// Deletes one screenshot in a fixed order: read the row, hand the cloud delete off, remove the
// row, then clean up its files, its search entry and the upload progress. The early steps can
// still stop the deletion with nothing local removed, and their failures reach the caller as
// exceptions. If the store goes away during a wait, the coroutine ends quietly at its next check.
QCoro::Task<> ScreenshotStore::deleteScreenshot(QUuid id)
{
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    const QString idText = uuidText(id);

    // Without the row its files cannot be found again once it is gone, so a failed read stops
    // the deletion before anything is recorded or removed.
    std::optional<Screenshot> row;
    try {
        auto read = database->dbWriter().read([idText](SqlConnection &db) -> std::optional<Screenshot> {
            SqlStatement statement = db.query(QStringLiteral("SELECT %1 FROM \"screenshot\" WHERE \"id\" = ?")
                                                  .arg(ScreenshotRow::selectList()),
                idText);
            if (!statement.step())
                return std::nullopt;
            return ScreenshotRow::decode(statement);
        });
        row = co_await read;
    } catch (...) {
        qCCritical(logger()).noquote() << QStringLiteral("delete %1 pre-read failed: %2")
                                              .arg(shortID(id), errorDescription(std::current_exception()));
        throw;
    }
    if (!self)
        co_return;

    auto handOff = handOffCloudDeletes({ id });
    const bool mayDelete = co_await handOff;
    if (!self)
        co_return;
    // A refused hand-off is thrown, not returned, so the caller can tell it from a finished
    // deletion; row and files are still in place.
    if (!mayDelete)
        throw CloudDeleteHandoffFailed();

    int deleted = 0;
    try {
        auto write = database->dbWriter().write([idText](SqlConnection &db) {
            return db.execute(QStringLiteral("DELETE FROM \"screenshot\" WHERE \"id\" = ?"), idText);
        });
        deleted = co_await write;
    } catch (...) {
        qCCritical(logger()).noquote() << QStringLiteral("delete %1 DB row failed: %2")
                                              .arg(shortID(id), errorDescription(std::current_exception()));
        throw;
    }
    // With two overlapping deletions of one id, the second finds 0 rows and stops, so cleanup and
    // the progress hook run once.
    if (!self || deleted <= 0)
        co_return;

    if (row)
        m_services.fileStore->deleteFiles(*row);
    if (m_services.spotlightIndex)
        m_services.spotlightIndex->deleteIdentifiers({ idText });
    if (row && row->countsTowardUploadProgress() && hooks.onBulkRemoval)
        hooks.onBulkRemoval(1);
}

} // namespace tessaly

/*
 * Single-statement deletes that match the record name against the row's id.
 */
#include "Sync/ScreenshotRowWrites.h"

#include "Persistence/Sql/SqlConnection.h"

namespace tessaly {

int64_t deleteScreenshotRow(SqlConnection &db, const QString &recordName)
{
    return db.execute(QStringLiteral("DELETE FROM screenshot WHERE id = ?"), recordName);
}

int64_t deleteRowOfDeletedRecord(SqlConnection &db, const QString &recordName)
{
    // The conditions sit in the statement itself, so a row that fails them is left alone and
    // counts as 0.
    return db.execute(QStringLiteral("DELETE FROM screenshot WHERE id = ? AND isPrivate = 0 AND "
                                     "(cloudRecordId IS NOT NULL OR ckSystemFields IS NOT NULL)"),
        recordName);
}

} // namespace tessaly

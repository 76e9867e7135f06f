#include "Sync/ScreenshotRowWrites.h"

#include "Persistence/Sql/SqlConnection.h"

namespace tessaly {

int64_t deleteScreenshotRow(SqlConnection &db, const QString &recordName)
{
    return db.execute(QStringLiteral("DELETE FROM screenshot WHERE id = ?"), recordName);
}

} // namespace tessaly

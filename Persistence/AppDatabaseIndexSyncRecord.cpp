// The index-sync record's one write: the 'local' row of results computed on this device.

#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"

namespace tessaly {

void AppDatabase::upsertLocalIndexStash(
    SqlConnection &db, const QUuid &screenshotId, int64_t contentRevision, const LocalIndexStash &stash)
{
    // Whatever state the row had, it becomes 'local' and drops a held incoming payload; results
    // for a content revision that has moved on are not recorded at all.
    const QString id = uuidText(screenshotId);
    SqlStatement &upsert = db.cachedStatement(QStringLiteral(
        "INSERT INTO screenshot_index_sync (screenshotId, contentKey, computedAt, payloadVersion, "
        "state, incomingPayload, featurePrintRevision, embeddingRevision, embeddingLanguage, quality) "
        "SELECT ?, ?, ?, ?, 'local', NULL, ?, ?, ?, ? "
        "WHERE EXISTS ( SELECT 1 FROM screenshot WHERE id = ? AND contentRevision = ? ) "
        "ON CONFLICT(screenshotId) DO UPDATE SET contentKey = excluded.contentKey, "
        "computedAt = excluded.computedAt, payloadVersion = excluded.payloadVersion, "
        "state = 'local', incomingPayload = NULL, "
        "featurePrintRevision = excluded.featurePrintRevision, "
        "embeddingRevision = excluded.embeddingRevision, "
        "embeddingLanguage = excluded.embeddingLanguage, quality = excluded.quality"));
    upsert.bindAll(id, stash.contentKey, stash.computedAt, stash.payloadVersion, stash.featurePrintRevision,
        stash.embeddingRevision, stash.embeddingLanguage, stash.quality, id, contentRevision);
    upsert.execute();
}

} // namespace tessaly

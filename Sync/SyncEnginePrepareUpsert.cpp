#include "Sync/SyncEngine.h"

#include "Core/ErrorDescription.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/SyncBatchQueries.h"
#include "Sync/SyncLogging.h"

namespace tessaly {

// Decoding fetched "Screenshot" records into items for the batch merge.
// [placeholder] nothing is prepared, so nothing fetched is applied.

QCoro::Task<std::optional<SyncEngine::PreparedUpsertItem>> SyncEngine::prepareUpsertItem(
    CloudRecord record, bool initialSyncDownCompleted, PersistencePolicy policy, bool fromSharedDatabase)
{
    if (m_recordOperations.prepareUpsertItem) {
        auto scripted = m_recordOperations.prepareUpsertItem(
            *this, std::move(record), initialSyncDownCompleted, std::move(policy), fromSharedDatabase);
        co_return co_await scripted;
    }
    co_return std::nullopt;
}

bool SyncEngine::makeHiThumb(const QString &, const QString &)
{
    return false;
}

} // namespace tessaly

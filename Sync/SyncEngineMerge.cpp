#include "Sync/SyncEngine.h"

#include "Core/ErrorDescription.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/SyncBatchQueries.h"
#include "Sync/SyncLogging.h"

namespace tessaly {

// Merging fetched records into the library.
// [placeholder] nothing is merged.

QCoro::Task<> SyncEngine::batchUpsert(std::vector<PreparedUpsertItem> items)
{
    if (m_recordOperations.batchUpsert) {
        auto scripted = m_recordOperations.batchUpsert(*this, std::move(items));
        co_await scripted;
    }
}

} // namespace tessaly

#include "Sync/SyncEngine.h"

#include "Core/ErrorDescription.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/SyncBatchQueries.h"
#include "Sync/SyncLogging.h"

namespace tessaly {

// Which downloaded originals of a fetched batch stay on disk.
// [placeholder] an empty policy.

QCoro::Task<SyncEngine::PersistencePolicy> SyncEngine::buildPersistencePolicy(
    QStringList names, std::vector<QDateTime> createdAts, bool initialSyncDownCompleted)
{
    if (m_recordOperations.buildPersistencePolicy) {
        auto scripted = m_recordOperations.buildPersistencePolicy(
            *this, std::move(names), std::move(createdAts), initialSyncDownCompleted);
        co_return co_await scripted;
    }
    PersistencePolicy policy;
    policy.initialSyncDownCompleted = initialSyncDownCompleted;
    co_return policy;
}

} // namespace tessaly

#include "Sync/SyncEngine.h"

#include "Core/ErrorDescription.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/SyncBatchQueries.h"
#include "Sync/SyncLogging.h"

namespace tessaly {

// Failed saves: triage, reconcile against the server copy, requeue.
// [placeholder] every failed save counts as a failed attempt.

QCoro::Task<> SyncEngine::handleFailedSaves(
    std::vector<CloudSyncEvents::FailedRecordSave> failed, CloudSyncEngine *engine, int generation)
{
    if (m_recordOperations.handleFailedSaves) {
        auto scripted = m_recordOperations.handleFailedSaves(*this, std::move(failed), engine, generation);
        co_await scripted;
        co_return;
    }
    QStringList names;
    for (const CloudSyncEvents::FailedRecordSave &save : failed)
        names.append(save.record.recordID().recordName);
    if (names.isEmpty())
        co_return;
    auto counted = recordFailedAttempts(names);
    co_await counted;
}

} // namespace tessaly

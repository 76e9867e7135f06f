#include "Sync/SyncEngine.h"

#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"

namespace tessaly {

// Placeholder bodies: the pending deletes area replaces this file.

QSet<QString> SyncEngine::loadPendingDeletes(const QString &) { return {}; }
std::optional<SyncError> SyncEngine::savePendingDeletes() { return std::nullopt; }
void SyncEngine::restorePendingDeletes() { }
QCoro::Task<> SyncEngine::handleDeleteResults(std::vector<CloudRecordID>, std::vector<CloudSyncEvents::FailedRecordDelete>) { co_return; }
QCoro::Task<> SyncEngine::markAllPending(CloudSyncEngine *, int, bool) { co_return; }

} // namespace tessaly

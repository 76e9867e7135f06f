#include "Sync/SyncEngine.h"

#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"

namespace tessaly {

// Placeholder bodies: the events area replaces this file.

QCoro::Task<> SyncEngine::handleFetchedRecordZoneChanges(CloudSyncEvents::FetchedRecordZoneChanges, CloudSyncEngine *, int) { co_return; }
QCoro::Task<> SyncEngine::handleWillFetchChanges(CloudSyncEngine *, int) { co_return; }
QCoro::Task<> SyncEngine::handleDidFetchChanges(CloudSyncEngine *, int) { co_return; }

} // namespace tessaly

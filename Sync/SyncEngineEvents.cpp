#include "Sync/SyncEngine.h"

#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"

namespace tessaly {

// Placeholder bodies: the events area replaces this file.

QCoro::Task<> SyncEngine::handleEvent(CloudSyncEvent) { co_return; }
QCoro::Task<> SyncEngine::handleEventNow(CloudSyncEvent) { co_return; }

} // namespace tessaly

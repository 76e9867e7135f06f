#include "Sync/SyncEngine.h"

#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"

namespace tessaly {

// Placeholder bodies: the heartbeat area replaces this file.

void SyncEngine::resetHeartbeatInterval() { }
void SyncEngine::setPanelVisible(bool) { }
void SyncEngine::startHeartbeat(std::chrono::milliseconds) { }
QCoro::Task<bool> SyncEngine::hasPendingUploads() { co_return false; }
void SyncEngine::updateHeartbeatInterval(bool) { }
void SyncEngine::resetHeartbeatIntervalNow() { }
void SyncEngine::noteOriginalsCacheChanged() { }

} // namespace tessaly

#include "Sync/SyncEngine.h"

#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"

namespace tessaly {

// Placeholder bodies: the accounts area replaces this file.

QCoro::Task<> SyncEngine::adoptCurrentAccount() { co_return; }
QCoro::Task<bool> SyncEngine::checkLibraryAccount(int) { co_return true; }
QCoro::Task<> SyncEngine::handleAccountChange(CloudSyncEvents::AccountChange, CloudSyncEngine *, int) { co_return; }
QCoro::Task<std::optional<SyncError>> SyncEngine::recreateZoneAndRequeue(CloudSyncEngine *, int) { co_return std::nullopt; }
QCoro::Task<> SyncEngine::resetSyncState() { co_return; }

} // namespace tessaly

#include "Sync/SyncEngine.h"

#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"

namespace tessaly {

// Placeholder bodies: the start area replaces this file.

QCoro::Task<> SyncEngine::start() { co_return; }
void SyncEngine::stop() { }
QCoro::Task<> SyncEngine::stopAndWait() { co_return; }
QCoro::Task<> SyncEngine::startEngine(int) { co_return; }
void SyncEngine::stopNow() { }
void SyncEngine::observeAccountChanges() { }
void SyncEngine::accountChangedStartFailed(const SyncError &) { }
QCoro::Task<> SyncEngine::handleNotAuthenticated(QString, int) { co_return; }

} // namespace tessaly

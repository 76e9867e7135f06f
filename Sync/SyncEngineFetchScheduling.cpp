#include "Sync/SyncEngine.h"

#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"

namespace tessaly {

// Placeholder bodies: the fetch scheduling area replaces this file.

QCoro::Task<> SyncEngine::fetchChanges(SyncTrigger) { co_return; }
QCoro::Task<> SyncEngine::handlePush() { co_return; }
QCoro::Task<> SyncEngine::fetchChangesNow(SyncTrigger) { co_return; }
void SyncEngine::finishFetchPass() { }
void SyncEngine::requestInterleaveFetch() { }
QCoro::Task<> SyncEngine::runInterleaveFetch(int) { co_return; }
void SyncEngine::rescheduleCancelledFetch(SyncTrigger) { }
void SyncEngine::startHotLane() { }
QCoro::Task<> SyncEngine::runHotLane(int) { co_return; }

} // namespace tessaly

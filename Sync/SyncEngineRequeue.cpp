#include "Sync/SyncEngine.h"

#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"

namespace tessaly {

// Placeholder bodies: the requeue area replaces this file.

QCoro::Task<> SyncEngine::requeueUnsentRecords(CloudSyncEngine *, int, RequeueOptions) { co_return; }
QCoro::Task<> SyncEngine::rescueHotLaneOriginalFailures() { co_return; }
void SyncEngine::scheduleStrandedSweep() { }
QCoro::Task<> SyncEngine::recordFailedAttempts(QStringList) { co_return; }
QCoro::Task<QHash<QString, Screenshot>> SyncEngine::fetchScreenshots(QStringList) { co_return QHash<QString, Screenshot>(); }

} // namespace tessaly

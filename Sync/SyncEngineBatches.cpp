#include "Sync/SyncEngine.h"

#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"

namespace tessaly {

// Placeholder bodies: the batches area replaces this file.

QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> SyncEngine::nextBatch(CloudSyncContext, CloudSyncEngine *) { co_return std::nullopt; }
QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> SyncEngine::nextBatchNow(CloudSyncContext, CloudSyncEngine *) { co_return std::nullopt; }
QCoro::Task<std::optional<QSet<QString>>> SyncEngine::readAllowedUploadNamesOnce() { co_return std::nullopt; }
QCoro::Task<SyncEngine::AllowedUploadNames> SyncEngine::readAllowedUploadNames() { co_return AllowedUploadNames(); }
QCoro::Task<> SyncEngine::markMissingOriginalFailed(QStringList) { co_return; }

} // namespace tessaly

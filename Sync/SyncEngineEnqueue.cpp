#include "Sync/SyncEngine.h"

#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"

namespace tessaly {

// Placeholder bodies: the enqueue area replaces this file.

QCoro::Task<> SyncEngine::enqueue(std::vector<QUuid>, bool) { co_return; }
QCoro::Task<> SyncEngine::enqueuePriority(std::vector<QUuid>, bool) { co_return; }
QCoro::Task<int64_t> SyncEngine::enqueueDelete(std::vector<QUuid>) { co_return 0; }
QCoro::Task<> SyncEngine::enqueueIndexUpload(std::vector<QUuid>) { co_return; }
QCoro::Task<> SyncEngine::flushIndexUploads() { co_return; }
QCoro::Task<> SyncEngine::resetUploadWindow(std::optional<int64_t>, bool) { co_return; }
QCoro::Task<> SyncEngine::pauseUploads() { co_return; }
QCoro::Task<> SyncEngine::resumeUploads() { co_return; }
QCoro::Task<> SyncEngine::enqueuePending(SyncTrigger, bool) { co_return; }
QCoro::Task<> SyncEngine::requeuePendingIndexUploads() { co_return; }
QCoro::Task<> SyncEngine::applyLibraryLimit(int64_t, int) { co_return; }

} // namespace tessaly

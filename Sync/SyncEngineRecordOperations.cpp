#include "Sync/SyncEngine.h"

#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"

namespace tessaly {

// Placeholder bodies: the record operations area replaces this file.

QCoro::Task<> SyncEngine::markUploaded(std::vector<CloudRecord>) { co_return; }
QCoro::Task<> SyncEngine::handleFailedSaves(std::vector<CloudSyncEvents::FailedRecordSave>, CloudSyncEngine *, int) { co_return; }
QCoro::Task<std::optional<SyncEngine::PreparedUpsertItem>> SyncEngine::prepareUpsertItem(CloudRecord, bool, PersistencePolicy, bool) { co_return std::nullopt; }
QCoro::Task<SyncEngine::PersistencePolicy> SyncEngine::buildPersistencePolicy(QStringList, std::vector<QDateTime>, bool) { co_return PersistencePolicy(); }
QCoro::Task<> SyncEngine::batchUpsert(std::vector<PreparedUpsertItem>) { co_return; }
QCoro::Task<> SyncEngine::deleteLocal(QString) { co_return; }
void SyncEngine::backfillHiThumbs() { }
void SyncEngine::schedulePrefetchNewestOriginals() { }

} // namespace tessaly

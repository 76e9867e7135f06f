#include "Sync/SyncEngine.h"

#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"

namespace tessaly {

// Placeholder bodies: the state persistence area replaces this file.

void SyncEngine::persistStateSerialization(QByteArray) { }
void SyncEngine::discardPendingStateWrite() { }
std::optional<QByteArray> SyncEngine::loadStateSerialization() const { return std::nullopt; }

} // namespace tessaly

#include "Sync/SyncEngine.h"

#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"

namespace tessaly {

// Placeholder bodies: the sync-wave area replaces this file.

void SyncEngine::beginSyncWaveActivity() { }
void SyncEngine::endSyncWaveActivity() { }
void SyncEngine::armSyncWaveSafetyRelease(int) { }
void SyncEngine::releaseSyncWaveActivityIfStale(int) { }

} // namespace tessaly

#include "Sync/SyncEngine.h"

#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"

namespace tessaly {

// Placeholder bodies: the record reading area replaces this file.

std::optional<SyncEngine::RecordScalars> SyncEngine::RecordScalars::make(const CloudRecord &) { return std::nullopt; }
Screenshot SyncEngine::screenshotFromRecord(const CloudRecord &, const RecordScalars &, std::optional<QString>,
    std::optional<QString>, std::optional<QString>, std::optional<QByteArray>, bool)
{
    return Screenshot();
}

} // namespace tessaly

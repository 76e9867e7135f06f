#include "Sync/SyncEngine.h"

#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"

namespace tessaly {

// Placeholder bodies: the errors area replaces this file.

QString SyncEngine::noteSyncError(const SyncError &error, const QString &context, bool)
{
    const QString text = QStringLiteral("[%1] %2").arg(context, error.description());
    setLastError(text);
    return text;
}

} // namespace tessaly

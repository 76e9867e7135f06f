#include "Sync/SyncError.h"

#include "Core/ErrorDescription.h"

namespace tessaly {

QString SyncError::description() const
{
    if (cloud)
        return cloud->description();
    if (cancelled)
        return QStringLiteral("cancelled");
    if (thrown)
        return describeError(thrown);
    return QStringLiteral("unknown error");
}

} // namespace tessaly

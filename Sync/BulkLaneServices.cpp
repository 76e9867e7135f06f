/*
 * Supplies default bodies for the store's two path lookups, forwarding to AppFileLocations unless
 * an implementation overrides them.
 */
#include "Sync/BulkLaneServices.h"

#include "Persistence/AppFileLocations.h"

namespace tessaly {

std::optional<QString> BulkLaneStore::resolveOriginalPath(const QString &storedPath) const
{
    return AppFileLocations::resolveOriginalPath(storedPath);
}

QString BulkLaneStore::originalsDirectory() const
{
    return AppFileLocations::originalsDirectory();
}

} // namespace tessaly

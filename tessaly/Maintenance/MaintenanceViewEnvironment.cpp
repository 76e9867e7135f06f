/*
 * Resolves the optional clock and thumbnail cache, using the caller's object when set and the
 * process-wide one otherwise.
 */
#include "tessaly/Maintenance/MaintenanceViewEnvironment.h"

#include "Core/Clock.h"
#include "tessaly/FileStore/ThumbnailCache.h"

namespace tessaly {

Clock &MaintenanceViewEnvironment::clockOrSystem() const
{
    return clock ? *clock : Clock::system();
}

ThumbnailCache &MaintenanceViewEnvironment::thumbnailsOrShared() const
{
    return thumbnails ? *thumbnails : ThumbnailCache::shared();
}

} // namespace tessaly

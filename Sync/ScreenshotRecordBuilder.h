#pragma once

#include "Platform/Cloud/CloudIdentifiers.h"
#include "Platform/Cloud/CloudRecord.h"
#include "Persistence/ScreenshotIndexSync.h"
#include "Sync/SyncEngine.h"
#include "VisionTypes/Screenshot.h"

#include <cstdint>
#include <optional>

namespace tessaly {

// The "Screenshot" record of a library row as the engine sends it when no fuller record builder
// is installed: the row's id in the zone (its stored system fields reused, so the save updates
// the server's copy), its scalar and text fields, the thumbnail as "thumbnail" when its file
// resolves, and the original as "original" only when asked and its file resolves. A shared row
// with annotations carries neither picture (sharing seals them first). No index payload.
CloudRecord makeScreenshotRecord(const Screenshot &shot, const CloudZoneID &zone, bool includeOriginal);

// The "Screenshot" record of a row with its index payload: what every sender (the record
// provider, the bulk lane, the shared engine) builds. The stash state and key are the row's
// index-sync row (none and 0 without one).
CloudRecord makeRecord(const Screenshot &shot, const CloudZoneID &zone, bool includeOriginal,
    const std::optional<SyncEngine::OutgoingIndexPayload> &payload,
    std::optional<ScreenshotIndexSync::State> stashState, int64_t stashContentKey);

} // namespace tessaly

#pragma once

#include "Platform/Cloud/CloudIdentifiers.h"
#include "Platform/Cloud/CloudRecord.h"
#include "VisionTypes/Screenshot.h"

namespace tessaly {

// The "Screenshot" record of a library row as the engine sends it when no fuller record builder
// is installed: the row's id in the zone (its stored system fields reused, so the save updates
// the server's copy), its scalar and text fields, the thumbnail as "thumbnail" when its file
// resolves, and the original as "original" only when asked and its file resolves. A shared row
// with annotations carries neither picture (sharing seals them first). No index payload.
CloudRecord makeScreenshotRecord(const Screenshot &shot, const CloudZoneID &zone, bool includeOriginal);

} // namespace tessaly

#pragma once

#include "VisionTypes/Screenshot.h"

#include <QString>

#include <optional>

namespace tessaly {

// The small round badge that tells where a screenshot stands with the cloud library: waiting
// to upload, failed, or having its original downloaded. It offers no action.
struct CellSyncBadge {
    enum class Glyph { none, upload, failure, download };

    // Without a configured cloud nothing is on its way anywhere: every row still reads "pending"
    // (nothing was ever uploaded), so no glyph shows. Otherwise `iCloudAvailable` absent means
    // not yet known (or no store); `isDownloading` is the screenshot's download flag.
    static Glyph glyph(const Screenshot &screenshot, bool cloudConfigured,
        std::optional<bool> iCloudAvailable, bool isDownloading);
    // "Sync failed", "Uploading", "Downloading"; empty for no glyph.
    static QString accessibilityLabel(Glyph glyph);
};

} // namespace tessaly

#pragma once

#include "VisionTypes/Screenshot.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace tessaly {

// The small round badge that tells where a screenshot stands with the cloud library: waiting
// to upload, failed, or having its original downloaded. It offers no action.
struct CellSyncBadge {
    enum class Glyph { none, upload, failure, download };

    // A failed upload shows whatever the cloud's state: the screenshot did not reach it. Without
    // a configured cloud nothing else is on its way anywhere: every row still reads "pending"
    // (nothing was ever uploaded), so no other glyph shows. Otherwise `iCloudAvailable` absent
    // means not yet known (or no store); `isDownloading` is the screenshot's download flag.
    static Glyph glyph(const Screenshot &screenshot, bool cloudConfigured,
        std::optional<bool> iCloudAvailable, bool isDownloading);
    // "Sync failed", "Uploading", "Downloading"; empty for no glyph.
    static QString accessibilityLabel(Glyph glyph);
    // The badge on `disc` with its mark `iconSize` across (a feed card's is 18 across with a mark
    // of 9); nothing for no glyph.
    static void paint(QPainter &painter, Glyph glyph, const QRectF &disc, double iconSize, AppColor::Scheme scheme);
};

} // namespace tessaly

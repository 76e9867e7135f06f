#pragma once

#include "VisionTypes/Screenshot.h"

#include <QSizeF>

#include <optional>

namespace tessaly {

// How large the preview window is for a screenshot: its picture at the screen's point size,
// fitted into a share of the screen's free area, plus the room of the info column (below a
// landscape picture, beside a portrait one). Pure.
class QuickLookSizeRule {
public:
    // The side info column's width, and what a portrait layout adds beside the picture: that
    // column, the spacing before it and the padding on both sides.
    static constexpr int sideColumnWidth = 250;
    static constexpr int portraitExtraWidth = 290;
    static constexpr int landscapeExtraWidth = 24;
    static constexpr int landscapeReserve = 76; // header and padding under a landscape picture
    static constexpr int portraitReserve = 64;

    // Line heights of the caption and footnote text styles.
    struct LineHeights {
        double caption = 0;
        double footnote = 0;
    };
    static LineHeights desktopLineHeights();

    // The estimated height of the info column below a landscape picture.
    static double infoHeight(const Screenshot &shot, LineHeights lines);
    // The content size for `shot` on a screen with this free area and scale; none for both when
    // there is no screen (1280 x 800 at scale 2).
    static QSizeF contentSize(const Screenshot &shot, std::optional<QSizeF> visibleArea,
        std::optional<double> scale, double infoHeight);
    // Whether the screenshot is laid out with the picture above the column (square included).
    static bool isLandscape(const Screenshot &shot) { return shot.width >= shot.height; }
};

} // namespace tessaly

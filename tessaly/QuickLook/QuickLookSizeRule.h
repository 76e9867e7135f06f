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
    static constexpr int sideColumnSpacing = 16;
    static constexpr int portraitExtraWidth = 290;
    static constexpr int landscapeExtraWidth = 24;
    // The preview's chrome as it is drawn: the header row, the padding around the content and
    // the spacing between the picture and the column below it.
    static constexpr int headerHeight = 40;
    static constexpr int padding = 12;
    // Above and below a landscape picture: the header, the padding above the picture, the spacing
    // before the column and the padding after it; beside a portrait one, no spacing.
    static constexpr int landscapeReserve = headerHeight + 3 * padding;
    static constexpr int portraitReserve = headerHeight + 2 * padding;
    static_assert(landscapeReserve == 76 && portraitReserve == 64);
    static_assert(portraitExtraWidth == sideColumnWidth + sideColumnSpacing + 2 * padding);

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

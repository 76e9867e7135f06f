/*
 * Works out the preview window's content size in points. The caller takes the column estimate from
 * infoHeight and hands it to contentSize, which subtracts the window's fixed room from a share of
 * the screen area, fits the picture into what is left and adds that room back.
 */
#include "tessaly/QuickLook/QuickLookSizeRule.h"

#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <algorithm>
#include <cmath>

namespace tessaly {

namespace {

// Every rounding of the rule is to the nearest whole point, halves away from zero.
double roundHalfAway(double value)
{
    return std::round(value);
}

// Width leads, and height takes over when the matching height would be too tall. For 1440 x 900
// points, aspect 1.6 and limits 872 x 424, width 872 would need height 545, so the result is 678 x
// 424.
QSizeF fitted(double pointWidth, double pointHeight, double aspect, double maxWidth, double maxHeight)
{
    const double width = std::min(pointWidth, maxWidth);
    const double height = std::min(pointHeight, maxHeight);
    const double heightForWidth = roundHalfAway(width / aspect);
    if (heightForWidth > height)
        return { roundHalfAway(height * aspect), height };
    return { width, heightForWidth };
}

} // namespace

QuickLookSizeRule::LineHeights QuickLookSizeRule::desktopLineHeights()
{
    return { double(textStyleLineHeight(TextStyle::caption)),
        double(textStyleLineHeight(TextStyle::footnote)) };
}

double QuickLookSizeRule::infoHeight(const Screenshot &shot, LineHeights lines)
{
    const double c = lines.caption;
    const double f = lines.footnote;
    double height = 2 * c + 4;
    const RedactionSafeScreenshotSnapshot snapshot(shot);
    if (snapshot.safeText && !snapshot.safeText->isEmpty())
        height += 12 + c + 8 + 3 * f;
    const bool hasPath = shot.thumbnailPath || shot.originalPath;
    if (!shot.hasRedactions() && !shot.isReadOnlyShare() && hasPath)
        height += 2 * f + 12 + 36;
    if (snapshot.safeTags && !snapshot.safeTags->empty())
        height += 12 + c + 10;
    return height;
}

QSizeF QuickLookSizeRule::contentSize(
    const Screenshot &shot, std::optional<QSizeF> visibleArea, std::optional<double> scale, double infoHeight)
{
    const QSizeF area = visibleArea.value_or(QSizeF(1280, 800));
    const double w = double(shot.width);
    const double h = double(shot.height);
    // Tested before the aspect is taken, since a zero height would divide by zero. Such a shot
    // gets a plain share of the area: 832 x 640 on 1280 x 800.
    if (w <= 0 || h <= 0)
        return { area.width() * 0.65, area.height() * 0.8 };
    const double pointScale = scale.value_or(2);
    const double aspect = w / h;
    const double pointWidth = roundHalfAway(w / pointScale);
    const double pointHeight = roundHalfAway(h / pointScale);
    // A tiny screen would leave no room at all: the picture keeps at least one point each way.
    if (isLandscape(shot)) {
        const double maxWidth = std::max(1.0, roundHalfAway(area.width() * 0.70) - landscapeExtraWidth);
        // The column stands below the picture, so its height comes out of the limit: an area 800
        // high and infoHeight 100 leave 600 - 176 = 424.
        const double maxHeight = std::max(
            1.0, roundHalfAway(roundHalfAway(area.height() * 0.75) - (infoHeight + landscapeReserve)));
        const QSizeF size = fitted(pointWidth, pointHeight, aspect, maxWidth, maxHeight);
        return { roundHalfAway(size.width() + landscapeExtraWidth),
            roundHalfAway(size.height() + infoHeight + landscapeReserve) };
    }
    const double maxWidth = std::max(1.0, roundHalfAway(area.width() * 0.55) - portraitExtraWidth);
    const double maxHeight = std::max(1.0, roundHalfAway(area.height() * 0.92) - portraitReserve);
    const QSizeF size = fitted(pointWidth, pointHeight, aspect, maxWidth, maxHeight);
    // Beside the picture, the column can be the taller of the two, up to maxHeight. A 300 point
    // picture with infoHeight 340 gives 340, and 404 with the reserve.
    const double height = std::max(size.height(), std::min(maxHeight, infoHeight));
    return { roundHalfAway(size.width() + portraitExtraWidth), roundHalfAway(height + portraitReserve) };
}

} // namespace tessaly

/*
 * Works out which part of a screenshot a card shows and where recognised text lands on it.
 * mapNormalizedBox takes its crop from fillSourceRect, so boxes line up with the image only when
 * both get the same image size, target size and alignment. No state is kept, and
 * searchHighlightBoxes returns boxes that still need that mapping before they can be painted.
 */
#include "tessaly/Feed/FeedCellGeometry.h"

#include "Intelligence/OCRSearchHighlight.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"

#include <QStringList>

#include <algorithm>

namespace tessaly {

double FeedCellGeometry::frameRatio(const Screenshot &screenshot)
{
    if (screenshot.width <= 0 || screenshot.height <= 0)
        return 0.625;
    // A 1000 by 4000 capture has ratio 0.25, raised to 5/12: at width 300 its frame is 720 tall,
    // not 1200.
    return std::max(double(screenshot.width) / double(screenshot.height), 5.0 / 12.0);
}

SalientCrop::Alignment FeedCellGeometry::cropAlignment(const Screenshot &screenshot)
{
    return screenshot.salientAlignment(SalientCrop::Alignment::top());
}

QRectF FeedCellGeometry::fillSourceRect(
    const QSizeF &imageSize, const QSizeF &target, SalientCrop::Alignment alignment)
{
    if (imageSize.isEmpty() || target.isEmpty())
        return QRectF(QPointF(0, 0), imageSize);
    // The larger scale covers the target on both axes: a 1000 by 2000 image in a 500 by 500 target
    // takes 0.5, so 1000 by 1000 pixels show and spareY is 1000.
    const double scale = std::max(target.width() / imageSize.width(), target.height() / imageSize.height());
    const QSizeF visible(target.width() / scale, target.height() / scale);
    const double spareX = std::max(0.0, imageSize.width() - visible.width());
    const double spareY = std::max(0.0, imageSize.height() - visible.height());
    return QRectF(QPointF(spareX * OCRSearchHighlight::horizontalShare(alignment.horizontal),
                      spareY * OCRSearchHighlight::verticalShare(alignment.vertical)),
        visible);
}

QRectF FeedCellGeometry::mapNormalizedBox(
    const Rect &box, const QSizeF &imageSize, const QRectF &target, SalientCrop::Alignment alignment)
{
    const QRectF source = fillSourceRect(imageSize, target.size(), alignment);
    if (source.isEmpty())
        return {};
    // Box y counts up from the bottom, so the top edge is 1 - y - height: y 0.7 and height 0.1 in
    // a 1000-pixel-tall image start at pixel 200.
    const Rect b = box.standardized();
    // Top-left pixel space of the image.
    const QRectF pixels(b.x * imageSize.width(), (1 - b.y - b.height) * imageSize.height(),
        b.width * imageSize.width(), b.height * imageSize.height());
    const double sx = target.width() / source.width();
    const double sy = target.height() / source.height();
    // The result is not clipped: a box in the cropped-away part lands outside the target.
    return QRectF(target.left() + (pixels.left() - source.left()) * sx,
        target.top() + (pixels.top() - source.top()) * sy, pixels.width() * sx, pixels.height() * sy);
}

std::vector<Rect> FeedCellGeometry::searchHighlightBoxes(
    const Screenshot &screenshot, const QString &query, const QDateTime &now)
{
    std::vector<Rect> boxes;
    if (!screenshot.ocrLines || screenshot.ocrLines->empty())
        return boxes;
    const QStringList tokens = OCRSearchHighlight::searchHighlightTokens(query, now);
    if (tokens.isEmpty())
        return boxes;
    RedactionSafeScreenshotSnapshot::Parts parts;
    parts.id = screenshot.id();
    parts.ocrLines = screenshot.ocrLines;
    parts.strokes = screenshot.annotations;
    parts.annotationsUnreadable = screenshot.annotationsUnreadable;
    const RedactionSafeScreenshotSnapshot safe(parts);
    if (!safe.safeLines)
        return boxes;
    for (const OCRSearchHighlight::MatchBox &box : OCRSearchHighlight::matchBoxes(*safe.safeLines, tokens))
        boxes.push_back(box.normalizedRect());
    return boxes;
}

} // namespace tessaly

/*
 * Draws strokes into an image, or refuses when a failed drawing could reveal hidden content, and
 * makes the plain black image for that case.
 */
#include "tessaly/Export/FlattenedImage.h"

#include "Drawing/StrokeRenderer.h"

#include <algorithm>

namespace tessaly {

std::optional<QImage> FlattenedImage::flattenedImage(const QImage &image, const std::vector<Stroke> &strokes)
{
    if (strokes.empty())
        return image;
    if (std::optional<QImage> drawn = StrokeRenderer::renderImage(image, strokes))
        return drawn;
    const bool hides = std::any_of(strokes.begin(), strokes.end(), [](const Stroke &stroke) {
        return stroke.tool == Stroke::Tool::redact || stroke.decodedUnknownTool();
    });
    if (hides)
        return std::nullopt;
    return image;
}

QImage FlattenedImage::blackPlaceholderImage(QSizeF size)
{
    // Whole pixels toward zero; below one pixel (or not a number) one pixel.
    const auto pixels = [](double points) { return points >= 1 && points < 65536 ? int(points) : 1; };
    // A side of 65536 or more also becomes one pixel, which keeps the allocation bounded: 120.7 by
    // 70000 gives 120 by 1.
    const int width = pixels(size.width());
    const int height = pixels(size.height());
    QImage black(width, height, QImage::Format_ARGB32_Premultiplied);
    black.fill(Qt::black);
    return black;
}

} // namespace tessaly

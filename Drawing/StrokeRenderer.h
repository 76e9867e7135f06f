#pragma once

#include "Drawing/Stroke.h"
#include "Drawing/StrokePoint.h"

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <optional>
#include <vector>

class QPainter;

namespace tessaly {

// Burns a screenshot's annotations into its image: every visible stroke is drawn and every
// redaction applied for good, so the result is the screenshot as the user sees it.
//
// Fails closed: when a redaction cannot be guaranteed (a stroke of an unknown tool, a
// redaction with fewer than two points, non-finite corners or a box off the image), the
// entry points return nothing rather than an image that might show what was hidden.
//
// Stateless; every function may run on any thread, concurrently.
class StrokeRenderer {
public:
    StrokeRenderer() = delete;

    // The flattened image as PNG; absent when no trustworthy image exists.
    static std::optional<QByteArray> renderPNG(const QImage &image, const std::vector<Stroke> &strokes);
    // The same picture, unencoded (premultiplied RGBA, sRGB).
    static std::optional<QImage> renderImage(const QImage &image, const std::vector<Stroke> &strokes);
    // Crops to the box between two normalized corners (either order; pressures ignored), moves
    // the strokes into the crop's coordinates, flattens them onto it and encodes PNG.
    static std::optional<QByteArray> renderCroppedPNG(const QImage &image, const std::vector<Stroke> &strokes,
        const StrokePoint &topLeft, const StrokePoint &bottomRight);

    // The whole pixels of an image of `imageSize` that the box between two normalized corners
    // touches (either order): where a crop cuts. Empty when the corners are not finite or the
    // box is less than one pixel on either axis.
    static QRect cropPixels(const QSize &imageSize, const StrokePoint &topLeft, const StrokePoint &bottomRight);

    // Steps of the render.
    static std::optional<QImage> flatten(const QImage &image, const std::vector<Stroke> &strokes);
    // The fail-closed gate.
    static bool canRender(const std::vector<Stroke> &strokes, double width, double height);
    // Draws one visible stroke on a canvas of width x height pixels; number is the badge
    // number of a number stroke.
    static void draw(
        const Stroke &stroke, std::optional<int> number, QPainter &canvas, double width, double height);
    // Replaces the pixels under each redaction of the flattened image, in order; each patch is
    // made from the flattened image, never from a partly redacted one.
    static std::optional<QImage> applyRedactions(
        const std::vector<Stroke> &redactions, const QImage &flattened, double width, double height);
    static std::optional<QByteArray> pngData(const QImage &image);

    // Where a normalized point lies on a canvas of width x height pixels (top-left origin,
    // y down).
    static QPointF canvasPoint(const StrokePoint &point, double width, double height);
    // The pixel box spanned by a stroke's first and last points (needs at least one point).
    static QRectF pixelBox(const Stroke &stroke, double width, double height);
};

} // namespace tessaly

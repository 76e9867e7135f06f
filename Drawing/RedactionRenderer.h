#pragma once

#include "Drawing/Stroke.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <optional>
#include <vector>

namespace tessaly {

// Makes the pixels that hide what a redaction covers: a patch (blurred, pixelated or solid
// black) over the part of a box that lies on the image, optionally limited to an object mask.
// The editor's patches and previews, the strokes view and the flattening renderer all use
// these functions, so every surface shows the same redaction.
//
// Stateless; every function is pure and may run on any thread.
//
// Pixel rectangles here are in the image's top-left pixel space, y growing downward. A patch
// covers every pixel its clipped box touches (the box rounded outward to whole pixels), so no
// partly covered pixel at the box's edge keeps its original content.
class RedactionRenderer {
public:
    RedactionRenderer() = delete;

    // The strength k grows with the image's height (three percent of it) so that a redaction
    // looks alike at any capture size, but never drops below a floor: screen text does not
    // shrink with the capture, and a weaker blur or a finer grid leaves small text readable.
    static constexpr double strengthFraction = 0.03;
    static constexpr double minimumStrength = 24;
    static double strength(double imageHeight);

    // blur: a strong Gaussian (radius k) finished by a fine grid (k / 2);
    // pixelate: a light Gaussian (k / 2) finished by a coarse grid (k).
    struct FilterParameters {
        double blurRadius = 0;
        double cellSize = 0;
    };
    // Absent for solid, which is not a filter.
    static std::optional<FilterParameters> filterParameters(Stroke::RedactStyle style, double imageHeight);

    // A normalized top-left box on an image of the given pixel size, in pixels (P).
    static QRectF pixelRect(const QRectF &normalizedBox, const QSize &imageSize);
    // P clipped to the image (C); empty when they do not overlap with area.
    static QRectF clippedRect(const QRectF &pixelRect, const QSize &imageSize);
    // The whole pixels a clipped rectangle touches: where its patch goes.
    static QRect coveredPixels(const QRectF &clippedRect, const QSize &imageSize);

    // The patch for a normalized box: premultiplied RGBA covering coveredPixels of the clipped
    // box. Absent when the image is empty, the box has no area or less than one pixel of it lies
    // on the image. A filter that cannot run falls back to solid black, never to the image.
    static std::optional<QImage> renderPatch(Stroke::RedactStyle style, const QImage &image,
        const QRectF &rect, const std::optional<Stroke::RedactMask> &mask);

    // The blur or pixelate patch over coveredPixels(rect) of the input, computed as if the input
    // extended without end by repeating its edge pixels (so no transparency bleeds in at the
    // border). Absent for solid or when it cannot be computed.
    static std::optional<QImage> filteredImage(
        Stroke::RedactStyle style, const QImage &input, const QRectF &rect, double imageHeight);

    // Opaque black of the given pixel size (each side rounded, halves away from zero), sRGB.
    static std::optional<QImage> solidImage(double width, double height);

    // The patch with every pixel outside the masked cells made transparent. The mask's grid
    // spans the unclipped box `rect` (P); the patch covers `clippedRect` (the rectangle the patch
    // was made for, normally coveredPixels). A pixel that a masked cell touches counts as
    // masked. An invalid mask, one that masks nothing, or a failure returns the patch unchanged,
    // so the whole box stays redacted.
    static QImage applyMask(
        const QImage &patch, const Stroke::RedactMask &mask, const QRectF &rect, const QRectF &clippedRect);

    // The whole pixels, inside `bounds`, that the masked cells of a grid spanning `grid` touch
    // (rows merged as the mask merges them). Absent when the mask is invalid or masks nothing.
    static std::optional<std::vector<QRect>> maskedPixels(
        const Stroke::RedactMask &mask, const QRectF &grid, const QRect &bounds);
};

} // namespace tessaly

/*
 * Turns a normalized redaction box into an image patch that hides the pixels beneath it.
 * renderPatch drives the work: it scales the box to pixels, clips it to the image, filters that
 * area or paints it black, then cuts the patch to the mask if there is one. Both paint paths take
 * their area from coveredPixels, so they agree on where the patch lies. The unclipped box travels
 * along because the mask's grid is laid over it.
 */
#include "Drawing/RedactionRenderer.h"

#include "Drawing/RedactionFilter.h"

#include <QColorSpace>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessaly {

namespace {

// Edges computed from normalized fractions carry rounding noise (100.00000000001); it must not
// grow a rectangle by a whole pixel.
constexpr double edgeTolerance = 1e-6;

bool isFinite(const QRectF &rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width())
        && std::isfinite(rect.height());
}

// Every whole pixel that a rectangle touches, clipped to the bounds.
QRect outwardPixels(const QRectF &rect, const QRect &bounds)
{
    // NaN passes both size comparisons, so isFinite has to stop it before the casts to int, where
    // it would be undefined behaviour.
    if (!isFinite(rect) || rect.width() <= 0 || rect.height() <= 0)
        return {};
    const QRectF clampedRect = rect.intersected(QRectF(bounds));
    if (clampedRect.width() <= 0 || clampedRect.height() <= 0)
        return {};
    // Edges from 10.4 to 20.2 give pixels 10 up to 21, a width of 11, while a right edge of
    // 100.00000000001 stays at 100 instead of taking in another column.
    const int left = static_cast<int>(std::floor(clampedRect.left() + edgeTolerance));
    const int top = static_cast<int>(std::floor(clampedRect.top() + edgeTolerance));
    const int right = static_cast<int>(std::ceil(clampedRect.right() - edgeTolerance));
    const int bottom = static_cast<int>(std::ceil(clampedRect.bottom() - edgeTolerance));
    // A rectangle thinner than the tolerance can round to no width, so it is given one pixel; at
    // the far edge that pixel may fall outside, and the last intersection drops it.
    return QRect(left, top, std::max(right - left, 1), std::max(bottom - top, 1)).intersected(bounds);
}

QImage inWorkingFormat(const QImage &image)
{
    return image.format() == RedactionFilter::workingFormat
        ? image
        : image.convertToFormat(RedactionFilter::workingFormat);
}

// Both images must have four bytes per pixel and contain rect, since nothing is checked here.
// QRect's bottom() is the last row inside the rectangle, hence the <= in the loop.
void copyPixels(const QImage &from, QImage &to, const QRect &rect)
{
    const size_t bytes = static_cast<size_t>(rect.width()) * 4;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        std::memcpy(to.scanLine(y) + rect.left() * 4, from.constScanLine(y) + rect.left() * 4, bytes);
}

} // namespace

double RedactionRenderer::strength(double imageHeight)
{
    // The floor applies below a height of 800 (24 / 0.03); at 1000 the strength is 30. A height
    // that is not finite also gets the floor.
    const double scaled = strengthFraction * imageHeight;
    return std::isfinite(scaled) ? std::max(scaled, minimumStrength) : minimumStrength;
}

std::optional<RedactionRenderer::FilterParameters> RedactionRenderer::filterParameters(
    Stroke::RedactStyle style, double imageHeight)
{
    // For a height of 2000, k is 60: blur gets radius 60 with cells of 30, pixelate radius 30 with
    // cells of 60.
    const double k = strength(imageHeight);
    switch (style) {
    case Stroke::RedactStyle::blur:
        return FilterParameters { k, k / 2 };
    case Stroke::RedactStyle::pixelate:
        return FilterParameters { k / 2, k };
    case Stroke::RedactStyle::solid:
        break;
    }
    return std::nullopt;
}

QRectF RedactionRenderer::pixelRect(const QRectF &normalizedBox, const QSize &imageSize)
{
    // The original image space has its origin at the bottom-left, where this box would sit at
    // ((1 - (y + h)) * H); in our top-left space the same pixels start at y * H.
    const QRectF box = normalizedBox.normalized();
    const double width = imageSize.width(), height = imageSize.height();
    // A box with x 0.5 and width -0.2 was normalized to x 0.3 and width 0.2, so an image 1000 wide
    // gives 300 and 200. The result may reach past the image.
    return QRectF(box.x() * width, box.y() * height, box.width() * width, box.height() * height);
}

QRectF RedactionRenderer::clippedRect(const QRectF &pixelRect, const QSize &imageSize)
{
    if (!isFinite(pixelRect))
        return {};
    const QRectF image(0, 0, imageSize.width(), imageSize.height());
    const double left = std::max(pixelRect.left(), image.left());
    const double top = std::max(pixelRect.top(), image.top());
    const double right = std::min(pixelRect.right(), image.right());
    const double bottom = std::min(pixelRect.bottom(), image.bottom());
    if (right <= left || bottom <= top)
        return {};
    return QRectF(left, top, right - left, bottom - top);
}

QRect RedactionRenderer::coveredPixels(const QRectF &clippedRect, const QSize &imageSize)
{
    return outwardPixels(clippedRect, QRect(QPoint(0, 0), imageSize));
}

std::optional<QImage> RedactionRenderer::renderPatch(Stroke::RedactStyle style, const QImage &image,
    const QRectF &rect, const std::optional<Stroke::RedactMask> &mask)
{
    const QSize size = image.size();
    if (image.isNull() || size.isEmpty())
        return std::nullopt;
    // Only zero sizes are refused: a negative width or height is accepted, as pixelRect turns such
    // a box round.
    if (!isFinite(rect) || rect.width() == 0 || rect.height() == 0)
        return std::nullopt;
    const QRectF pixels = pixelRect(rect, size);
    const QRectF clipped = clippedRect(pixels, size);
    if (clipped.width() < 1 || clipped.height() < 1)
        return std::nullopt;
    const QRect covered = coveredPixels(clipped, size);

    std::optional<QImage> patch;
    if (style != Stroke::RedactStyle::solid)
        patch = filteredImage(style, image, clipped, size.height());
    // Solid and a filter that gave nothing both arrive here without a patch, so one test serves
    // the style and the fallback.
    if (!patch)
        patch = solidImage(covered.width(), covered.height());
    if (!patch)
        return std::nullopt;
    if (mask)
        return applyMask(*patch, *mask, pixels, QRectF(covered));
    return patch;
}

std::optional<QImage> RedactionRenderer::filteredImage(
    Stroke::RedactStyle style, const QImage &input, const QRectF &rect, double imageHeight)
{
    const std::optional<FilterParameters> parameters = filterParameters(style, imageHeight);
    if (!parameters)
        return std::nullopt;
    const QRect covered = coveredPixels(rect, input.size());
    if (covered.isEmpty())
        return std::nullopt;
    QImage patch
        = RedactionFilter::blurredCells(input, covered, parameters->blurRadius, parameters->cellSize);
    if (patch.isNull())
        return std::nullopt;
    patch.setColorSpace(input.colorSpace());
    return patch;
}

std::optional<QImage> RedactionRenderer::solidImage(double width, double height)
{
    const double roundedWidth = std::round(width), roundedHeight = std::round(height);
    // Also refuses NaN and sizes no image can have.
    if (!(roundedWidth >= 1 && roundedWidth <= 1 << 20 && roundedHeight >= 1 && roundedHeight <= 1 << 20))
        return std::nullopt;
    QImage image(
        static_cast<int>(roundedWidth), static_cast<int>(roundedHeight), RedactionFilter::workingFormat);
    if (image.isNull())
        return std::nullopt;
    image.setColorSpace(QColorSpace::SRgb);
    image.fill(QColor(0, 0, 0, 255));
    return image;
}

std::optional<std::vector<QRect>> RedactionRenderer::maskedPixels(
    const Stroke::RedactMask &mask, const QRectF &grid, const QRect &bounds)
{
    const std::optional<std::vector<QRectF>> cells = mask.maskedRects(grid);
    if (!cells)
        return std::nullopt;
    std::vector<QRect> pixels;
    pixels.reserve(cells->size());
    for (const QRectF &cell : *cells) {
        const QRect covered = outwardPixels(cell, bounds);
        if (!covered.isEmpty())
            pixels.push_back(covered);
    }
    // The list may be empty, when every masked cell lies off the bounds. That differs from an
    // absent one: applyMask then returns a fully transparent patch, not the whole one.
    return pixels;
}

QImage RedactionRenderer::applyMask(
    const QImage &patch, const Stroke::RedactMask &mask, const QRectF &rect, const QRectF &clippedRect)
{
    const double patchWidth = patch.width(), patchHeight = patch.height();
    if (patch.isNull() || clippedRect.width() <= 0 || clippedRect.height() <= 0)
        return patch;
    const double sx = patchWidth / clippedRect.width(), sy = patchHeight / clippedRect.height();
    // The grid spans the whole unclipped box; where the box runs past the image, the grid
    // starts left of or above the patch and the cells off the image are lost.
    const QRectF grid((rect.left() - clippedRect.left()) * sx, (rect.top() - clippedRect.top()) * sy,
        rect.width() * sx, rect.height() * sy);
    // With a box from -50 to 150 and a patch starting at 0, the grid starts at -50; ten columns
    // are 20 wide each, so the first two are lost and the third keeps its right half.
    const std::optional<std::vector<QRect>> masked = maskedPixels(mask, grid, patch.rect());
    if (!masked)
        return patch;
    const QImage source = inWorkingFormat(patch);
    QImage out(patch.size(), RedactionFilter::workingFormat);
    if (source.isNull() || out.isNull())
        return patch;
    out.setColorSpace(patch.colorSpace());
    // A new QImage holds uninitialized pixels, so it must be cleared before the masked parts are
    // copied in.
    out.fill(Qt::transparent);
    for (const QRect &pixels : *masked)
        copyPixels(source, out, pixels);
    return out;
}

} // namespace tessaly

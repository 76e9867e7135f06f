// StrokeRenderer: the entry points, the fail-closed gate, redaction compositing and the crop.
// The drawing of single strokes is in StrokeRendererDraw.cpp.

#include "Drawing/StrokeRenderer.h"

#include "Drawing/RedactionFilter.h"
#include "Drawing/RedactionRenderer.h"

#include <QBuffer>
#include <QColorSpace>
#include <QHash>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessaly {

namespace {

bool isFinite(const StrokePoint &point)
{
    return std::isfinite(point.x) && std::isfinite(point.y);
}

// The canvas gets the base image's pixels one for one, in sRGB.
QImage baseForCanvas(const QImage &image)
{
    QImage base = image;
    base.setDevicePixelRatio(1);
    const QColorSpace space = base.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb))
        base.convertToColorSpace(QColorSpace::SRgb);
    return base;
}

QHash<QUuid, int> badgeNumbers(const std::vector<Stroke> &strokes)
{
    QHash<QUuid, int> numbers;
    int counter = 0;
    for (const Stroke &stroke : strokes) {
        if (stroke.tool == Stroke::Tool::number)
            numbers.insert(stroke.id(), ++counter); // a repeated id keeps the later number
    }
    return numbers;
}

void copyRect(const QImage &from, const QPoint &fromOrigin, QImage &to, const QRect &rect)
{
    const size_t bytes = static_cast<size_t>(rect.width()) * 4;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const uchar *source = from.constScanLine(y - fromOrigin.y()) + (rect.left() - fromOrigin.x()) * 4;
        std::memcpy(to.scanLine(y) + rect.left() * 4, source, bytes);
    }
}

void fillBlack(QImage &image, const QRect &rect)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        uchar *pixel = image.scanLine(y) + rect.left() * 4;
        for (int x = 0; x < rect.width(); ++x, pixel += 4) {
            pixel[0] = pixel[1] = pixel[2] = 0;
            pixel[3] = 255;
        }
    }
}

// The patch of one redaction and the pixels it replaces, computed from the unredacted image.
// Without a patch (a box under one pixel, or no memory) the pixels become opaque black.
void redactOne(const Stroke &stroke, const QImage &flattened, QImage &current, double width, double height)
{
    const QSize size = flattened.size();
    const QRectF box = StrokeRenderer::pixelBox(stroke, width, height);
    const QRectF clipped = RedactionRenderer::clippedRect(box, size);
    const QRect covered = RedactionRenderer::coveredPixels(clipped, size);
    const Stroke::RedactStyle style = stroke.redactStyle.value_or(Stroke::RedactStyle::blur);

    std::optional<QImage> patch;
    if (clipped.width() >= 1 && clipped.height() >= 1) {
        if (style != Stroke::RedactStyle::solid)
            patch = RedactionRenderer::filteredImage(style, flattened, clipped, height);
        if (!patch)
            patch = RedactionRenderer::solidImage(covered.width(), covered.height());
    }
    if (patch && patch->format() != RedactionFilter::workingFormat)
        patch = patch->convertToFormat(RedactionFilter::workingFormat);
    if (!patch || patch->isNull() || patch->size() != covered.size()) {
        fillBlack(current, covered);
        return;
    }
    std::vector<QRect> regions { covered };
    if (stroke.redactMask) {
        if (auto masked = RedactionRenderer::maskedPixels(*stroke.redactMask, box, covered))
            regions = std::move(*masked);
    }
    // The patch replaces the pixels rather than being blended over them: a blurred patch of a
    // translucent area is itself translucent and would let the original show through.
    for (const QRect &region : regions)
        copyRect(*patch, covered.topLeft(), current, region);
}

// Used only when compositing fails as a whole: every redaction box painted black, without
// masks. Absent when a redaction has no box.
std::optional<QImage> blackBoxes(
    QImage canvas, const std::vector<Stroke> &redactions, double width, double height)
{
    for (const Stroke &stroke : redactions) {
        if (stroke.points.size() < 2)
            return std::nullopt;
        const QRectF clipped
            = RedactionRenderer::clippedRect(StrokeRenderer::pixelBox(stroke, width, height), canvas.size());
        fillBlack(canvas, RedactionRenderer::coveredPixels(clipped, canvas.size()));
    }
    return canvas;
}

} // namespace

QPointF StrokeRenderer::canvasPoint(const StrokePoint &point, double width, double height)
{
    // The original canvas has its origin at the bottom-left, where a point lies at
    // (x * W, H - y * H); our canvas is top-left with y down, so the point lies at (x * W, y * H).
    return QPointF(point.x * width, point.y * height);
}

QRectF StrokeRenderer::pixelBox(const Stroke &stroke, double width, double height)
{
    if (stroke.points.empty())
        return {};
    const QPointF first = canvasPoint(stroke.points.front(), width, height);
    const QPointF last = canvasPoint(stroke.points.back(), width, height);
    return QRectF(std::min(first.x(), last.x()), std::min(first.y(), last.y()),
        std::abs(last.x() - first.x()), std::abs(last.y() - first.y()));
}

bool StrokeRenderer::canRender(const std::vector<Stroke> &strokes, double width, double height)
{
    if (!(width > 0) || !(height > 0))
        return false;
    const QSize size(static_cast<int>(width), static_cast<int>(height));
    for (const Stroke &stroke : strokes) {
        if (stroke.decodedUnknownTool())
            return false;
        if (stroke.tool != Stroke::Tool::redact)
            continue;
        if (stroke.points.size() < 2)
            return false;
        if (!isFinite(stroke.points.front()) || !isFinite(stroke.points.back()))
            return false;
        if (RedactionRenderer::clippedRect(pixelBox(stroke, width, height), size).isEmpty())
            return false;
    }
    return true;
}

std::optional<QImage> StrokeRenderer::flatten(const QImage &image, const std::vector<Stroke> &strokes)
{
    const double width = image.width(), height = image.height();
    if (!canRender(strokes, width, height))
        return std::nullopt;
    if (image.isNull())
        return std::nullopt;
    QImage canvas(image.size(), RedactionFilter::workingFormat);
    if (canvas.isNull())
        return std::nullopt;
    canvas.setColorSpace(QColorSpace::SRgb);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        if (!painter.isActive())
            return std::nullopt;
        painter.drawImage(QPointF(0, 0), baseForCanvas(image));
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        const QHash<QUuid, int> numbers = badgeNumbers(strokes);
        for (const Stroke &stroke : strokes) {
            if (stroke.tool == Stroke::Tool::redact || stroke.tool == Stroke::Tool::crop)
                continue;
            const auto number = numbers.constFind(stroke.id());
            draw(stroke, number == numbers.cend() ? std::nullopt : std::optional<int>(*number), painter,
                width, height);
        }
    }
    std::vector<Stroke> redactions;
    std::copy_if(strokes.begin(), strokes.end(), std::back_inserter(redactions),
        [](const Stroke &stroke) { return stroke.tool == Stroke::Tool::redact; });
    if (redactions.empty())
        return canvas;
    if (std::optional<QImage> redacted = applyRedactions(redactions, canvas, width, height))
        return redacted;
    return blackBoxes(std::move(canvas), redactions, width, height);
}

std::optional<QImage> StrokeRenderer::applyRedactions(
    const std::vector<Stroke> &redactions, const QImage &flattened, double width, double height)
{
    if (flattened.format() != RedactionFilter::workingFormat)
        return applyRedactions(
            redactions, flattened.convertToFormat(RedactionFilter::workingFormat), width, height);
    QImage current = flattened.copy();
    if (current.isNull())
        return std::nullopt;
    for (const Stroke &stroke : redactions) {
        if (stroke.points.size() < 2)
            return std::nullopt;
        if (RedactionRenderer::clippedRect(pixelBox(stroke, width, height), flattened.size()).isEmpty())
            return std::nullopt;
        redactOne(stroke, flattened, current, width, height);
    }
    return current;
}

std::optional<QByteArray> StrokeRenderer::pngData(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return std::nullopt;
    return data;
}

std::optional<QImage> StrokeRenderer::renderImage(const QImage &image, const std::vector<Stroke> &strokes)
{
    return flatten(image, strokes);
}

std::optional<QByteArray> StrokeRenderer::renderPNG(const QImage &image, const std::vector<Stroke> &strokes)
{
    const std::optional<QImage> flattened = flatten(image, strokes);
    if (!flattened)
        return std::nullopt;
    return pngData(*flattened);
}

namespace {

// The strokes to draw on a crop, moved into its normalized space. Absent when a redaction's
// corners are not finite: it cannot be placed, so the crop must not be rendered without it.
std::optional<std::vector<Stroke>> strokesForCrop(
    const std::vector<Stroke> &strokes, const QRect &crop, double width, double height)
{
    const QRectF cropBox(crop.x() / width, crop.y() / height, crop.width() / width, crop.height() / height);
    std::vector<Stroke> kept;
    for (const Stroke &stroke : strokes) {
        if (stroke.tool == Stroke::Tool::crop)
            continue;
        if (stroke.tool == Stroke::Tool::redact && !stroke.points.empty()) {
            if (!isFinite(stroke.points.front()) || !isFinite(stroke.points.back()))
                return std::nullopt;
            const QRectF box = StrokeRenderer::pixelBox(stroke, 1, 1);
            const bool meets = box.width() > 0 && box.height() > 0 && box.left() < cropBox.right()
                && box.right() > cropBox.left() && box.top() < cropBox.bottom()
                && box.bottom() > cropBox.top();
            if (!meets)
                continue;
        }
        Stroke moved = stroke; // keeps every other field, the unknown-tool flag included
        for (StrokePoint &point : moved.points) {
            const double x = (point.x * width - crop.x()) / crop.width();
            const double y = (point.y * height - crop.y()) / crop.height();
            point.x = std::isfinite(x) ? x : 0;
            point.y = std::isfinite(y) ? y : 0;
            if (!std::isfinite(point.pressure))
                point.pressure = 1;
        }
        kept.push_back(std::move(moved));
    }
    return kept;
}

} // namespace

QRect StrokeRenderer::cropPixels(const QSize &imageSize, const StrokePoint &topLeft, const StrokePoint &bottomRight)
{
    if (!isFinite(topLeft) || !isFinite(bottomRight))
        return {};
    const double width = imageSize.width(), height = imageSize.height();
    if (width < 1 || height < 1)
        return {};
    const QPointF lo(std::min(topLeft.x, bottomRight.x) * width, std::min(topLeft.y, bottomRight.y) * height);
    const QPointF hi(std::max(topLeft.x, bottomRight.x) * width, std::max(topLeft.y, bottomRight.y) * height);
    const QSizeF size(hi.x() - lo.x(), hi.y() - lo.y());
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || size.width() < 1
        || size.height() < 1)
        return {};
    // The whole pixels the box touches, on the image. The strokes are moved by this same
    // rectangle, so redaction boxes land exactly on the pixels they covered before the crop.
    return RedactionRenderer::coveredPixels(QRectF(lo, size), imageSize);
}

std::optional<QByteArray> StrokeRenderer::renderCroppedPNG(const QImage &image,
    const std::vector<Stroke> &strokes, const StrokePoint &topLeft, const StrokePoint &bottomRight)
{
    if (image.isNull())
        return std::nullopt;
    const QRect crop = cropPixels(image.size(), topLeft, bottomRight);
    if (crop.isEmpty())
        return std::nullopt;
    const QImage cropped = image.copy(crop);
    if (cropped.isNull())
        return std::nullopt;
    const std::optional<std::vector<Stroke>> kept = strokesForCrop(strokes, crop, image.width(), image.height());
    if (!kept)
        return std::nullopt;
    return renderPNG(cropped, *kept);
}

} // namespace tessaly

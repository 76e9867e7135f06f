/*
 * Paints an annotation layer onto a QPainter: ink goes through StrokeRenderer, redactions become
 * black areas, patch images or outlines, and the selection chrome comes last. drawAnnotations
 * first asks blacksOutLayer whether the layer may be shown at all, then numbers the badges and
 * passes the strokes to drawStroke in two rounds, ink before redactions. Stroke geometry is
 * normalized and becomes view units by multiplying with the size passed in. A redaction whose
 * patch or preview does not match falls back to black, so an outdated patch is not drawn.
 */
#include "Drawing/AnnotationDraw.h"

#include "Drawing/AnnotationGeometry.h"
#include "Drawing/StrokeRenderer.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace tessaly {

namespace {

using Geometry = AnnotationGeometry;

// A redaction without a stored style counts as blur. Drawing, patch matching and the preview check
// all ask here, so they agree on strokes that carry no style.
Stroke::RedactStyle effectiveStyle(const Stroke &stroke)
{
    return stroke.redactStyle.value_or(Stroke::RedactStyle::blur);
}

bool isRedaction(const Stroke &stroke)
{
    return stroke.tool == Stroke::Tool::redact;
}

bool isFinite(const StrokePoint &point)
{
    return std::isfinite(point.x) && std::isfinite(point.y);
}

// A redaction whose corners cannot be placed could hide anything: the export refuses to render
// it, and the screen shows nothing of the layer rather than what it might have covered.
bool isUnplaceableRedaction(const Stroke &stroke)
{
    // Only the first and last points span the box, so only they are checked. With fewer than two
    // points there is no box, and drawRedaction draws nothing.
    return isRedaction(stroke) && stroke.points.size() >= 2
        && (!isFinite(stroke.points.front()) || !isFinite(stroke.points.back()));
}

// QRectF's own == compares with a tolerance; a patch made for a slightly different box must not
// pass as current, so the numbers are compared exactly.
bool exactlyEqual(const QRectF &a, const QRectF &b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

// Scales fractions of the picture to view units: (0.1, 0.2, 0.5, 0.25) on 800 x 600 becomes (80,
// 120, 400, 150).
QRectF viewRect(const QRectF &normalized, const QSizeF &size)
{
    return QRectF(normalized.x() * size.width(), normalized.y() * size.height(),
        normalized.width() * size.width(), normalized.height() * size.height());
}

QPen chromePen(const QColor &color, double opacity, double width, const QList<qreal> &dashes = {})
{
    QColor ink = color;
    ink.setAlphaF(static_cast<float>(opacity));
    QPen pen(ink, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    if (!dashes.isEmpty()) {
        // QPen counts dashes in pen widths; the pattern is given in view units.
        QList<qreal> scaled;
        // A dash of 5 view units at pen width 1.5 is stored as 3.33, which QPen multiplies by the
        // width again. The width must therefore not be 0 when dashes are given.
        for (qreal dash : dashes)
            scaled << dash / width;
        pen.setDashPattern(scaled);
    }
    return pen;
}

std::vector<QRectF> redactionRects(const Stroke &stroke, const QRectF &rect)
{
    // When the mask yields no cell list for this rect, the whole rect is used, so the fallback
    // covers more than the mask would, not less.
    if (stroke.redactMask) {
        if (std::optional<std::vector<QRectF>> cells = stroke.redactMask->maskedRects(rect))
            return std::move(*cells);
    }
    return { rect };
}

// Redaction areas are filled without antialiasing over every whole pixel they touch, as the
// export does: a half-covered edge pixel would otherwise keep part of what it shows.
void fillBlack(QPainter &painter, const std::vector<QRectF> &rects, const QSizeF &size)
{
    // Clipping to the view plus one unit on each side keeps far-off coordinates out of the
    // conversion to integer pixels below, while edges that touch the view border still reach it.
    const QRectF view = QRectF(QPointF(0, 0), size).adjusted(-1, -1, 1, 1);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const QRectF &rect : rects) {
        // toAlignedRect rounds outwards: a span from 10.4 to 20.2 fills pixels 10 up to 21. Rects
        // wholly outside the view, or without area, are skipped.
        const QRectF onView = rect.intersected(view);
        if (!onView.isEmpty())
            painter.fillRect(onView.toAlignedRect(), Qt::black);
    }
    painter.restore();
}

void outline(QPainter &painter, const QRectF &rect)
{
    painter.save();
    painter.setBrush(Qt::NoBrush);
    // Wide white dashes lie under a thin dark line, so the frame stays visible on dark and on
    // light pictures.
    painter.setPen(chromePen(Qt::white, 0.85, 1.5, { 5, 3 }));
    painter.drawRect(rect);
    painter.setPen(chromePen(Qt::black, 0.5, 0.5));
    painter.drawRect(rect);
    painter.restore();
}

void drawRedaction(const Stroke &stroke, QPainter &painter, bool inlinePatches,
    const AnnotationDraw::Patches &patches, const QSizeF &size, bool previewMatches)
{
    if (stroke.points.size() < 2)
        return;
    const QRectF rect = viewRect(Geometry::spannedRect(stroke), size);
    // Black is the default. A style other than solid escapes it only with a matching patch or, on
    // the canvas, with a preview in the same style; with inlinePatches a preview does not count. A
    // blur box moved since its patch was made thus turns black until a new patch matches.
    const bool matches = AnnotationDraw::patchMatches(stroke, patches);
    if (effectiveStyle(stroke) == Stroke::RedactStyle::solid
        || !(matches || (previewMatches && !inlinePatches))) {
        fillBlack(painter, redactionRects(stroke, rect), size);
        return;
    }
    // Without inlinePatches only the frame is drawn here, not the patch pixels.
    if (!inlinePatches) {
        outline(painter, rect);
        return;
    }
    // The patch covers the part of the box that lies on the image.
    const QRectF onImage = rect.intersected(QRectF(QPointF(0, 0), size));
    // Reached only when patchMatches was true, so the lookup finds an entry rather than a default
    // one. The image is scaled to fill onImage.
    painter.drawImage(onImage, patches.value(stroke.id()).image);
}

struct BadgeNumbers {
    QHash<QUuid, int> byID;
    int count = 0;
};

// The n-th number stroke of the array shows n.
BadgeNumbers badgeNumbers(const std::vector<Stroke> &strokes)
{
    // Numbers follow the array order and skip other tools: pen, number A, pen, number B gives A 1,
    // B 2 and count 2. Removing A makes B show 1.
    BadgeNumbers numbers;
    for (const Stroke &stroke : strokes) {
        if (stroke.tool == Stroke::Tool::number)
            numbers.byID.insert(stroke.id(), ++numbers.count);
    }
    return numbers;
}

std::optional<int> numberOf(const QHash<QUuid, int> &numbers, const QUuid &id)
{
    const auto found = numbers.constFind(id);
    return found == numbers.cend() ? std::nullopt : std::optional<int>(*found);
}

} // namespace

bool AnnotationDraw::blacksOutLayer(const std::vector<Stroke> &strokes, const Stroke *current)
{
    // One such stroke is enough, and the stroke still being drawn counts like a finished one.
    const auto blacksOut
        = [](const Stroke &stroke) { return stroke.decodedUnknownTool() || isUnplaceableRedaction(stroke); };
    return std::any_of(strokes.begin(), strokes.end(), blacksOut) || (current && blacksOut(*current));
}

void AnnotationDraw::drawAnnotations(QPainter &painter, const QSizeF &size, const Layer &layer)
{
    if (blacksOutLayer(layer.strokes, layer.current)) {
        painter.fillRect(QRectF(QPointF(0, 0), size), Qt::black);
        return;
    }
    painter.save();
    painter.setRenderHints(
        QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const BadgeNumbers numbers = badgeNumbers(layer.strokes);
    // Stands in when the layer has no patches; it must live as long as the reference below.
    const Patches none;
    const Patches &patches = layer.patches ? *layer.patches : none;
    const Stroke *current = layer.current;
    // The stroke being drawn is not among the counted ones, so it shows the next number: 3 when
    // two badges exist.
    const std::optional<int> currentNumber = current && current->tool == Stroke::Tool::number
        ? std::optional<int>(numbers.count + 1)
        : std::nullopt;
    const bool previewMatches = current && isRedaction(*current) && layer.redactPreview
        && layer.redactPreview->style == effectiveStyle(*current);

    // The live edit replaces the stored stroke at its own place in the array, so the stacking
    // order holds during a drag. The explicit return type hands out a reference; without it the
    // lambda would copy the stroke with all its points.
    const auto shown = [&](const Stroke &stroke) -> const Stroke & {
        return layer.liveEditStroke && layer.selectedStrokeID == stroke.id() ? *layer.liveEditStroke : stroke;
    };
    // Every redaction goes above all ink, as in the export, where redactions are applied after
    // everything else is drawn: ink over a redaction must not show on screen when the saved image
    // hides it.
    for (const bool redactions : { false, true }) {
        for (const Stroke &stroke : layer.strokes) {
            const Stroke &drawn = shown(stroke);
            if (isRedaction(drawn) == redactions)
                drawStroke(drawn, numberOf(numbers.byID, drawn.id()), painter, layer.inlinePatches, patches,
                    size, false);
        }
        // The current stroke comes last within its own round. With a redaction R and a pen stroke
        // P stored and a pen stroke C in progress, the order is P, C, R.
        if (current && isRedaction(*current) == redactions)
            drawStroke(*current, currentNumber, painter, layer.inlinePatches, patches, size, previewMatches);
    }

    if (layer.selectedStrokeID) {
        // The chrome follows the live edit if there is one, otherwise the stored stroke with the
        // selected id. An id that matches no stroke draws no chrome.
        const Stroke *selected = layer.liveEditStroke;
        for (auto it = layer.strokes.begin(); !selected && it != layer.strokes.end(); ++it) {
            if (it->id() == *layer.selectedStrokeID)
                selected = &*it;
        }
        if (selected)
            drawSelection(*selected, painter, size);
    }
    painter.restore();
}

void AnnotationDraw::drawStroke(const Stroke &stroke, std::optional<int> number, QPainter &painter,
    bool inlinePatches, const Patches &patches, const QSizeF &size, bool previewMatches)
{
    if (stroke.decodedUnknownTool() || stroke.points.empty())
        return;
    if (isRedaction(stroke)) {
        drawRedaction(stroke, painter, inlinePatches, patches, size, previewMatches);
        return;
    }
    StrokeRenderer::draw(stroke, number, painter, size.width(), size.height());
}

void AnnotationDraw::drawSelection(const Stroke &stroke, QPainter &painter, const QSizeF &size)
{
    // The handles are circles of 10 units centred on the corners of the box itself, while the
    // dashed frame runs 5 units outside it, so the circles just touch the frame.
    const QRectF box = viewRect(Geometry::bounds(stroke, size), size);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    const QRectF frame = box.adjusted(-5, -5, 5, 5);
    painter.setPen(chromePen(Qt::white, 0.9, 1.5, { 6, 3 }));
    painter.drawRect(frame);
    painter.setPen(chromePen(Qt::black, 0.3, 0.5));
    painter.drawRect(frame);
    for (const QPointF &corner : { box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight() }) {
        painter.setBrush(Qt::white);
        painter.setPen(chromePen(Qt::black, 0.55, 1.5));
        painter.drawEllipse(QRectF(corner - QPointF(5, 5), QSizeF(10, 10)));
    }
    painter.restore();
}

void AnnotationDraw::drawCropOverlay(
    QPainter &painter, const QPointF &topLeft, const QPointF &bottomRight, const QSizeF &size)
{
    const QRectF crop = QRectF(topLeft, bottomRight).normalized();
    painter.save();
    QPainterPath shade;
    // With the odd-even rule the area inside both rectangles stays unfilled. On a view 100 wide
    // with a crop from 20 to 80, x = 10 lies in one rectangle and is shaded, x = 50 lies in both
    // and stays clear.
    shade.setFillRule(Qt::OddEvenFill);
    shade.addRect(QRectF(QPointF(0, 0), size));
    shade.addRect(crop);
    QColor black(Qt::black);
    black.setAlphaF(static_cast<float>(cropShadeOpacity));
    painter.fillPath(shade, black);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(chromePen(Qt::white, 1, cropFrameWidth));
    painter.drawRect(crop);
    for (const QPointF &corner : { crop.topLeft(), crop.topRight(), crop.bottomLeft(), crop.bottomRight() })
        painter.fillRect(QRectF(corner - QPointF(4, 4), QSizeF(8, 8)), Qt::white);
    painter.restore();
}

QColor AnnotationDraw::strokeDisplayColor(const Stroke &stroke)
{
    return Geometry::displayColor(stroke);
}

QPainterPath AnnotationDraw::redactionPath(const Stroke &stroke, const QRectF &rect)
{
    // Takes the same cells as the black fill, but does not widen them to whole pixels.
    QPainterPath path;
    for (const QRectF &cell : redactionRects(stroke, rect))
        path.addRect(cell);
    return path;
}

bool AnnotationDraw::patchMatches(const Stroke &stroke, const Patches &patches)
{
    const auto found = patches.constFind(stroke.id());
    if (found == patches.cend() || stroke.points.size() < 2)
        return false;
    // Box, style and mask must all agree; a change to any one of them makes the patch outdated,
    // and drawRedaction then no longer uses it.
    return found->style == effectiveStyle(stroke)
        && exactlyEqual(found->normalizedRect, Geometry::spannedRect(stroke))
        && found->mask == stroke.redactMask;
}

} // namespace tessaly

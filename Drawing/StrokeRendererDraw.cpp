// StrokeRenderer::draw: one visible stroke on the flattening canvas.

#include "Drawing/StrokeRenderer.h"

#include "Drawing/AnnotationGeometry.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tessaly {

namespace {

using Geometry = AnnotationGeometry;

// The brush is cleared because drawPath and drawPolyline would otherwise fill the area their line
// encloses with whatever brush was set before, such as the one fillCircle leaves.
void setInk(QPainter &canvas, const QColor &color, double width)
{
    canvas.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    canvas.setBrush(Qt::NoBrush);
}

// Without a pen the circle ends exactly at radius; an outline would add half its width all round.
void fillCircle(QPainter &canvas, const QPointF &centre, double radius, const QColor &color)
{
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(color);
    canvas.drawEllipse(centre, radius, radius);
}

// A line with round caps; one of no length is still its two caps, a dot (the rasterizer would
// otherwise leave it out).
void strokeLine(QPainter &canvas, const QPointF &from, const QPointF &to, const QColor &color, double width)
{
    if (from == to) {
        fillCircle(canvas, from, width / 2, color);
        return;
    }
    setInk(canvas, color, width);
    canvas.drawLine(from, to);
}

// Needs at least one point, which draw ensures: all_of is true for an empty list, and the dot
// branch would then read front() of nothing. A single point, or several at one place, becomes a
// dot as wide as the line.
void drawFreehand(QPainter &canvas, const std::vector<QPointF> &points, const QColor &color, double width)
{
    const bool isDot
        = std::all_of(points.begin(), points.end(), [&](const QPointF &p) { return p == points.front(); });
    if (isDot) {
        fillCircle(canvas, points.front(), width / 2, color);
        return;
    }
    // A long freehand line is thinned to what the surface can show (half a pixel apart).
    const std::vector<QPointF> drawn = Geometry::decimated(points, 0.5);
    QPainterPath path(drawn.front());
    for (const Geometry::CubicSegment &segment : Geometry::smoothedSegments(drawn))
        path.cubicTo(segment.control1, segment.control2, segment.end);
    // The curve is stroked as one path, so a translucent colour does not darken where segments
    // join, as it would if they were drawn one by one.
    setInk(canvas, color, width);
    canvas.drawPath(path);
}

// The head is one polyline through the tip, which gives the tip a round join. When arrowHead
// yields nothing, only the shaft remains. Note the order of points: arrowHead takes the tip first,
// strokeLine the tail.
void drawArrow(QPainter &canvas, const QPointF &tail, const QPointF &tip, const QColor &color, double width)
{
    strokeLine(canvas, tail, tip, color, width);
    if (const auto head = Geometry::arrowHead(tip, tail, Geometry::arrowHeadFactor * width)) {
        setInk(canvas, color, width);
        canvas.drawPolyline(QPolygonF { head->first, tip, head->second });
    }
}

void drawShape(QPainter &canvas, const Stroke &stroke, const QPointF &first, const QPointF &last,
    const QColor &color, double width)
{
    // Corners may come in either order. A drag from (10, 50) to (40, 20) gives height -30, which
    // normalized() turns into a box from (10, 20) to (40, 50). The line kind uses the raw points
    // instead, since the box no longer knows which diagonal was drawn.
    const QRectF box = QRectF(first, last).normalized();
    const Stroke::ShapeKind kind = stroke.shapeKind.value_or(Stroke::ShapeKind::rectangle);
    const bool filled = stroke.filled.value_or(false);
    if (kind == Stroke::ShapeKind::line) {
        strokeLine(canvas, first, last, color, width);
        return;
    }
    // The fill comes first and the outline is drawn over it, so a filled shape reaches half a line
    // width beyond its box, just as an unfilled one does.
    if (filled) {
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(color);
        kind == Stroke::ShapeKind::ellipse ? canvas.drawEllipse(box) : canvas.drawRect(box);
    }
    setInk(canvas, color, width);
    kind == Stroke::ShapeKind::ellipse ? canvas.drawEllipse(box) : canvas.drawRect(box);
}

void drawText(QPainter &canvas, const QString &text, const QPointF &topLeft, const QColor &color, double size)
{
    // Font and metrics are both made for the canvas's own device, so the ascent measured here fits
    // the text drawn there.
    const QFont font = Geometry::textFont(size, canvas.device());
    const QFontMetricsF metrics(font, canvas.device());
    canvas.setFont(font);
    canvas.setPen(color);
    // The point is the text's top-left corner: the baseline sits one ascent below it.
    canvas.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), Geometry::displayText(text));
}

void drawBadge(QPainter &canvas, const QPointF &centre, int number, const QColor &color, double width)
{
    const double radius = Geometry::badgeRadius(width);
    fillCircle(canvas, centre, radius, color);
    // The text size follows the radius alone, so a label with more digits gets wider but not
    // smaller. With ascent 12 and descent 4 the baseline lies 4 below the centre, and the text
    // spans 8 above to 8 below it.
    const QFont font = Geometry::textFont(radius, canvas.device());
    const QFontMetricsF metrics(font, canvas.device());
    const QString label = QString::number(number);
    const double labelWidth = metrics.horizontalAdvance(label);
    canvas.setFont(font);
    canvas.setPen(QColor::fromRgbF(1, 1, 1, 1));
    // Centred: half the typographic width to the left, the baseline half of
    // (ascent - descent) below the centre.
    canvas.drawText(
        QPointF(centre.x() - labelWidth / 2, centre.y() + (metrics.ascent() - metrics.descent()) / 2), label);
}

} // namespace

// Maps the points to pixels, then picks a helper by tool. Points are checked after mapping, so a
// finite fraction that overflows when scaled is caught too.
void StrokeRenderer::draw(
    const Stroke &stroke, std::optional<int> number, QPainter &canvas, double width, double height)
{
    std::vector<QPointF> points;
    points.reserve(stroke.points.size());
    for (const StrokePoint &point : stroke.points) {
        const QPointF mapped = canvasPoint(point, width, height);
        if (!std::isfinite(mapped.x()) || !std::isfinite(mapped.y()))
            return; // a point that cannot be placed leaves the whole stroke undrawn
        points.push_back(mapped);
    }
    // The helpers below call front() and back() without checking, so an empty stroke must stop
    // here.
    if (points.empty())
        return;
    const QColor color = Geometry::displayColor(stroke);
    const QSizeF surface(width, height);
    const double w = Geometry::baseDrawingWidth(stroke, surface);
    // The helpers change pen, brush and font, and flatten passes one painter for all its strokes.
    // The early returns lie before this save, so each save meets its restore.
    canvas.save();
    switch (stroke.tool) {
    // Nothing is drawn for these tools. Redactions are composited by applyRedactions once the
    // visible strokes are down, because their patches are made from the finished picture.
    case Stroke::Tool::select:
    case Stroke::Tool::redact:
    case Stroke::Tool::crop:
    case Stroke::Tool::objectRedact:
        break;
    case Stroke::Tool::pen:
        drawFreehand(canvas, points, color, w);
        break;
    case Stroke::Tool::highlighter:
        drawFreehand(canvas, points, color, Geometry::drawingWidth(stroke, surface));
        break;
    case Stroke::Tool::arrow:
        // With a single point front() and back() are the same, and the arrow would shrink to a
        // dot.
        if (points.size() >= 2)
            drawArrow(canvas, points.front(), points.back(), color, w);
        break;
    case Stroke::Tool::shape:
        if (points.size() >= 2)
            drawShape(canvas, stroke, points.front(), points.back(), color, w);
        break;
    case Stroke::Tool::text:
        if (stroke.text && !stroke.text->isEmpty())
            drawText(canvas, *stroke.text, points.front(), color, Geometry::drawingTextSize(stroke, surface));
        break;
    case Stroke::Tool::number:
        // Without a number there is no badge at all, not an empty circle.
        if (number)
            drawBadge(canvas, points.front(), *number, color, w);
        break;
    }
    canvas.restore();
}

} // namespace tessaly

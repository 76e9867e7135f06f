// StrokeRenderer::draw: one visible stroke on the flattening canvas.

#include "Drawing/StrokeRenderer.h"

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

// Shared drawing rules of the annotation subsystem: widths and text sizes follow the width of
// the surface drawn on, in thousandths.
constexpr double widthReference = 1000;
constexpr double textSizeFactor = 4;
constexpr double highlighterWidthFactor = 3;
constexpr double highlighterMaxOpacity = 0.35;
constexpr double minimumTextSize = 8;
constexpr double minimumBadgeRadius = 10;
constexpr double badgeRadiusFactor = 2.5;
constexpr double arrowHeadFactor = 4;
constexpr double arrowHeadHalfAngle = 0.4487989505128276; // pi / 7
constexpr double arrowHeadMinimumLength = 1e-4;
// Stored text comes from other devices; longer text cannot fit on any screenshot anyway.
constexpr qsizetype maximumTextLength = 10000;

struct CubicSegment {
    QPointF control1;
    QPointF control2;
    QPointF end;
};

// Catmull-Rom through the points, ends clamped; two points give one straight segment.
std::vector<CubicSegment> smoothedSegments(const std::vector<QPointF> &points)
{
    std::vector<CubicSegment> segments;
    const size_t count = points.size();
    if (count < 2)
        return segments;
    if (count == 2)
        return { CubicSegment { points[0], points[1], points[1] } };
    const auto at
        = [&](ptrdiff_t i) { return points[static_cast<size_t>(std::clamp<ptrdiff_t>(i, 0, count - 1))]; };
    for (ptrdiff_t i = 0; i + 1 < static_cast<ptrdiff_t>(count); ++i) {
        const QPointF control1 = at(i) + (at(i + 1) - at(i - 1)) / 6.0;
        const QPointF control2 = at(i + 1) - (at(i + 2) - at(i)) / 6.0;
        segments.push_back({ control1, control2, at(i + 1) });
    }
    return segments;
}

// The two barb ends of an arrow head, or none when tip and tail (nearly) coincide.
std::optional<std::pair<QPointF, QPointF>> arrowHead(const QPointF &tip, const QPointF &tail, double length)
{
    if (std::hypot(tip.x() - tail.x(), tip.y() - tail.y()) <= arrowHeadMinimumLength)
        return std::nullopt;
    const double angle = std::atan2(tip.y() - tail.y(), tip.x() - tail.x());
    const auto barb = [&](double a) { return tip - length * QPointF(std::cos(a), std::sin(a)); };
    return std::make_pair(barb(angle - arrowHeadHalfAngle), barb(angle + arrowHeadHalfAngle));
}

// Sizes from stored numbers are bounded: a width or font far beyond the canvas draws the same
// picture and must not make the rasterizer or the font engine work without end.
double boundedSize(double size, double width, double height)
{
    if (!std::isfinite(size) || size < 0)
        return 0;
    return std::min(size, 4 * std::max(width, height));
}

double lineWidth(const Stroke &stroke, double width, double height)
{
    return boundedSize(width * stroke.lineWidth / widthReference, width, height);
}

double textSize(const Stroke &stroke, double width, double height)
{
    return std::max(minimumTextSize,
        boundedSize(width * stroke.lineWidth * textSizeFactor / widthReference, width, height));
}

double unitInterval(float value)
{
    return std::isfinite(value) ? std::clamp(static_cast<double>(value), 0.0, 1.0) : 0.0;
}

QColor inkColor(const Stroke &stroke)
{
    double alpha = unitInterval(stroke.color.alpha);
    if (stroke.tool == Stroke::Tool::highlighter)
        alpha = std::min(alpha, highlighterMaxOpacity);
    return QColor::fromRgbF(static_cast<float>(unitInterval(stroke.color.red)),
        static_cast<float>(unitInterval(stroke.color.green)),
        static_cast<float>(unitInterval(stroke.color.blue)), static_cast<float>(alpha));
}

// The system interface font in bold, at a size in canvas pixels.
QFont annotationFont(double pixelSize, const QPaintDevice *device)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (font.family().isEmpty())
        font = QFont(QStringLiteral("Helvetica"));
    font.setBold(true);
    // QFont takes whole pixel sizes only; a point size at the device's resolution keeps the
    // fraction.
    const int dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 72;
    font.setPointSizeF(pixelSize * 72.0 / dpi);
    return font;
}

// One line: line breaks are laid out as spaces, never as new lines.
QString singleLine(const QString &text)
{
    QString line = text.left(maximumTextLength);
    if (!line.isEmpty() && line.back().isHighSurrogate())
        line.chop(1);
    for (QChar &c : line) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return line;
}

void setInk(QPainter &canvas, const QColor &color, double width)
{
    canvas.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    canvas.setBrush(Qt::NoBrush);
}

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

void drawFreehand(QPainter &canvas, const std::vector<QPointF> &points, const QColor &color, double width)
{
    const bool isDot
        = std::all_of(points.begin(), points.end(), [&](const QPointF &p) { return p == points.front(); });
    if (isDot) {
        fillCircle(canvas, points.front(), width / 2, color);
        return;
    }
    QPainterPath path(points.front());
    for (const CubicSegment &segment : smoothedSegments(points))
        path.cubicTo(segment.control1, segment.control2, segment.end);
    setInk(canvas, color, width);
    canvas.drawPath(path);
}

void drawArrow(QPainter &canvas, const QPointF &tail, const QPointF &tip, const QColor &color, double width)
{
    strokeLine(canvas, tail, tip, color, width);
    if (const auto head = arrowHead(tip, tail, arrowHeadFactor * width)) {
        setInk(canvas, color, width);
        canvas.drawPolyline(QPolygonF { head->first, tip, head->second });
    }
}

void drawShape(QPainter &canvas, const Stroke &stroke, const QPointF &first, const QPointF &last,
    const QColor &color, double width)
{
    const QRectF box = QRectF(first, last).normalized();
    const Stroke::ShapeKind kind = stroke.shapeKind.value_or(Stroke::ShapeKind::rectangle);
    const bool filled = stroke.filled.value_or(false);
    if (kind == Stroke::ShapeKind::line) {
        strokeLine(canvas, first, last, color, width);
        return;
    }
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
    const QFont font = annotationFont(size, canvas.device());
    const QFontMetricsF metrics(font, canvas.device());
    canvas.setFont(font);
    canvas.setPen(color);
    // The point is the text's top-left corner: the baseline sits one ascent below it.
    canvas.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), singleLine(text));
}

void drawBadge(QPainter &canvas, const QPointF &centre, int number, const QColor &color, double width)
{
    const double radius = std::max(minimumBadgeRadius, badgeRadiusFactor * width);
    fillCircle(canvas, centre, radius, color);
    const QFont font = annotationFont(radius, canvas.device());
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
    if (points.empty())
        return;
    const QColor color = inkColor(stroke);
    const double w = lineWidth(stroke, width, height);
    canvas.save();
    switch (stroke.tool) {
    case Stroke::Tool::select:
    case Stroke::Tool::redact:
    case Stroke::Tool::crop:
    case Stroke::Tool::objectRedact:
        break;
    case Stroke::Tool::pen:
        drawFreehand(canvas, points, color, w);
        break;
    case Stroke::Tool::highlighter:
        drawFreehand(canvas, points, color, highlighterWidthFactor * w);
        break;
    case Stroke::Tool::arrow:
        if (points.size() >= 2)
            drawArrow(canvas, points.front(), points.back(), color, w);
        break;
    case Stroke::Tool::shape:
        if (points.size() >= 2)
            drawShape(canvas, stroke, points.front(), points.back(), color, w);
        break;
    case Stroke::Tool::text:
        if (stroke.text && !stroke.text->isEmpty())
            drawText(canvas, *stroke.text, points.front(), color, textSize(stroke, width, height));
        break;
    case Stroke::Tool::number:
        if (number)
            drawBadge(canvas, points.front(), *number, color, w);
        break;
    }
    canvas.restore();
}

} // namespace tessaly

/*
 * Works out where a stroke lies, what a point hits, how a drag resizes it, and which sizes,
 * colours and outlines it is painted with. Stroke points are fractions of the image, and
 * canvasSize or surface supplies the real extent wherever text or distances on screen need one.
 * The bounds calculation is the hub: handles, box hit tests and resizing all read it, so a change
 * there shifts all three together. A resize first asks for the anchor opposite the grabbed corner,
 * then passes that anchor to the scaling step. Many guards are written as a negated comparison, so
 * that a value that is not a number takes the rejecting branch.
 */
#include "Drawing/AnnotationGeometry.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tessaly {

namespace {

// Infinity of either sign becomes 0 here as well, whereas clampedToImage turns positive infinity
// into 1. Clamping alone would let a value that is not a number through.
double unitInterval(double value)
{
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

// Resized points stay on the image; what cannot be placed goes to the origin edge.
double clampedToImage(double value)
{
    if (!(value > 0))
        return 0;
    return std::min(value, 1.0);
}

QPointF pointOf(const StrokePoint &point)
{
    return QPointF(point.x, point.y);
}

// Accepts the corners in any order and never yields a negative side: (0.8, 0.2) and (0.3, 0.6)
// give left 0.3, top 0.2, width 0.5, height 0.4.
QRectF spanned(const QPointF &a, const QPointF &b)
{
    return QRectF(
        std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()), std::abs(b.y() - a.y()));
}

QRectF enclosing(const std::vector<StrokePoint> &points)
{
    // The limits start inverted, so the first finite point sets all four. If no point is finite,
    // minX stays above maxX and the result is an empty rectangle.
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    for (const StrokePoint &point : points) {
        // A point that cannot be placed does not stretch the box over the whole plane.
        if (!std::isfinite(point.x) || !std::isfinite(point.y))
            continue;
        minX = std::min(minX, point.x);
        minY = std::min(minY, point.y);
        maxX = std::max(maxX, point.x);
        maxY = std::max(maxY, point.y);
    }
    if (minX > maxX)
        return {};
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

// Core Graphics containment: minimum edges inside, maximum edges outside.
bool containsHalfOpen(const QRectF &rect, const QPointF &point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top()
        && point.y() < rect.bottom();
}

// The list must not be empty, because the first point is read unconditionally; hitTest checks this
// before calling.
bool hitsPolyline(const std::vector<StrokePoint> &stroked, const QPointF &point, double tolerance)
{
    std::vector<QPointF> points;
    points.reserve(stroked.size());
    for (const StrokePoint &p : stroked)
        points.push_back(pointOf(p));
    // Long strokes are thinned before the segment loop. A dropped point lies within a quarter of
    // the tolerance of a kept one, so the hit area barely changes, and the count itself is not
    // capped.
    if (points.size() > AnnotationGeometry::maximumExactPoints)
        points = AnnotationGeometry::decimated(points, tolerance / 4, std::numeric_limits<size_t>::max());
    // A stroke of one point has no segment for the loop below, so this check is what makes a
    // single dot selectable.
    if (QLineF(point, points.front()).length() < tolerance)
        return true;
    for (size_t i = 1; i < points.size(); ++i) {
        if (AnnotationGeometry::distance(point, points[i - 1], points[i]) < tolerance)
            return true;
    }
    return false;
}

// Font metrics measured in the units of a 72 dpi surface, where a point is one unit.
const QPaintDevice &unitDevice()
{
    // Built once per thread, so measuring needs no lock. The returned reference is valid only
    // while the calling thread lives.
    static thread_local const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMeter = qRound(72 / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

} // namespace

// Only the first and last points count; points between them do not widen the box.
QRectF AnnotationGeometry::spannedRect(const Stroke &stroke)
{
    if (stroke.points.empty())
        return {};
    return spanned(pointOf(stroke.points.front()), pointOf(stroke.points.back()));
}

// The box is in image fractions, like the points. Text hangs right and down from its first point:
// a measured size of 120 by 24 on a canvas of 800 by 600 gives 0.15 by 0.04.
QRectF AnnotationGeometry::bounds(const Stroke &stroke, const QSizeF &canvasSize)
{
    if (stroke.points.empty())
        return {};
    const QPointF first = pointOf(stroke.points.front());
    switch (stroke.tool) {
    case Stroke::Tool::pen:
    case Stroke::Tool::highlighter:
    case Stroke::Tool::select:
    case Stroke::Tool::objectRedact:
        return enclosing(stroke.points);
    case Stroke::Tool::arrow:
    case Stroke::Tool::shape:
    case Stroke::Tool::redact:
    case Stroke::Tool::crop:
        return spannedRect(stroke);
    case Stroke::Tool::text: {
        // The measured size is divided by the canvas size below, so without a laid-out canvas, or
        // without text, the box collapses to the anchor point.
        if (!stroke.text || stroke.text->isEmpty() || !(canvasSize.width() > 0) || !(canvasSize.height() > 0))
            return QRectF(first, QSizeF(0, 0));
        const QSizeF measured = measureText(*stroke.text, drawingTextSize(stroke, canvasSize));
        return QRectF(
            first, QSizeF(measured.width() / canvasSize.width(), measured.height() / canvasSize.height()));
    }
    case Stroke::Tool::number:
        // The badge is centred on its point, unlike text, and its box depends on neither line
        // width nor canvas size.
        return QRectF(first.x() - badgeExtent / 2, first.y() - badgeExtent / 2, badgeExtent, badgeExtent);
    }
    return {};
}

// The tolerance is in image fractions. Freehand strokes and lines are tested by distance to their
// path; arrows, other shapes, redactions, text and badges are hit anywhere inside their box grown
// by the tolerance.
bool AnnotationGeometry::hitTest(
    const Stroke &stroke, const QPointF &point, double tolerance, const QSizeF &canvasSize)
{
    switch (stroke.tool) {
    case Stroke::Tool::select:
    case Stroke::Tool::crop:
    case Stroke::Tool::objectRedact:
        return false;
    case Stroke::Tool::pen:
    case Stroke::Tool::highlighter:
        return !stroke.points.empty() && hitsPolyline(stroke.points, point, tolerance);
    case Stroke::Tool::shape:
        // A diagonal line's box is mostly empty space, so the distance to the segment decides
        // instead.
        if (stroke.shapeKind == Stroke::ShapeKind::line && !stroke.points.empty())
            return distance(point, pointOf(stroke.points.front()), pointOf(stroke.points.back())) < tolerance;
        break;
    default:
        break;
    }
    const QRectF grown = bounds(stroke, canvasSize).adjusted(-tolerance, -tolerance, tolerance, tolerance);
    return containsHalfOpen(grown, point);
}

std::optional<QUuid> AnnotationGeometry::topmostStrokeID(
    const QPointF &point, const std::vector<Stroke> &strokes, double tolerance, const QSizeF &canvasSize)
{
    // Later strokes count as lying on top, so the search runs from the back and the first hit
    // wins.
    for (auto it = strokes.rbegin(); it != strokes.rend(); ++it) {
        if (hitTest(*it, point, tolerance, canvasSize))
            return it->id();
    }
    return std::nullopt;
}

// The order is top-left, top-right, bottom-left, bottom-right. resizeAnchor depends on opposite
// corners having indices that add up to 3.
std::array<StrokePoint, 4> AnnotationGeometry::handlePoints(const Stroke &stroke, const QSizeF &canvasSize)
{
    const QRectF box = bounds(stroke, canvasSize);
    return { StrokePoint { box.left(), box.top(), 1 }, StrokePoint { box.right(), box.top(), 1 },
        StrokePoint { box.left(), box.bottom(), 1 }, StrokePoint { box.right(), box.bottom(), 1 } };
}

std::optional<StrokePoint> AnnotationGeometry::resizeAnchor(
    const Stroke &stroke, const QPointF &point, const QSizeF &canvasSize, double handleRadius)
{
    const std::array<StrokePoint, 4> corners = handlePoints(stroke, canvasSize);
    // Distances are compared in view units, which keeps the grab area round on a canvas that is
    // not square. When handles overlap, the earliest corner in the order wins.
    const QPointF scaled(point.x() * canvasSize.width(), point.y() * canvasSize.height());
    for (size_t i = 0; i < corners.size(); ++i) {
        if (QLineF(scaled, viewPoint(corners[i], canvasSize)).length() <= handleRadius)
            return corners[3 - i]; // the order puts each corner's opposite at the mirrored index
    }
    return std::nullopt;
}

// Maps the stroke's box onto the rectangle between anchor and target. Dragging past the anchor
// does not mirror the stroke, since that rectangle is normalized, and the line width stays as it
// was.
Stroke AnnotationGeometry::resized(
    const Stroke &stroke, const StrokePoint &anchor, const QPointF &target, const QSizeF &canvasSize)
{
    const QRectF to = spanned(pointOf(anchor), target);
    if (!(to.width() >= minimumResizeSide) || !(to.height() >= minimumResizeSide))
        return stroke;
    const QRectF from = bounds(stroke, canvasSize);
    // The old sides are divisors below, so a flat box, such as that of a horizontal line, returns
    // the stroke unchanged.
    if (!(from.width() >= minimumResizeSide) || !(from.height() >= minimumResizeSide))
        return stroke;
    // A copy of the stored stroke, not a rebuilt one: a stroke of a tool this version does not
    // know keeps what it was read from, so a newer version's redaction stays a redaction.
    Stroke result = stroke;
    for (StrokePoint &point : result.points) {
        // With an old box from 0.2 of width 0.4 and a new one from 0.2 of width 0.6, x = 0.5
        // becomes 0.3 / 0.4 * 0.6 + 0.2 = 0.65.
        point.x = clampedToImage((point.x - from.left()) / from.width() * to.width() + to.left());
        point.y = clampedToImage((point.y - from.top()) / from.height() * to.height() + to.top());
    }
    return result;
}

QPointF AnnotationGeometry::viewPoint(const StrokePoint &point, const QSizeF &canvasSize)
{
    return QPointF(point.x * canvasSize.width(), point.y * canvasSize.height());
}

// The stored width is relative to a surface widthReference wide and scales linearly with the real
// one. Unlike drawingWidth, this applies no upper limit.
double AnnotationGeometry::displayLineWidth(const Stroke &stroke, double referenceWidth)
{
    const double width = stroke.lineWidth * referenceWidth / widthReference;
    return stroke.tool == Stroke::Tool::highlighter ? highlighterWidthFactor * width : width;
}

double AnnotationGeometry::textFontSize(const Stroke &stroke, double referenceWidth)
{
    return std::max(minimumFontSize, stroke.lineWidth * textSizeFactor * referenceWidth / widthReference);
}

QFont AnnotationGeometry::textFont(double size, const QPaintDevice *device)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (font.family().isEmpty())
        font = QFont(QStringLiteral("Helvetica"));
    font.setBold(true);
    // QFont takes whole pixel sizes only; a point size at the device's resolution keeps the
    // fraction.
    const int dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 72;
    // A size of 24 on a 144 dpi device becomes 12 points, which is 24 pixels again. The floor is
    // there because Qt rejects point sizes of zero or less.
    font.setPointSizeF(std::max(size, 0.01) * 72.0 / dpi);
    return font;
}

// The height is that of one line at this font size, whatever the characters are. Measuring the
// display form keeps the size in line with the shortened, single-line text.
QSizeF AnnotationGeometry::measureText(const QString &text, double fontSize)
{
    const QPaintDevice &device = unitDevice();
    const QFontMetricsF metrics(textFont(fontSize, &device), &device);
    return QSizeF(metrics.horizontalAdvance(displayText(text)), metrics.ascent() + metrics.descent());
}

QString AnnotationGeometry::displayText(const QString &text)
{
    QString line = text.left(maximumTextLength);
    // The cut counts UTF-16 units and can split a surrogate pair; the orphaned first half is
    // dropped.
    if (!line.isEmpty() && line.back().isHighSurrogate())
        line.chop(1);
    for (QChar &c : line) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return line;
}

// The cap is four times the longer side, so 3200 on a surface of 800 by 600. Negative and
// non-finite sizes become 0.
double AnnotationGeometry::boundedSize(double size, const QSizeF &surface)
{
    if (!std::isfinite(size) || size < 0)
        return 0;
    return std::min(size, 4 * std::max(surface.width(), surface.height()));
}

double AnnotationGeometry::baseDrawingWidth(const Stroke &stroke, const QSizeF &surface)
{
    return boundedSize(surface.width() * stroke.lineWidth / widthReference, surface);
}

double AnnotationGeometry::drawingWidth(const Stroke &stroke, const QSizeF &surface)
{
    const double width = baseDrawingWidth(stroke, surface);
    // The highlighter factor is applied after the cap in boundedSize, not before it.
    return stroke.tool == Stroke::Tool::highlighter ? highlighterWidthFactor * width : width;
}

double AnnotationGeometry::drawingTextSize(const Stroke &stroke, const QSizeF &surface)
{
    // The minimum is taken last, so even a size that was bounded to 0 yields a usable font size.
    // The text box in bounds is measured with this same value.
    return std::max(minimumFontSize,
        boundedSize(surface.width() * stroke.lineWidth * textSizeFactor / widthReference, surface));
}

double AnnotationGeometry::badgeRadius(double baseWidth)
{
    return std::max(minimumBadgeRadius, badgeRadiusFactor * baseWidth);
}

QColor AnnotationGeometry::displayColor(const Stroke &stroke)
{
    double alpha = unitInterval(stroke.color.alpha);
    // This is a ceiling and not a factor: a highlighter colour that is already fainter keeps its
    // own alpha.
    if (stroke.tool == Stroke::Tool::highlighter)
        alpha = std::min(alpha, highlighterMaxOpacity);
    return QColor::fromRgbF(static_cast<float>(unitInterval(stroke.color.red)),
        static_cast<float>(unitInterval(stroke.color.green)),
        static_cast<float>(unitInterval(stroke.color.blue)), static_cast<float>(alpha));
}

// Converts a Catmull-Rom spline to cubic Bézier segments, so the curve passes through every given
// point. A segment holds two controls and its end; the caller must start the path at the first
// point.
std::vector<AnnotationGeometry::CubicSegment> AnnotationGeometry::smoothedSegments(
    const std::vector<QPointF> &points)
{
    std::vector<CubicSegment> segments;
    const size_t count = points.size();
    if (count < 2)
        return segments;
    if (count == 2)
        return { CubicSegment { points[0], points[1], points[1] } };
    const auto last = static_cast<ptrdiff_t>(count) - 1;
    // Indices past either end repeat the end point, which gives the first and last segments the
    // neighbour they lack.
    const auto at
        = [&](ptrdiff_t i) { return points[static_cast<size_t>(std::clamp<ptrdiff_t>(i, 0, last))]; };
    segments.reserve(count - 1);
    for (ptrdiff_t i = 0; i < last; ++i) {
        // For x values 0, 6, 12, 18 the middle segment gets controls at 6 + 12 / 6 = 8 and 12 - 12
        // / 6 = 10.
        const QPointF control1 = at(i) + (at(i + 1) - at(i - 1)) / 6.0;
        const QPointF control2 = at(i + 1) - (at(i + 2) - at(i)) / 6.0;
        segments.push_back({ control1, control2, at(i + 1) });
    }
    return segments;
}

std::optional<std::pair<QPointF, QPointF>> AnnotationGeometry::arrowHead(
    const QPointF &tip, const QPointF &tail, double length)
{
    // The direction of a very short arrow is unreliable, so it gets no head.
    if (!(std::hypot(tip.x() - tail.x(), tip.y() - tail.y()) > arrowHeadMinimumLength))
        return std::nullopt;
    const double angle = std::atan2(tip.y() - tail.y(), tip.x() - tail.x());
    const auto barb = [&](double a) { return tip - length * QPointF(std::cos(a), std::sin(a)); };
    return std::make_pair(barb(angle - arrowHeadHalfAngle), barb(angle + arrowHeadHalfAngle));
}

double AnnotationGeometry::distance(const QPointF &point, const QPointF &from, const QPointF &to)
{
    const QPointF d = to - from;
    const double lengthSquared = QPointF::dotProduct(d, d);
    // Segments shorter than about a millionth count as a point, which avoids dividing by almost
    // zero.
    if (!(lengthSquared > 1e-12))
        return QLineF(point, from).length();
    // The clamp keeps the nearest point on the segment: from (0, 0) to (4, 0), the point (6, 0)
    // gives t = 1.5, held at 1, and a distance of 2.
    const double t = std::clamp(QPointF::dotProduct(point - from, d) / lengthSquared, 0.0, 1.0);
    return QLineF(point, from + t * d).length();
}

QPointF AnnotationGeometry::snapToAngleStep(const QPointF &anchor, const QPointF &delta)
{
    const double lengthSquared = delta.x() * delta.x() + delta.y() * delta.y();
    if (!(lengthSquared > 0))
        return anchor;
    const double length = std::sqrt(lengthSquared);
    const double degrees = std::atan2(delta.y(), delta.x()) * 180 / std::numbers::pi;
    // The length is kept and only the direction changes: a delta of (3, 4) has length 5 at about
    // 53 degrees, snaps to 45 and ends near (3.54, 3.54) from the anchor.
    const double theta = std::round(degrees / 45) * 45 * std::numbers::pi / 180; // halves away from zero
    return QPointF(anchor.x() + std::cos(theta) * length, anchor.y() + std::sin(theta) * length);
}

std::vector<QPointF> AnnotationGeometry::decimated(
    const std::vector<QPointF> &points, double minimumSpacing, size_t maximumCount)
{
    // Short lists come back untouched, whatever maximumCount says.
    if (points.size() <= maximumExactPoints)
        return points;
    std::vector<QPointF> kept;
    kept.reserve(std::min(points.size(), maximumCount));
    kept.push_back(points.front());
    const double spacingSquared = minimumSpacing * minimumSpacing;
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        // Spacing is measured from the last kept point, not the previous one, so a slow drag of
        // tiny steps still leaves points behind.
        const QPointF step = points[i] - kept.back();
        if (!(QPointF::dotProduct(step, step) < spacingSquared))
            kept.push_back(points[i]);
    }
    kept.push_back(points.back());
    // A maximum below 2 cannot keep both ends and would make the stride's divisor zero, so the
    // thinned list is returned as it is.
    if (kept.size() <= maximumCount || maximumCount < 2)
        return kept;
    // Still too many: an even choice, first and last kept.
    std::vector<QPointF> even;
    even.reserve(maximumCount);
    // Nine kept points and a maximum of five give a stride of 2, choosing indices 0, 2, 4, 6 and
    // 8.
    const double stride = static_cast<double>(kept.size() - 1) / static_cast<double>(maximumCount - 1);
    for (size_t i = 0; i < maximumCount; ++i)
        even.push_back(kept[std::min(kept.size() - 1, static_cast<size_t>(std::llround(i * stride)))]);
    return even;
}

} // namespace tessaly

#pragma once

#include "Drawing/Stroke.h"
#include "Drawing/StrokePoint.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <utility>
#include <vector>

class QPaintDevice;

namespace tessaly {

// Every geometric question about strokes, answered one way for the editor, the on-screen
// drawing, the flattening renderer and the spoken descriptions, so that what the user edits,
// sees and exports agree.
//
// Stroke geometry is normalized (0...1 across the image, origin top-left, y down); canvas sizes,
// handle radii and drawing sizes are in the units of the surface drawn on (view points on
// screen, pixels when flattening). Pressure takes no part in any geometry.
//
// Stateless; every function is pure and may run on any thread (text measuring needs the
// application's font database, so a QGuiApplication must exist).
class AnnotationGeometry {
public:
    AnnotationGeometry() = delete;

    // A stroke's lineWidth is in thousandths of the width of the surface it is drawn on.
    static constexpr double widthReference = 1000;
    static constexpr double textSizeFactor = 4;
    static constexpr double highlighterWidthFactor = 3;
    // The highest opacity a highlighter colour is drawn with.
    static constexpr double highlighterMaxOpacity = 0.35;
    static constexpr double minimumFontSize = 8;
    static constexpr double badgeExtent = 0.08;
    static constexpr double minimumBadgeRadius = 10;
    static constexpr double badgeRadiusFactor = 2.5;
    static constexpr double arrowHeadFactor = 4;
    static constexpr double arrowHeadHalfAngle = 0.4487989505128276; // pi / 7
    static constexpr double arrowHeadMinimumLength = 1e-4;
    static constexpr double minimumResizeSide = 0.005;
    // Stored text comes from other devices; longer text cannot fit on any screenshot anyway.
    static constexpr qsizetype maximumTextLength = 10000;
    // Freehand strokes longer than this are thinned before they are drawn or hit-tested.
    static constexpr size_t maximumExactPoints = 2048;
    static constexpr size_t maximumDrawnPoints = 16384;

    struct CubicSegment {
        QPointF control1;
        QPointF control2;
        QPointF end;
        friend bool operator==(const CubicSegment &, const CubicSegment &) = default;
    };

    // The stroke's normalized rectangle (non-negative size); the zero rectangle without points.
    static QRectF bounds(const Stroke &stroke, const QSizeF &canvasSize);
    // The rectangle spanned by the first and the last point (zero without points).
    static QRectF spannedRect(const Stroke &stroke);
    static bool hitTest(
        const Stroke &stroke, const QPointF &point, double tolerance, const QSizeF &canvasSize);
    // The last stroke of the array that the point hits.
    static std::optional<QUuid> topmostStrokeID(
        const QPointF &point, const std::vector<Stroke> &strokes, double tolerance, const QSizeF &canvasSize);
    // Corners of the bounds: top-left, top-right, bottom-left, bottom-right (pressure 1).
    static std::array<StrokePoint, 4> handlePoints(const Stroke &stroke, const QSizeF &canvasSize);
    // The corner opposite the first corner within handleRadius (in canvas units) of the point.
    static std::optional<StrokePoint> resizeAnchor(
        const Stroke &stroke, const QPointF &point, const QSizeF &canvasSize, double handleRadius);
    static Stroke resized(
        const Stroke &stroke, const StrokePoint &anchor, const QPointF &target, const QSizeF &canvasSize);
    static QPointF viewPoint(const StrokePoint &point, const QSizeF &canvasSize);

    static double displayLineWidth(const Stroke &stroke, double referenceWidth);
    static double textFontSize(const Stroke &stroke, double referenceWidth);
    // The system interface font in bold at a size in the device's units (a null device counts as
    // 72 dots per inch, where a point is a unit).
    static QFont textFont(double size, const QPaintDevice *device = nullptr);
    // Typographic width and ascent + descent of the string set on one line in textFont.
    static QSizeF measureText(const QString &text, double fontSize);
    // Text as drawn: bounded in length, line breaks laid out as spaces.
    static QString displayText(const QString &text);

    // Sizes from stored numbers are bounded: a width or font far beyond the surface draws the
    // same picture and must not make the rasterizer or the font engine work without end.
    static double boundedSize(double size, const QSizeF &surface);
    // Line width, badge and text sizes on a surface, bounded as above.
    static double baseDrawingWidth(const Stroke &stroke, const QSizeF &surface);
    static double drawingWidth(const Stroke &stroke, const QSizeF &surface);
    static double drawingTextSize(const Stroke &stroke, const QSizeF &surface);
    static double badgeRadius(double baseWidth);
    // The stroke's colour in sRGB, components clamped, a highlighter capped at 0.35 opacity.
    static QColor displayColor(const Stroke &stroke);

    static std::vector<CubicSegment> smoothedSegments(const std::vector<QPointF> &points);
    static std::optional<std::pair<QPointF, QPointF>> arrowHead(
        const QPointF &tip, const QPointF &tail, double length);
    static double distance(const QPointF &point, const QPointF &from, const QPointF &to);
    // The anchor plus the delta turned to the nearest multiple of 45 degrees, same length.
    static QPointF snapToAngleStep(const QPointF &anchor, const QPointF &delta);

    // A long polyline thinned for drawing or hit-testing: a point closer than minimumSpacing to
    // the last kept one is skipped, the last point always kept, and at most maximumCount points
    // remain (evenly chosen). Short polylines come back unchanged.
    static std::vector<QPointF> decimated(
        const std::vector<QPointF> &points, double minimumSpacing, size_t maximumCount = maximumDrawnPoints);
};

} // namespace tessaly

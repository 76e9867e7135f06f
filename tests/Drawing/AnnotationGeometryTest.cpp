// The shared geometry of strokes: bounds, hits, handles, resizing, sizes, smoothing and arrow
// heads, as the editor, the screen drawing and the export all rely on them.

#include "Drawing/AnnotationGeometry.h"

#include "StrokeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace tessaly;
using namespace tessaly::test;

namespace {

using Geometry = AnnotationGeometry;
using Tool = Stroke::Tool;

// Stroke points are fractions of the canvas, so on this square one 0.025 is 25 points in both
// directions.
const QSizeF canvas(1000, 1000);

// Each call makes a new id, so two strokes with the same points still differ, and tests can tell
// by id which one was found.
Stroke strokeOf(Tool tool, std::vector<StrokePoint> points, double lineWidth = 3)
{
    return Stroke(QUuid::createUuid(), std::move(points), defaultAnnotationColor, lineWidth, tool);
}

Stroke lineShape(std::vector<StrokePoint> points)
{
    Stroke stroke = strokeOf(Tool::shape, std::move(points));
    stroke.shapeKind = Stroke::ShapeKind::line;
    return stroke;
}

// The default tolerance leaves room for expected values written with four decimals; exact formulas
// pass a tighter one.
void expectNear(const QPointF &actual, const QPointF &expected, double tolerance = 1e-4)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

} // namespace

TEST(AnnotationGeometry, BoundsFollowTheTool)
{
    // The three points tell the two rules apart. Their full extent is 0.1..0.5 by 0.2..0.6, while
    // the first and last alone span 0.3..0.5 by 0.2..0.4. The number badge uses just the first
    // point, (0.5, 0.2), as the centre of a box 0.08 wide and high, which gives 0.46 and 0.16 as
    // its corner.
    const std::vector<StrokePoint> zigzag { { 0.5, 0.2, 1 }, { 0.1, 0.6, 1 }, { 0.3, 0.4, 1 } };
    struct Row {
        Tool tool;
        QRectF expected;
    };
    const Row rows[] = {
        { Tool::pen, QRectF(0.1, 0.2, 0.4, 0.4) },
        { Tool::highlighter, QRectF(0.1, 0.2, 0.4, 0.4) },
        { Tool::select, QRectF(0.1, 0.2, 0.4, 0.4) },
        { Tool::objectRedact, QRectF(0.1, 0.2, 0.4, 0.4) },
        // First to last point only.
        { Tool::arrow, QRectF(0.3, 0.2, 0.2, 0.2) },
        { Tool::shape, QRectF(0.3, 0.2, 0.2, 0.2) },
        { Tool::redact, QRectF(0.3, 0.2, 0.2, 0.2) },
        { Tool::crop, QRectF(0.3, 0.2, 0.2, 0.2) },
        { Tool::number, QRectF(0.46, 0.16, 0.08, 0.08) },
    };
    for (const Row &row : rows) {
        const QRectF box = Geometry::bounds(strokeOf(row.tool, zigzag), canvas);
        SCOPED_TRACE(toString(row.tool).toStdString());
        EXPECT_NEAR(box.x(), row.expected.x(), 1e-12);
        EXPECT_NEAR(box.y(), row.expected.y(), 1e-12);
        EXPECT_NEAR(box.width(), row.expected.width(), 1e-12);
        EXPECT_NEAR(box.height(), row.expected.height(), 1e-12);
    }
    // A stroke without points has no first point to place a box at, so the result is a null
    // rectangle for these tools too.
    for (Tool tool : { Tool::pen, Tool::arrow, Tool::text, Tool::number })
        EXPECT_EQ(Geometry::bounds(strokeOf(tool, {}), canvas), QRectF()) << toString(tool).toStdString();
}

TEST(AnnotationGeometry, NumberBadgeFollowsTheCanvasAspect)
{
    // The badge takes 0.08 of each axis separately: 0.08 × 2000 = 160 points wide, but 0.08 × 1000
    // = 80 points high.
    const QRectF box = Geometry::bounds(strokeOf(Tool::number, { { 0.5, 0.5, 1 } }), QSizeF(2000, 1000));
    EXPECT_NEAR(box.width() * 2000, 160, 1e-9);
    EXPECT_NEAR(box.height() * 1000, 80, 1e-9);
}

TEST(AnnotationGeometry, TextBoundsComeFromItsMeasuredSize)
{
    // Width 5 on a canvas 1000 wide gives a font size of 5 × 4 = 20, the size measured below.
    Stroke text = strokeOf(Tool::text, { { 0.2, 0.3, 1 } }, 5);
    text.text = QString();
    EXPECT_EQ(Geometry::bounds(text, canvas), QRectF(0.2, 0.3, 0, 0));
    text.text = QStringLiteral("Hello");
    // A canvas of zero width cannot turn a measured size into a fraction, so the box shrinks to
    // the text's position instead of dividing by zero.
    EXPECT_EQ(Geometry::bounds(text, QSizeF(0, 500)), QRectF(0.2, 0.3, 0, 0));

    const QSizeF measured = Geometry::measureText(QStringLiteral("Hello"), 20);
    const QRectF box = Geometry::bounds(text, canvas);
    EXPECT_EQ(box.topLeft(), QPointF(0.2, 0.3));
    EXPECT_DOUBLE_EQ(box.width(), measured.width() / 1000);
    EXPECT_DOUBLE_EQ(box.height(), measured.height() / 1000);
    // Fonts differ between machines, so the measured size is held only to loose limits around a
    // font size of 20.
    EXPECT_GT(measured.width(), 20);
    EXPECT_GT(measured.height(), 15);
    EXPECT_LT(measured.height(), 40);
}

TEST(AnnotationGeometry, MeasuringHugeTextStaysBounded)
{
    // Measuring must stop at maximumTextLength characters, so a million letters come out no wider
    // than a text of just that length.
    const QString huge(1'000'000, u'W');
    const QSizeF measured = Geometry::measureText(huge, 10);
    EXPECT_LE(
        measured.width(), Geometry::measureText(QString(Geometry::maximumTextLength, u'W'), 10).width());
    // An infinite line width would lead to an infinite font size and box; the size has to be
    // limited before the text is measured.
    Stroke text = strokeOf(Tool::text, { { 0, 0, 1 } }, std::numeric_limits<double>::infinity());
    text.text = QStringLiteral("x");
    const QRectF box = Geometry::bounds(text, canvas);
    EXPECT_TRUE(std::isfinite(box.width()) && std::isfinite(box.height()));
}

TEST(AnnotationGeometry, SinglePointPenIsHitInsideTheToleranceOnly)
{
    const Stroke dot = strokeOf(Tool::pen, { { 0.5, 0.5, 1 } });
    EXPECT_TRUE(Geometry::hitTest(dot, QPointF(0.52, 0.5), 0.025, canvas));
    // The distance and the tolerance are both exactly 0.25, so this pins the comparison as
    // strictly less than.
    EXPECT_FALSE(Geometry::hitTest(dot, QPointF(0.5, 0.75), 0.25, canvas)); // exactly at the tolerance
    EXPECT_FALSE(Geometry::hitTest(strokeOf(Tool::pen, {}), QPointF(0, 0), 1, canvas));
}

TEST(AnnotationGeometry, ArrowIsHitInItsBoxLineShapeOnlyNearItsSegment)
{
    // The far point is inside the box 0.1..0.5 but about 0.23 from the diagonal, well over the
    // tolerance of 0.03. That separates a hit by box from a hit by distance; (0.3, 0.31) is only
    // about 0.007 from the line.
    const std::vector<StrokePoint> diagonal { { 0.1, 0.1, 1 }, { 0.5, 0.5, 1 } };
    const QPointF farFromTheLine(0.45, 0.12);
    EXPECT_TRUE(Geometry::hitTest(strokeOf(Tool::arrow, diagonal), farFromTheLine, 0.03, canvas));
    EXPECT_FALSE(Geometry::hitTest(lineShape(diagonal), farFromTheLine, 0.03, canvas));
    EXPECT_TRUE(Geometry::hitTest(lineShape(diagonal), QPointF(0.3, 0.31), 0.03, canvas));
    // Grown box: the minimum edge is inside, the maximum edge outside (binary fractions: exact).
    const Stroke arrow = strokeOf(Tool::arrow, { { 0.125, 0.125, 1 }, { 0.5, 0.5, 1 } });
    // The box grows by the tolerance on each side: 0.125 - 0.03125 = 0.09375 still hits, 0.5 +
    // 0.03125 = 0.53125 no longer does.
    EXPECT_TRUE(Geometry::hitTest(arrow, QPointF(0.09375, 0.25), 0.03125, canvas));
    EXPECT_FALSE(Geometry::hitTest(arrow, QPointF(0.53125, 0.25), 0.03125, canvas));
    EXPECT_FALSE(Geometry::hitTest(arrow, QPointF(0.25, 0.53125), 0.03125, canvas));
}

TEST(AnnotationGeometry, EditorOnlyStrokesAreNeverHitNorTopmost)
{
    const std::vector<StrokePoint> box { { 0.1, 0.1, 1 }, { 0.9, 0.9, 1 } };
    const Stroke below = strokeOf(Tool::shape, box);
    const std::vector<Stroke> strokes { below, strokeOf(Tool::crop, box), strokeOf(Tool::select, box),
        strokeOf(Tool::objectRedact, box) };
    // Index 0 is the ordinary shape, which can be hit; the loop covers the three editor strokes
    // above it. The search must then look through them and return that shape.
    for (size_t i = 1; i < strokes.size(); ++i)
        EXPECT_FALSE(Geometry::hitTest(strokes[i], QPointF(0.5, 0.5), 0.03, canvas));
    EXPECT_EQ(Geometry::topmostStrokeID(QPointF(0.5, 0.5), strokes, 0.03, canvas), below.id());
}

TEST(AnnotationGeometry, TopmostIsTheLaterOfOverlappingStrokes)
{
    // The boxes overlap from 0.4 to 0.6, so the tap at 0.5 is in both and the later stroke, drawn
    // on top, wins. A point outside both gives no id rather than the nearest stroke.
    const Stroke first = strokeOf(Tool::shape, { { 0.1, 0.1, 1 }, { 0.6, 0.6, 1 } });
    const Stroke second = strokeOf(Tool::redact, { { 0.4, 0.4, 1 }, { 0.9, 0.9, 1 } });
    EXPECT_EQ(Geometry::topmostStrokeID(QPointF(0.5, 0.5), { first, second }, 0.025, canvas), second.id());
    EXPECT_EQ(Geometry::topmostStrokeID(QPointF(0.2, 0.2), { first, second }, 0.025, canvas), first.id());
    EXPECT_EQ(Geometry::topmostStrokeID(QPointF(0.99, 0.05), { first, second }, 0.025, canvas), std::nullopt);
}

TEST(AnnotationGeometry, HugePenStrokeIsHitLikeItsLine)
{
    // A million points from sync: the hit test thins the line but still finds it.
    std::vector<StrokePoint> points;
    // The wave stays within 0.49..0.51, so a point at y 0.505 is at most 0.015 away from it
    // vertically, inside the tolerance, while y 0.6 is at least 0.09 away. Thinning may drop
    // points between, but not the end near x 0.9.
    for (int i = 0; i < 1'000'000; ++i)
        points.push_back({ 0.1 + 0.8 * i / 1e6, 0.5 + 0.01 * std::sin(i * 0.001), 1 });
    const Stroke pen = strokeOf(Tool::pen, std::move(points));
    EXPECT_TRUE(Geometry::hitTest(pen, QPointF(0.5, 0.505), 0.025, canvas));
    EXPECT_FALSE(Geometry::hitTest(pen, QPointF(0.5, 0.6), 0.025, canvas));
    EXPECT_TRUE(Geometry::hitTest(pen, QPointF(0.9, 0.5), 0.025, canvas)); // the last point
}

TEST(AnnotationGeometry, DecimationKeepsEndsAndBoundsTheCount)
{
    std::vector<QPointF> points;
    for (int i = 0; i < 100'000; ++i)
        points.emplace_back(i * 0.01, 0); // a hundredth of a unit apart
    // Each limit is tested with the other switched off. Here the count is unlimited and the
    // spacing is 1, so about one point in a hundred stays: 100,000 becomes about 1000. The margin
    // of 2 allows for rounding and for the end point, which is kept in any case.
    const std::vector<QPointF> spaced = Geometry::decimated(points, 1, std::numeric_limits<size_t>::max());
    EXPECT_EQ(spaced.front(), points.front());
    EXPECT_EQ(spaced.back(), points.back());
    EXPECT_NEAR(static_cast<double>(spaced.size()), 1000, 2);

    // With no spacing the cap alone decides, and both ends have to fit within the 500 points.
    const std::vector<QPointF> capped = Geometry::decimated(points, 0, 500);
    EXPECT_EQ(capped.size(), 500u);
    EXPECT_EQ(capped.front(), points.front());
    EXPECT_EQ(capped.back(), points.back());

    // A hundred points spanning 0.99 would shrink under either limit, but a line this short comes
    // back unchanged.
    const std::vector<QPointF> few(points.begin(), points.begin() + 100);
    EXPECT_EQ(Geometry::decimated(few, 10, 5), few); // short lines are drawn exactly
}

TEST(AnnotationGeometry, HandlesAreTheBoundsCornersInOrder)
{
    const auto handles
        = Geometry::handlePoints(strokeOf(Tool::arrow, { { 0.6, 0.2, 0.3 }, { 0.2, 0.5, 0.3 } }), canvas);
    // The order is top-left, top-right, bottom-left, bottom-right, whichever way the arrow was
    // drawn. Handles carry pressure 1, not the stroke's 0.3.
    const StrokePoint expected[] = { { 0.2, 0.2, 1 }, { 0.6, 0.2, 1 }, { 0.2, 0.5, 1 }, { 0.6, 0.5, 1 } };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(handles[i], expected[i]) << i;
}

TEST(AnnotationGeometry, ResizeAnchorIsTheCornerOppositeTheFirstCornerInReach)
{
    // Binary fractions of a 1024-point canvas, so "exactly 14 points away" is exact.
    const QSizeF square(1024, 1024);
    // The corners lie at x 256 and 512. A point at x 526 is 14 from the top-right corner, so it
    // grabs it and the bottom-left corner becomes the anchor; at 527 the distance is 15 and
    // nothing is grabbed. The radius is in canvas points, not in fractions of the image.
    const Stroke box = strokeOf(Tool::shape, { { 0.25, 0.25, 1 }, { 0.5, 0.75, 1 } });
    struct Row {
        QPointF point;
        std::optional<StrokePoint> anchor;
    };
    const Row rows[] = {
        { QPointF(0.25, 0.25), StrokePoint { 0.5, 0.75, 1 } },
        { QPointF(526 / 1024.0, 0.25), StrokePoint { 0.25, 0.75, 1 } }, // exactly at the radius
        { QPointF(0.25, 0.75), StrokePoint { 0.5, 0.25, 1 } },
        { QPointF(0.5, 0.75), StrokePoint { 0.25, 0.25, 1 } },
        { QPointF(527 / 1024.0, 0.25), std::nullopt },
        { QPointF(0.375, 0.5), std::nullopt },
    };
    for (const Row &row : rows) {
        const auto anchor = Geometry::resizeAnchor(box, row.point, square, 14);
        ASSERT_EQ(anchor.has_value(), row.anchor.has_value()) << row.point.x();
        if (anchor) {
            EXPECT_NEAR(anchor->x, row.anchor->x, 1e-12);
            EXPECT_NEAR(anchor->y, row.anchor->y, 1e-12);
            EXPECT_EQ(anchor->pressure, 1);
        }
    }
    // A tiny stroke: every corner is in reach, top-left wins.
    const Stroke tiny = strokeOf(Tool::shape, { { 0.5, 0.5, 1 }, { 0.505, 0.505, 1 } });
    // Each corner is about 3.5 points away, so the order of the corners decides rather than the
    // distance: top-left is grabbed and bottom-right is the anchor.
    const auto anchor = Geometry::resizeAnchor(tiny, QPointF(0.5025, 0.5025), canvas, 14);
    ASSERT_TRUE(anchor);
    EXPECT_NEAR(anchor->x, 0.505, 1e-12);
    EXPECT_NEAR(anchor->y, 0.505, 1e-12);
}

TEST(AnnotationGeometry, ResizeMapsIntoTheNewRectangleWithoutMirroring)
{
    Stroke arrow = strokeOf(Tool::arrow, { { 0.2, 0.2, 0.7 }, { 0.4, 0.4, 0.9 } });
    arrow.color = CodableColor { 0.1f, 0.2f, 0.3f, 1 };
    // Dragging the bottom-right corner past the top-left anchor.
    const Stroke moved = Geometry::resized(arrow, { 0.2, 0.2, 1 }, QPointF(0.1, 0.0), canvas);
    // The new rectangle is 0.1..0.2 by 0..0.2. The first point was at the top-left of the old box
    // and goes to the top-left of the new one, so the arrow still points down and right although
    // the drag crossed the anchor.
    ASSERT_EQ(moved.points.size(), 2u);
    EXPECT_NEAR(moved.points[0].x, 0.1, 1e-12);
    EXPECT_NEAR(moved.points[0].y, 0.0, 1e-12);
    EXPECT_NEAR(moved.points[1].x, 0.2, 1e-12);
    EXPECT_NEAR(moved.points[1].y, 0.2, 1e-12);
    EXPECT_EQ(moved.points[0].pressure, 0.7);
    EXPECT_EQ(moved.id(), arrow.id());
    EXPECT_EQ(moved.color, arrow.color);

    // Points beyond the image are clamped.
    const Stroke grown = Geometry::resized(arrow, { 0.2, 0.2, 1 }, QPointF(1.4, 1.2), canvas);
    // The second point would land at (1.4, 1.2); each coordinate is limited to 1 separately.
    EXPECT_EQ(grown.points[1].x, 1);
    EXPECT_EQ(grown.points[1].y, 1);

    // Too small a target, or a flat source: unchanged.
    EXPECT_EQ(Geometry::resized(arrow, { 0.2, 0.2, 1 }, QPointF(0.204, 0.5), canvas), arrow);
    // The target before was only 0.004 wide. Here the source has no height, so there is no
    // vertical scale to compute, and the stroke must come back as it was rather than with a
    // division by zero.
    const Stroke flat = lineShape({ { 0.1, 0.3, 1 }, { 0.8, 0.3, 1 } });
    EXPECT_EQ(Geometry::resized(flat, { 0.1, 0.3, 1 }, QPointF(0.5, 0.9), canvas), flat);
}

TEST(AnnotationGeometry, ResizingAStrokeOfAnUnknownToolKeepsItFlagged)
{
    // A newer version's redaction must stay one after a resize, not turn into a visible pen.
    JsonValue json = minimalStrokeJson("smartRedact");
    const Stroke unknown = *Stroke::fromJson(json);
    const Stroke resized = Geometry::resized(unknown, { 0.1, 0.2, 1 }, QPointF(0.9, 0.9), canvas);
    // A refused resize returns the stroke unchanged, flag included, so the points must first be
    // shown to have moved for the flag check to mean anything.
    EXPECT_NE(resized.points, unknown.points);
    EXPECT_TRUE(resized.decodedUnknownTool());
}

TEST(AnnotationGeometry, WidthsAndTextSizesFollowTheReferenceWidth)
{
    Stroke pen = strokeOf(Tool::pen, {}, 4);
    Stroke highlighter = strokeOf(Tool::highlighter, {}, 4);
    // Stored widths are relative to a reference width of 1000: 4 × 500 / 1000 = 2 for the pen, and
    // three times that for the highlighter. Text takes four times the scaled width with a minimum
    // of 8, so at reference width 100 a width of 20 just meets the minimum and 25 gives 10.
    EXPECT_DOUBLE_EQ(Geometry::displayLineWidth(pen, 500), 2);
    EXPECT_DOUBLE_EQ(Geometry::displayLineWidth(highlighter, 500), 6);
    for (double width : { 0.0, 1.0, 10.0, 20.0 })
        EXPECT_DOUBLE_EQ(Geometry::textFontSize(strokeOf(Tool::text, {}, width), 100), 8) << width;
    EXPECT_DOUBLE_EQ(Geometry::textFontSize(strokeOf(Tool::text, {}, 25), 100), 10);
}

TEST(AnnotationGeometry, DrawingSizesStayBoundedForAnyStoredWidth)
{
    const QSizeF surface(800, 600);
    // A NaN result would fail each of these comparisons, so the checks also require that a NaN
    // width is replaced by a usable number.
    for (double width :
        { std::numeric_limits<double>::quiet_NaN(), -5.0, 1e300, std::numeric_limits<double>::infinity() }) {
        Stroke stroke = strokeOf(Tool::highlighter, {}, width);
        EXPECT_LE(Geometry::drawingWidth(stroke, surface), 3 * 4 * 800.0) << width;
        EXPECT_GE(Geometry::drawingWidth(stroke, surface), 0) << width;
        EXPECT_LE(Geometry::drawingTextSize(stroke, surface), 4 * 800.0) << width;
        EXPECT_GE(Geometry::drawingTextSize(stroke, surface), 8) << width;
    }
}

TEST(AnnotationGeometry, HighlighterColourIsCappedOthersKeepTheirAlpha)
{
    struct Row {
        Tool tool;
        float alpha;
        double expected;
    };
    // The highlighter's alpha is cut to 0.35 but not raised to it, so 0.2 stays. A NaN alpha
    // becomes fully transparent.
    const Row rows[] = { { Tool::highlighter, 0.2f, 0.2 }, { Tool::highlighter, 1.0f, 0.35 },
        { Tool::pen, 1.0f, 1.0 }, { Tool::pen, std::numeric_limits<float>::quiet_NaN(), 0 } };
    for (const Row &row : rows) {
        Stroke stroke = strokeOf(row.tool, {});
        stroke.color = CodableColor { 1, 0, 0, row.alpha };
        EXPECT_NEAR(Geometry::displayColor(stroke).alphaF(), row.expected, 1e-4); // 16-bit channels
    }
}

TEST(AnnotationGeometry, SmoothingIsClampedCatmullRom)
{
    EXPECT_TRUE(Geometry::smoothedSegments({ QPointF(1, 1) }).empty());
    // With two points the control points sit on the ends, which makes the curve a straight line.
    const auto straight = Geometry::smoothedSegments({ QPointF(0, 0), QPointF(6, 3) });
    ASSERT_EQ(straight.size(), 1u);
    EXPECT_EQ(straight[0], (Geometry::CubicSegment { QPointF(0, 0), QPointF(6, 3), QPointF(6, 3) }));

    const QPointF p0(0, 0), p1(6, 0), p2(6, 12);
    // An end point stands in for its missing neighbour. Here the controls around p1 are (5, -2)
    // and (7, 2), opposite each other about p1, so the two segments join without a kink.
    const auto curve = Geometry::smoothedSegments({ p0, p1, p2 });
    ASSERT_EQ(curve.size(), 2u);
    expectNear(curve[0].control1, p0 + (p1 - p0) / 6);
    expectNear(curve[0].control2, p1 - (p2 - p0) / 6);
    expectNear(curve[1].control1, p1 + (p2 - p0) / 6);
    expectNear(curve[1].control2, p2 - (p2 - p1) / 6);
    EXPECT_EQ(curve[1].end, p2);
}

TEST(AnnotationGeometry, ArrowHeadBarbsSitAtASeventhOfPiFromTheShaft)
{
    // A shaft this short has no usable direction, so there is no head.
    EXPECT_FALSE(Geometry::arrowHead(QPointF(5, 5), QPointF(5, 5.00005), 10));
    // The tip is the first argument. With length 10 the barbs end near (90.99, 4.34) and (90.99,
    // -4.34), the one with positive y first.
    const auto head = Geometry::arrowHead(QPointF(100, 0), QPointF(0, 0), 10);
    ASSERT_TRUE(head);
    const double angle = std::numbers::pi / 7;
    expectNear(head->first, QPointF(100 - 10 * std::cos(angle), 10 * std::sin(angle)), 1e-9);
    expectNear(head->second, QPointF(100 - 10 * std::cos(angle), -10 * std::sin(angle)), 1e-9);
}

TEST(AnnotationGeometry, DistanceToASegment)
{
    EXPECT_DOUBLE_EQ(Geometry::distance(QPointF(5, 3), QPointF(0, 0), QPointF(10, 0)), 3);
    // Past the end of the segment the distance is measured to the end point: 3 across and 4 up
    // from (10, 0) gives 5. A segment of zero length is treated as a point in the same way.
    EXPECT_DOUBLE_EQ(Geometry::distance(QPointF(13, 4), QPointF(0, 0), QPointF(10, 0)), 5);
    EXPECT_DOUBLE_EQ(Geometry::distance(QPointF(3, 4), QPointF(0, 0), QPointF(0, 0)), 5);
}

TEST(AnnotationGeometry, SnapKeepsLengthAndTurnsToTheNearest45Degrees)
{
    const auto at = [](double degrees) {
        const double r = degrees * std::numbers::pi / 180;
        return QPointF(std::cos(r), std::sin(r));
    };
    const QPointF anchor(0.25, 0.5);
    struct Row {
        QPointF delta;
        QPointF offset;
    };
    // The first delta has length √1.09 ≈ 1.0440 at about 17 degrees, so it turns to 0 and keeps
    // that length. The rows at 22 and 23 degrees lie on either side of the 22.5 degree turning
    // point. A zero delta has no direction and stays at the anchor.
    const Row rows[] = {
        { QPointF(1, 0.3), QPointF(1.0440, 0) },
        { QPointF(1, 1), QPointF(1, 1) },
        { at(23), at(45) },
        { at(22), at(0) },
        { at(-23), at(-45) },
        { QPointF(0, 0), QPointF(0, 0) },
    };
    // The function returns a position, anchor included, and does not limit it to the image: the
    // first row ends at x 1.294.
    for (const Row &row : rows)
        expectNear(Geometry::snapToAngleStep(anchor, row.delta), anchor + row.offset);
}

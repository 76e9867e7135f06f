// On-screen drawing of annotation layers, checked pixel by pixel on an image device: redactions
// never show less on screen than in the export, and a stroke of an unknown tool hides everything.

#include "Drawing/AnnotationDraw.h"
#include "Drawing/StrokeRenderer.h"

#include "RenderTestSupport.h"
#include "StrokeTestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <limits>

using namespace tessaly;
using namespace tessaly::test;

namespace {

using Tool = Stroke::Tool;

// Pixel checks follow from this size: the default redaction, 0.2 to 0.6 by 0.2 to 0.8, covers x 40
// to 120 and y 20 to 80, with (80, 50) at its centre.
const QSize viewSize(200, 100);

Stroke strokeOf(Tool tool, std::vector<StrokePoint> points, double lineWidth = 3)
{
    return Stroke(QUuid::createUuid(), std::move(points), CodableColor { 1, 0, 0, 1 }, lineWidth, tool);
}

Stroke redaction(
    Stroke::RedactStyle style, StrokePoint from = { 0.2, 0.2, 1 }, StrokePoint to = { 0.6, 0.8, 1 })
{
    Stroke stroke = strokeOf(Tool::redact, { from, to });
    stroke.redactStyle = style;
    return stroke;
}

// Builds a patch that matches the stroke in place, style and mask, so a test can make it stale by
// changing one of them. The image has the default box's size in pixels, 80 by 60, and its green
// tells a painted patch from both blackout and background.
RedactPatch patchFor(const Stroke &stroke, const QColor &fill = Qt::green)
{
    QImage image(80, 60, renderFormat);
    image.fill(fill);
    const QRectF rect = QRectF(QPointF(stroke.points.front().x, stroke.points.front().y),
        QPointF(stroke.points.back().x, stroke.points.back().y))
                            .normalized();
    return RedactPatch { image, rect, stroke.redactStyle.value_or(Stroke::RedactStyle::blur),
        stroke.redactMask };
}

// Paints the layer onto a plain background. Ending the painter before the return makes sure that
// nothing is still drawing on the image when the caller reads it.
QImage drawn(const AnnotationDraw::Layer &layer, const QColor &background = Qt::white)
{
    QImage image(viewSize, renderFormat);
    image.fill(background);
    QPainter painter(&image);
    AnnotationDraw::drawAnnotations(painter, QSizeF(viewSize), layer);
    painter.end();
    return image;
}

// Asks for full opacity as well: a transparent pixel also has zero colour channels but hides
// nothing.
bool isBlack(const QImage &image, int x, int y)
{
    const QColor c = colorAt(image, x, y);
    return c.red() == 0 && c.green() == 0 && c.blue() == 0 && c.alpha() == 255;
}

bool allBlack(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!isBlack(image, x, y))
                return false;
        }
    }
    return true;
}

// A red pen line across the view, through the middle of the default redaction box.
Stroke lineAcross()
{
    // Runs from x = 10 to 190 at y = 50. At x = 15 the ink lies left of the default redaction, at
    // x = 80 in the middle of it.
    return strokeOf(Tool::pen, { { 0.05, 0.5, 1 }, { 0.95, 0.5, 1 } }, 40);
}

} // namespace

TEST(AnnotationDraw, AStrokeOfAnUnknownToolBlacksOutTheWholeLayer)
{
    const Stroke unknown = *Stroke::fromJson(minimalStrokeJson("smartRedact"));
    const Stroke visible = lineAcross();
    const std::vector<Stroke> strokes { visible, unknown };
    // The visible stroke is selected too, so this also fails if selection chrome is drawn on top
    // of the blackout.
    EXPECT_TRUE(allBlack(drawn({ .strokes = strokes, .selectedStrokeID = visible.id() })));

    const std::vector<Stroke> plain { visible };
    // An unknown tool on the stroke still being drawn has the same effect as one in the finished
    // list.
    EXPECT_TRUE(allBlack(drawn({ .strokes = plain, .current = &unknown })));
    // The counter-check: the same pen line without the unknown stroke leaves the view readable.
    EXPECT_FALSE(allBlack(drawn({ .strokes = plain })));
}

TEST(AnnotationDraw, ARedactionThatCannotBePlacedBlacksOutTheLayer)
{
    // One coordinate that is not a number is enough to leave the box without a known place, so
    // there is no smaller area that could be blacked out instead.
    const Stroke lost = redaction(
        Stroke::RedactStyle::solid, { std::numeric_limits<double>::quiet_NaN(), 0.2, 1 }, { 0.5, 0.5, 1 });
    const std::vector<Stroke> strokes { lineAcross(), lost };
    EXPECT_TRUE(allBlack(drawn({ .strokes = strokes })));
    // The export yields no image at all for these strokes, where the screen shows black.
    EXPECT_FALSE(StrokeRenderer::renderImage(filledImage(200, 100, Qt::white), strokes));
}

TEST(AnnotationDraw, RedactionsStayAboveLaterInkOnScreenAsInTheExport)
{
    for (const auto style : { Stroke::RedactStyle::solid, Stroke::RedactStyle::blur }) {
        // The line comes after the redaction in the list, so painting in plain list order would
        // put the ink on top.
        const std::vector<Stroke> strokes { redaction(style), lineAcross() };
        const QImage screen = drawn({ .strokes = strokes });
        EXPECT_TRUE(isBlack(screen, 80, 50)) << "ink drawn over the redaction on screen";
        EXPECT_EQ(colorAt(screen, 15, 50), QColor(Qt::red));
    }
    // The export hides the ink under a solid redaction: the box is black where the line crossed it.
    const std::vector<Stroke> strokes { redaction(Stroke::RedactStyle::solid), lineAcross() };
    const QImage exported = *StrokeRenderer::renderImage(filledImage(200, 100, Qt::white), strokes);
    EXPECT_TRUE(isBlack(exported, 80, 50));
    EXPECT_EQ(colorAt(exported, 15, 50), QColor(Qt::red));
    // The stroke being drawn goes under the redactions too, and a redaction being drawn on top.
    const std::vector<Stroke> below { redaction(Stroke::RedactStyle::solid) };
    const Stroke pen = lineAcross();
    EXPECT_TRUE(isBlack(drawn({ .strokes = below, .current = &pen }), 80, 50));
}

TEST(AnnotationDraw, CanvasOutlinesAFreshPatchAndBlacksAStaleOne)
{
    const Stroke blur = redaction(Stroke::RedactStyle::blur);
    const std::vector<Stroke> strokes { blur };
    struct Row {
        const char *name;
        RedactPatch patch;
        bool black;
    };
    RedactPatch moved = patchFor(blur);
    // A shift of 0.01 is two pixels here, and the patch no longer counts as fresh: it would leave
    // a strip of the new place uncovered.
    moved.normalizedRect.translate(0.01, 0);
    RedactPatch otherStyle = patchFor(blur);
    otherStyle.style = Stroke::RedactStyle::pixelate;
    RedactPatch masked = patchFor(blur);
    // The stroke itself has no mask, so a patch made for a masked one does not belong to it.
    masked.mask = Stroke::RedactMask { 1, 1, { 0, 1 } };
    const Row rows[] = {
        { "fresh", patchFor(blur), false },
        { "moved", moved, true },
        { "other style", otherStyle, true },
        { "other mask", masked, true },
    };
    for (const Row &row : rows) {
        const AnnotationDraw::Patches patches { { blur.id(), row.patch } };
        const QImage canvas = drawn({ .strokes = strokes, .patches = &patches });
        // With a fresh patch the canvas draws just an outline, and the middle of the box keeps the
        // white background. Each of the other rows differs in one property and turns it black.
        EXPECT_EQ(isBlack(canvas, 80, 50), row.black) << row.name;
        if (!row.black) {
            EXPECT_EQ(colorAt(canvas, 80, 50), QColor(Qt::white)) << "the canvas never paints a patch itself";
        }
    }
}

TEST(AnnotationDraw, CanvasOutlinesTheCurrentRedactionWhileAMatchingPreviewShows)
{
    const std::vector<Stroke> none;
    const Stroke pixelate = redaction(Stroke::RedactStyle::pixelate);
    // The image is null on purpose: the matching style alone decides whether the canvas draws an
    // outline or black.
    const RedactPreview matching { QImage(), Stroke::RedactStyle::pixelate };
    const RedactPreview other { QImage(), Stroke::RedactStyle::blur };
    EXPECT_FALSE(
        isBlack(drawn({ .strokes = none, .current = &pixelate, .redactPreview = &matching }), 80, 50));
    EXPECT_TRUE(isBlack(drawn({ .strokes = none, .current = &pixelate, .redactPreview = &other }), 80, 50));
    // A finished stroke is not covered by the preview.
    const std::vector<Stroke> finished { pixelate };
    EXPECT_TRUE(isBlack(drawn({ .strokes = finished, .redactPreview = &matching }), 80, 50));
}

TEST(AnnotationDraw, StrokesViewPaintsAFreshPatchAndBlacksEverythingElse)
{
    const Stroke blur = redaction(Stroke::RedactStyle::blur);
    // Covers x 140 to 180, so (160, 50) lies in its middle and (130, 50) in the gap between the
    // two boxes.
    const Stroke solid = redaction(Stroke::RedactStyle::solid, { 0.7, 0.1, 1 }, { 0.9, 0.9, 1 });
    const std::vector<Stroke> strokes { blur, solid };
    // The solid redaction gets a green patch as well, to show that it is ignored for this style.
    const AnnotationDraw::Patches fresh { { blur.id(), patchFor(blur) }, { solid.id(), patchFor(solid) } };
    const QImage view = drawn({ .strokes = strokes, .patches = &fresh, .inlinePatches = true });
    EXPECT_EQ(colorAt(view, 80, 50), QColor(Qt::green));
    EXPECT_TRUE(isBlack(view, 160, 50)) << "a solid redaction is black whatever patch exists";
    EXPECT_EQ(colorAt(view, 130, 50), QColor(Qt::white));

    RedactPatch stale = patchFor(blur);
    // Shrinks the patch from 0.4 to 0.3 while its left edge stays, so its place no longer equals
    // the stroke's.
    stale.normalizedRect.setWidth(0.3);
    const AnnotationDraw::Patches old { { blur.id(), stale } };
    EXPECT_TRUE(isBlack(drawn({ .strokes = strokes, .patches = &old, .inlinePatches = true }), 80, 50));
    // No patch table at all is treated like a stale patch: black, not a gap.
    EXPECT_TRUE(isBlack(drawn({ .strokes = strokes, .inlinePatches = true }), 80, 50));
}

TEST(AnnotationDraw, AMaskedRedactionBlacksOnlyItsMaskedCellsWholePixels)
{
    // Left cell clear, right cell masked; the box edges fall inside pixels.
    Stroke masked = redaction(Stroke::RedactStyle::solid, { 0.2025, 0.2025, 1 }, { 0.6025, 0.8025, 1 });
    masked.redactMask = Stroke::RedactMask { 2, 1, { 1, 1 } };
    // The box runs from x = 40.5 to 120.5, so its two cells meet at 80.5: x = 50 lies in the left
    // one, x = 100 in the right one.
    const std::vector<Stroke> strokes { masked };
    const QImage view = drawn({ .strokes = strokes });
    EXPECT_EQ(colorAt(view, 50, 50), QColor(Qt::white));
    EXPECT_TRUE(isBlack(view, 100, 50));
    // The box ends at x = 120.5 and y = 80.25: the partly covered pixels are black too.
    EXPECT_TRUE(isBlack(view, 120, 80));
    // Pixel 120 is partly covered and black, 121 is the first one wholly outside. Rounding outward
    // must not go further than that.
    EXPECT_EQ(colorAt(view, 121, 50), QColor(Qt::white));
}

TEST(AnnotationDraw, ARedactionWithOnePointDrawsNothing)
{
    // A single point has no second corner and so no box. Unlike a corner that is not a number, it
    // does not black out the layer.
    const std::vector<Stroke> strokes { strokeOf(Tool::redact, { { 0.5, 0.5, 1 } }) };
    const QImage view = drawn({ .strokes = strokes });
    EXPECT_EQ(colorAt(view, 100, 50), QColor(Qt::white));
}

TEST(AnnotationDraw, HighlighterDotIsThreeTimesAsWideAndAtMost35PercentOpaque)
{
    Stroke dot = strokeOf(Tool::highlighter, { { 0.5, 0.5, 1 } }, 50); // 10 wide, drawn 30
    const std::vector<Stroke> strokes { dot };
    // On a transparent background the alpha read back is that of the ink itself.
    const QImage view = drawn({ .strokes = strokes }, Qt::transparent);
    EXPECT_NEAR(colorAt(view, 100, 50).alphaF(), 0.35, 0.01);
    // A dot 30 wide around x = 100 reaches from 85 to 115, so 113 is inked and 117 is not. At the
    // plain width of 10 it would end at 105.
    EXPECT_GT(colorAt(view, 113, 50).alpha(), 0);
    EXPECT_EQ(colorAt(view, 117, 50).alpha(), 0);
}

TEST(AnnotationDraw, SelectionChromeSurroundsTheLiveEditCopy)
{
    const Stroke box = strokeOf(Tool::shape, { { 0.25, 0.3, 1 }, { 0.5, 0.7, 1 } }, 1);
    // The copy keeps the id of `box`, which links the live edit to the selected stroke. It lies at
    // x 120 to 170, the stored stroke at 50 to 100.
    Stroke moved = box;
    moved.points = { { 0.6, 0.3, 1 }, { 0.85, 0.7, 1 } };
    const std::vector<Stroke> strokes { box };
    const QImage view = drawn({ .strokes = strokes, .selectedStrokeID = box.id(), .liveEditStroke = &moved });
    // Handles: white discs with a dark rim at the corners of the moved copy, nothing at the old one.
    EXPECT_EQ(colorAt(view, 120, 30), QColor(Qt::white));
    EXPECT_LT(colorAt(view, 125, 30).red(), 200);
    EXPECT_EQ(colorAt(view, 50 - 5, 30), QColor(Qt::white)); // old corner, outside any chrome
    // x = 115 is left of the moved copy's edge, so on the white background a green value below 255
    // can come from the chrome alone.
    EXPECT_LT(colorAt(view, 120 - 5, 50).green(), 255); // frame 5 points out
}

TEST(AnnotationDraw, CropOverlayIsTheSameWhicheverCornerComesFirst)
{
    const auto overlay = [](QPointF a, QPointF b) {
        QImage image(viewSize, renderFormat);
        image.fill(Qt::white);
        QPainter painter(&image);
        AnnotationDraw::drawCropOverlay(painter, a, b, QSizeF(viewSize));
        return image;
    };
    const QImage forward = overlay(QPointF(40, 20), QPointF(160, 80));
    // Compares whole images, so a frame, mark or dimmed area that depended on the order of the
    // corners would show up.
    EXPECT_EQ(forward, overlay(QPointF(160, 80), QPointF(40, 20)));
    EXPECT_EQ(colorAt(forward, 100, 50), QColor(Qt::white));
    // Outside the crop, white is dimmed to 52 percent, about 133 of 255.
    EXPECT_NEAR(colorAt(forward, 10, 50).red(), 255 * 0.52, 2);
    EXPECT_EQ(colorAt(forward, 43, 23), QColor(Qt::white)); // corner mark
}

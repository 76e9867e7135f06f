// Flattening: strokes land where their coordinates say, redactions destroy what they cover and
// nothing else, and the render refuses whenever a redaction cannot be guaranteed.

#include "Drawing/StrokeRenderer.h"

#include "Drawing/RedactionRenderer.h"
#include "RenderTestSupport.h"
#include "StrokeTestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

using Tool = Stroke::Tool;
using Style = Stroke::RedactStyle;

// Full red without green or blue, which is what isInk looks for.
const CodableColor red { 1, 0, 0, 1 };

// Converts to the format of the test images so that comparisons do not depend on the format the
// renderer returns. A refused render is reported here and gives a null image.
QImage rendered(const QImage &base, const std::vector<Stroke> &strokes)
{
    const std::optional<QImage> image = StrokeRenderer::renderImage(base, strokes);
    EXPECT_TRUE(image.has_value());
    return image ? image->convertToFormat(renderFormat) : QImage();
}

// A PNG may load in another pixel format than the test images use, hence the conversion before
// pixels are compared.
QImage decoded(const std::optional<QByteArray> &png)
{
    EXPECT_TRUE(png.has_value());
    return png ? QImage::fromData(*png, "PNG").convertToFormat(renderFormat) : QImage();
}

// The limits accept slightly softened ink but not a half-covered edge: red at half strength over
// white is about (255, 128, 128), which is neither ink nor white. So isInk and isWhite are not
// opposites, and tests keep their sample points away from edges.
bool isInk(const QImage &image, int x, int y)
{
    const QRgb pixel = image.pixel(x, y);
    return qRed(pixel) > 200 && qGreen(pixel) < 100 && qBlue(pixel) < 100;
}

bool isWhite(const QImage &image, int x, int y)
{
    return image.pixel(x, y) == qRgba(255, 255, 255, 255);
}

// The bounding box of the ink-coloured pixels.
QRect inkBounds(const QImage &image)
{
    // Starts as a null rectangle, which adds nothing when united with another. With no ink it
    // stays null, and isEmpty() tells the caller so.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isInk(image, x, y))
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

// Goes through fromJson because the mark for an unknown tool is set while decoding.
Stroke unknownToolStroke()
{
    Result<Stroke> stroke = Stroke::fromJson(minimalStrokeJson("laserPointer"));
    EXPECT_TRUE(stroke.ok());
    EXPECT_TRUE(stroke->decodedUnknownTool());
    return *stroke;
}

Stroke withPoints(Tool tool, std::vector<StrokePoint> points, double lineWidth = 4)
{
    return makeStroke(tool, std::move(points), lineWidth, red);
}

} // namespace

TEST(StrokeRendererTest, PointsMapToTopLeftPixelsWithYDown)
{
    // 0.25 * 400 = 100 and 0.75 * 200 = 150: y counts down from the top, with no flip.
    EXPECT_EQ(StrokeRenderer::canvasPoint({ 0.25, 0.75, 1 }, 400, 200), QPointF(100, 150));
    const Stroke stroke = withPoints(Tool::shape, { { 0.5, 0.8, 1 }, { 0.3, 0.5, 0 }, { 0.25, 0.2, 1 } });
    // The first and last points are the lower right and upper left corners, and the box is still
    // in normal order: x from 100 to 200 and y from 40 to 160.
    EXPECT_EQ(StrokeRenderer::pixelBox(stroke, 400, 200), QRectF(100, 40, 100, 120));

    // A dot near the top of the image is drawn near the top, not mirrored to the bottom.
    const QImage image
        = rendered(filledImage(200, 100, Qt::white), { withPoints(Tool::pen, { { 0.1, 0.2, 1 } }, 40) });
    // The dot is centred at (20, 20) with a diameter of 40 * 200 / 1000 = 8 pixels. Mirrored, it
    // would sit at (20, 80), which the next line rules out.
    EXPECT_TRUE(isInk(image, 20, 20));
    EXPECT_TRUE(isWhite(image, 20, 80));
}

TEST(StrokeRendererTest, NoStrokesReencodesTheBaseImage)
{
    const QImage base = noiseImage(64, 48);
    const QImage image = decoded(StrokeRenderer::renderPNG(base, {}));
    ASSERT_EQ(image.size(), base.size());
    // PNG is lossless, so a plain re-encoding must give back each pixel of the noise exactly.
    EXPECT_EQ(differingPixels(image, base, base.rect()), 0);
}

TEST(StrokeRendererTest, UnknownToolStrokeRefusesEveryEntryPoint)
{
    const QImage base = noiseImage(64, 48);
    // The unknown stroke comes after a harmless pen stroke: the render has to be refused as a
    // whole, not returned with what could be drawn. The unknown tool may have been meant to hide
    // something.
    const std::vector<Stroke> strokes { withPoints(Tool::pen, { { 0.5, 0.5, 1 } }), unknownToolStroke() };
    EXPECT_FALSE(StrokeRenderer::canRender(strokes, 64, 48));
    EXPECT_FALSE(StrokeRenderer::renderPNG(base, strokes));
    EXPECT_FALSE(StrokeRenderer::renderImage(base, strokes));
    EXPECT_FALSE(StrokeRenderer::renderCroppedPNG(base, strokes, { 0, 0, 1 }, { 1, 1, 1 }));
}

TEST(StrokeRendererTest, RedactionsThatCannotBeGuaranteedRefuseTheRender)
{
    const QImage base = noiseImage(64, 48);
    // Both point cases are derived from a box that would render, so the missing points are the one
    // reason for refusal.
    Stroke onePoint = redaction(0.1, 0.1, 0.5, 0.5);
    onePoint.points.pop_back();
    Stroke noPoints = onePoint;
    noPoints.points.clear();
    const Stroke cases[] = {
        onePoint,
        noPoints,
        redaction(1.2, 0.1, 1.5, 0.5), // wholly off the image
        redaction(-0.5, 0.1, 0, 0.5), // touches the edge only
        redaction(0.2, 0.2, 0.2, 0.6), // no area
        redaction(qQNaN(), 0.1, 0.5, 0.5),
        redaction(0.1, 0.1, 0.5, qInf()),
    };
    for (const Stroke &stroke : cases) {
        EXPECT_FALSE(StrokeRenderer::renderImage(base, { stroke }));
        EXPECT_FALSE(StrokeRenderer::renderPNG(base, { stroke }));
    }
    // A null base image is refused even when there are no strokes to draw.
    EXPECT_FALSE(StrokeRenderer::renderImage(QImage(), {}));
}

TEST(StrokeRendererTest, SolidRedactionBlacksOutTheBoxAndNothingElse)
{
    const QImage base = noiseImage(200, 100);
    const QImage image = rendered(base, { redaction(0.1, 0.2, 0.6, 0.7) });
    // 0.1 * 200 = 20 and 0.6 * 200 = 120 across, 0.2 * 100 = 20 and 0.7 * 100 = 70 down, hence 100
    // x 50. The right() and bottom() of a QRect are the last pixels inside it, 119 and 69, so the
    // loops run up to and including them.
    const QRect box(20, 20, 100, 50);
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            ASSERT_EQ(image.pixel(x, y), qRgba(0, 0, 0, 255));
    }
    EXPECT_EQ(differingPixelsOutside(image, base, box), 0);
}

TEST(StrokeRendererTest, RedactionHalfOffTheImageCoversItsOnImageHalf)
{
    const QImage base = noiseImage(200, 100);
    // Corners given bottom-right first: the box is the same.
    const QImage image = rendered(base, { redaction(1.2, 0.9, 0.8, 0.5) });
    // Across, 0.8 * 200 = 160 to 1.2 * 200 = 240 is cut at the image edge of 200, leaving 40
    // pixels. Down, it runs from 50 to 90, so (199, 89) is the last covered pixel.
    const QRect onImage(160, 50, 40, 40);
    EXPECT_EQ(image.pixel(160, 50), qRgba(0, 0, 0, 255));
    EXPECT_EQ(image.pixel(199, 89), qRgba(0, 0, 0, 255));
    EXPECT_EQ(differingPixelsOutside(image, base, onImage), 0);
}

TEST(StrokeRendererTest, FilteredRedactionsDestroyTheCoveredNoise)
{
    const QImage base = noiseImage(300, 200);
    const QRect box(30, 40, 150, 100);
    for (const Style style : { Style::blur, Style::pixelate }) {
        const QImage image = rendered(base, { redaction(0.1, 0.2, 0.6, 0.7, style) });
        const double cell = RedactionRenderer::filterParameters(style, 200)->cellSize;
        // The copy puts the corner of the box at (0, 0), as expectUniformCells requires, while box
        // itself keeps the image coordinates. The image height of 200 is needed because the cell
        // grid is anchored at the bottom.
        expectUniformCells(image.copy(box), box, 200, cell);
        // The absolute value matters, since an inverted picture of the source would give it away
        // just as much.
        EXPECT_LT(std::abs(correlation(image, box, base, box)), redactionCorrelationBound);
        EXPECT_EQ(differingPixelsOutside(image, base, box), 0);
    }
    // No style reads as blur.
    EXPECT_EQ(rendered(base, { redaction(0.1, 0.2, 0.6, 0.7, std::nullopt) }),
        rendered(base, { redaction(0.1, 0.2, 0.6, 0.7, Style::blur) }));
}

TEST(StrokeRendererTest, TranslucentPixelsAreReplacedNotBlendedOver)
{
    // Half-transparent noise: a patch composited over it would let the noise show through.
    const QImage base = noiseImage(200, 100, 11, 128);
    const QRect box(20, 20, 100, 60);
    const QImage image = rendered(base, { redaction(0.1, 0.2, 0.6, 0.8, Style::pixelate) });
    // Takes minimumStrength as the cell size, so it expects an image only 100 pixels high to be at
    // that lower limit. A larger base would need its cell size from filterParameters, as in the
    // test before.
    expectUniformCells(image.copy(box), box, 100, RedactionRenderer::minimumStrength);
    EXPECT_LT(std::abs(correlation(image, box, base, box)), redactionCorrelationBound);
}

TEST(StrokeRendererTest, MaskRedactsOnlyMaskedCells)
{
    const QImage base = noiseImage(200, 100);
    // 4 x 2 cells of 25 x 25 over (20, 20, 100, 50); cells 1, 2 and 7 masked.
    const Stroke::RedactMask mask { 4, 2, { 1, 2, 4, 1 } };
    const QImage image = rendered(base, { redaction(0.1, 0.2, 0.6, 0.7, Style::solid, mask) });
    // The runs { 1, 2, 4, 1 } alternate, beginning with unmasked: cell 0 is open, 1 and 2 are
    // masked, 3 to 6 are open and 7 is masked, 8 in all. Cell 1 starts at x = 20 + 25 = 45. Cell 7
    // is column 3 of row 1, at (20 + 75, 20 + 25) = (95, 45).
    const QRect maskedTop(45, 20, 50, 25), maskedBottom(95, 45, 25, 25);
    for (const QRect &cell : { maskedTop, maskedBottom }) {
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x)
                ASSERT_EQ(image.pixel(x, y), qRgba(0, 0, 0, 255));
        }
    }
    // The united rectangle spans x from 45 to 119 and y from 20 to 69, so the open cells 0 and 4
    // count as outside and must equal the base.
    EXPECT_EQ(differingPixelsOutside(image, base, maskedTop | maskedBottom), 0);
    EXPECT_EQ(differingPixels(image, base, QRect(20, 20, 25, 25)), 0);

    // An invalid mask redacts the whole box.
    const QImage whole
        = rendered(base, { redaction(0.1, 0.2, 0.6, 0.7, Style::solid, Stroke::RedactMask { 4, 2, {} }) });
    EXPECT_EQ(whole, rendered(base, { redaction(0.1, 0.2, 0.6, 0.7) }));
}

TEST(StrokeRendererTest, OverlappingRedactionsEachHideTheUnredactedImage)
{
    // Bright noise: the blurred overlap stays bright, the solid part is black.
    QImage base = noiseImage(200, 100);
    // Red becomes 200 or 251, with green 220 and blue 230, so the grey level is at least 214
    // everywhere. A result above 180 therefore means that no black was mixed in.
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x)
            base.setPixel(x, y, qRgba(200 + qRed(base.pixel(x, y)) / 5, 220, 230, 255));
    }
    const QImage image
        = rendered(base, { redaction(0.1, 0.1, 0.5, 0.9), redaction(0.3, 0.1, 0.8, 0.9, Style::blur) });
    EXPECT_EQ(image.pixel(30, 50), qRgba(0, 0, 0, 255)); // solid only
    // The solid box spans x from 20 to 100 and the blur from 60 to 160. If the blur read the
    // picture after the solid box was painted, it would take in black and turn dark here.
    EXPECT_GT(grayAt(image, 80, 50), 180); // overlap: the blur of the base, drawn on top
    EXPECT_GT(grayAt(image, 150, 50), 180);
}

TEST(StrokeRendererTest, DotsFollowLineWidthAndImageWidth)
{
    // The diameter is the expected one in pixels: lineWidth * width / 1000, three times that for
    // the highlighter. So 4 on a 2000-pixel image gives 8, and a highlighter of 4 on 1000 pixels
    // gives 12.
    struct Row {
        int width;
        double lineWidth;
        Tool tool;
        double diameter;
    };
    const Row rows[] = {
        { 1000, 4, Tool::pen, 4 },
        { 2000, 4, Tool::pen, 8 },
        { 1000, 4, Tool::highlighter, 12 },
    };
    for (const Row &row : rows) {
        const QImage image = rendered(filledImage(row.width, 100, Qt::white),
            { withPoints(row.tool, { { 0.5, 0.5, 1 } }, row.lineWidth) });
        const int centre = row.width / 2;
        // One pixel short of the radius and one beyond it, which leaves out the softened rim. For
        // a diameter of 12 around 500 these are 505 and 507.
        const int inside = centre + static_cast<int>(row.diameter / 2) - 1;
        const int outside = centre + static_cast<int>(row.diameter / 2) + 1;
        // Asks for not white instead of ink, because the highlighter is too pale to pass isInk.
        EXPECT_FALSE(isWhite(image, centre, 50)) << row.diameter;
        EXPECT_FALSE(isWhite(image, inside, 50)) << row.diameter;
        EXPECT_TRUE(isWhite(image, outside, 50)) << row.diameter;
        if (row.tool == Tool::highlighter) {
            // Red ink at alpha 0.35 over white.
            EXPECT_EQ(qRed(image.pixel(centre, 50)), 255);
            // White keeps 1 - 0.35 of its green: 255 * 0.65 is about 166, with some room for
            // rounding.
            EXPECT_NEAR(qGreen(image.pixel(centre, 50)), 255 * 0.65, 3);
        } else {
            EXPECT_TRUE(isInk(image, centre, 50));
        }
    }
}

TEST(StrokeRendererTest, PenLinesFollowTheirPoints)
{
    const QImage base = filledImage(1000, 1000, Qt::white);
    const QImage straight = rendered(base, { withPoints(Tool::pen, { { 0.1, 0.5, 1 }, { 0.9, 0.5, 1 } }) });
    // The stroke is 4 pixels wide along y = 500 from x = 100 to 900, so ten pixels below it and
    // well before its start the image stays white.
    EXPECT_TRUE(isInk(straight, 500, 500));
    EXPECT_TRUE(isWhite(straight, 500, 510));
    EXPECT_TRUE(isWhite(straight, 50, 500));
    // A smoothed curve passes through its middle point.
    const QImage curve
        = rendered(base, { withPoints(Tool::pen, { { 0.1, 0.5, 1 }, { 0.5, 0.3, 1 }, { 0.9, 0.5, 1 } }) });
    EXPECT_TRUE(isInk(curve, 500, 300));
    // White at the straight line between the two ends shows that the curve really bends up to its
    // middle point.
    EXPECT_TRUE(isWhite(curve, 500, 500));
}

TEST(StrokeRendererTest, ArrowHasAHeadAtItsLastPoint)
{
    const QImage base = filledImage(1000, 1000, Qt::white);
    // w = 8: head sides 32 pixels long at +-pi/7 about the shaft.
    const QImage image = rendered(base, { withPoints(Tool::arrow, { { 0.1, 0.5, 1 }, { 0.9, 0.5, 1 } }, 8) });
    EXPECT_TRUE(isInk(image, 500, 500));
    // The tip is at (900, 500). At x = 878, 22 pixels behind it, the sides are 22 * tan(pi/7),
    // about 10.6 pixels, from the shaft, so y = 510 and y = 489 lie on them. The sides end near x
    // = 871, which leaves (860, 525) white.
    EXPECT_TRUE(isInk(image, 878, 510));
    EXPECT_TRUE(isInk(image, 878, 489));
    EXPECT_TRUE(isWhite(image, 860, 525));
    EXPECT_TRUE(isWhite(image, 122, 510)); // no head at the tail

    // Tip on the tail: no head.
    const QImage dot = rendered(base, { withPoints(Tool::arrow, { { 0.5, 0.5, 1 }, { 0.5, 0.5, 1 } }, 8) });
    // With both ends at one place the arrow has no direction. These points, 22 pixels to either
    // side, are where a head pointing right or left would leave ink.
    EXPECT_TRUE(isWhite(dot, 478, 510));
    EXPECT_TRUE(isWhite(dot, 522, 490));
    EXPECT_TRUE(isInk(dot, 500, 500)); // the shaft's round caps
}

TEST(StrokeRendererTest, ShapesDrawOutlinesFillsAndLines)
{
    const QImage base = filledImage(1000, 1000, Qt::white);
    // Both optionals are passed through as given, so the first call tests what a shape without
    // kind or fill becomes: a rectangle outline.
    const auto shape = [](std::optional<Stroke::ShapeKind> kind, std::optional<bool> filled) {
        Stroke stroke = withPoints(Tool::shape, { { 0.2, 0.2, 1 }, { 0.8, 0.8, 1 } });
        stroke.shapeKind = kind;
        stroke.filled = filled;
        return stroke;
    };
    const QImage outline = rendered(base, { shape(std::nullopt, std::nullopt) });
    EXPECT_TRUE(isInk(outline, 200, 500));
    EXPECT_TRUE(isInk(outline, 500, 800));
    EXPECT_TRUE(isWhite(outline, 500, 500));

    const QImage filledRect = rendered(base, { shape(Stroke::ShapeKind::rectangle, true) });
    EXPECT_TRUE(isInk(filledRect, 500, 500));
    // Ten pixels in from the corner at (200, 200), this point is covered by a filled rectangle but
    // not by an ellipse in the same box.
    EXPECT_TRUE(isInk(filledRect, 210, 210));

    const QImage ellipse = rendered(base, { shape(Stroke::ShapeKind::ellipse, true) });
    EXPECT_TRUE(isInk(ellipse, 500, 500));
    EXPECT_TRUE(isWhite(ellipse, 210, 210)); // the box's corner lies outside the ellipse
    const QImage ring = rendered(base, { shape(Stroke::ShapeKind::ellipse, false) });
    EXPECT_TRUE(isInk(ring, 200, 500));
    EXPECT_TRUE(isWhite(ring, 500, 500));

    // The fill flag must have no effect on a line: (700, 300) is inside the box but off the
    // diagonal, and (200, 500) is where a rectangle's left side would be.
    const QImage line = rendered(base, { shape(Stroke::ShapeKind::line, true) });
    EXPECT_TRUE(isInk(line, 500, 500));
    EXPECT_TRUE(isWhite(line, 700, 300));
    EXPECT_TRUE(isWhite(line, 200, 500));
    // From the first point to the last, whichever corners they are.
    Stroke rising = shape(Stroke::ShapeKind::line, std::nullopt);
    // Runs from (200, 800) to (800, 200) and so passes (300, 700). Had the points been sorted into
    // box corners first, the line would cross (300, 300) instead.
    rising.points = { { 0.2, 0.8, 1 }, { 0.8, 0.2, 1 } };
    const QImage risingLine = rendered(base, { rising });
    EXPECT_TRUE(isInk(risingLine, 300, 700));
    EXPECT_TRUE(isWhite(risingLine, 300, 300));
}

TEST(StrokeRendererTest, TextHangsFromItsPointOnOneLine)
{
    const QImage base = filledImage(1000, 400, Qt::white);
    const auto text = [](const char *content) {
        Stroke stroke = withPoints(Tool::text, { { 0.1, 0.25, 1 } }, 8); // s = 32 pixels
        stroke.text = QString::fromUtf8(content);
        return stroke;
    };
    const QRect bounds = inkBounds(rendered(base, { text("HELLO") }));
    ASSERT_FALSE(bounds.isEmpty());
    // The stroke's point is at pixel (100, 100), and the text starts there with its top left. One
    // pixel less is allowed for softened edges, and a few more for the space a font leaves around
    // its letters.
    EXPECT_GE(bounds.left(), 99);
    EXPECT_LT(bounds.left(), 110);
    EXPECT_GE(bounds.top(), 99);
    EXPECT_LT(bounds.top(), 112);
    EXPECT_GT(bounds.height(), 32 / 2);
    EXPECT_LE(bounds.height(), 32);

    // A line break does not start a second line.
    const QRect broken = inkBounds(rendered(base, { text("HEL\nLO") }));
    // A second line would make the ink taller than 32 pixels. The width check that follows shows
    // that LO was drawn further along the same line and not dropped.
    EXPECT_LE(broken.height(), 32);
    EXPECT_GT(broken.width(), inkBounds(rendered(base, { text("HEL") })).width());

    EXPECT_EQ(rendered(base, { text("") }), rendered(base, {}));
    // The floor: a tiny line width still gives 8-pixel text.
    Stroke small = text("HELLO");
    // Without the lower limit, 0.1 would give text of 0.4 pixels, at the same four times the
    // stroke width as above.
    small.lineWidth = 0.1;
    const QRect smallBounds = inkBounds(rendered(base, { small }));
    // The lower bound is loose because inkBounds leaves out pale edge pixels, which make up much
    // of such small letters.
    EXPECT_GE(smallBounds.height(), 4);
    EXPECT_LE(smallBounds.height(), 8);
}

TEST(StrokeRendererTest, NumberBadgesCountNumberStrokesInOrder)
{
    const QImage base = filledImage(1000, 400, Qt::white);
    const auto badge = [](double x) { return withPoints(Tool::number, { { x, 0.5, 1 } }, 1); };
    // The badges are at indices 0, 2 and 4. The pen and arrow between them must not use up a
    // number, so the badges read 1, 2 and 3.
    const std::vector<Stroke> strokes { badge(0.2), withPoints(Tool::pen, { { 0.1, 0.1, 1 } }), badge(0.5),
        withPoints(Tool::arrow, { { 0.1, 0.9, 1 }, { 0.2, 0.9, 1 } }), badge(0.8) };
    const QImage image = rendered(base, strokes);
    for (int i = 0; i < 3; ++i) {
        const Stroke &stroke = strokes[static_cast<size_t>(i) * 2];
        // A 30 x 30 area around the badge centre, large enough for a radius of 10 and clear of the
        // pen at (100, 40) and the arrow at y = 360.
        const QRect area(static_cast<int>(stroke.points[0].x * 1000) - 15, 185, 30, 30);
        // The same badge drawn alone with numbers 1 to 3: only the right one matches.
        for (int number = 1; number <= 3; ++number) {
            QImage alone = base.copy();
            {
                QPainter painter(&alone);
                // The hints have to match those of the full render, or softened pixels would
                // differ and even the right number would not compare equal. The inner block ends
                // the painter before the image is read.
                painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
                StrokeRenderer::draw(stroke, number, painter, 1000, 400);
            }
            // Works in both directions: number i + 1 must match exactly and the two others must
            // differ.
            EXPECT_EQ(differingPixels(image, alone.convertToFormat(renderFormat), area) == 0, number == i + 1)
                << "badge " << i << " drawn as " << number;
        }
    }
    // Radius floor of 10 pixels: ink 8 pixels above the centre, white 12 above.
    EXPECT_TRUE(isInk(image, 200, 192));
    EXPECT_TRUE(isWhite(image, 200, 188));
    // 2.5 w above the floor: w = 8 on a 2,000-pixel-wide image gives a radius of 20.
    const QImage wide
        = rendered(filledImage(2000, 400, Qt::white), { withPoints(Tool::number, { { 0.5, 0.5, 1 } }, 4) });
    // The centre is at y = 200, so a radius of 20 puts the top at 180, between the two sampled
    // points.
    EXPECT_TRUE(isInk(wide, 1000, 182));
    EXPECT_TRUE(isWhite(wide, 1000, 178));
    // A number stroke without a badge number draws nothing.
    QImage untouched = base.copy();
    {
        QPainter painter(&untouched);
        StrokeRenderer::draw(strokes[0], std::nullopt, painter, 1000, 400);
    }
    EXPECT_EQ(untouched, base);
}

TEST(StrokeRendererTest, EditorOnlyToolsLeaveNoMarks)
{
    const QImage base = noiseImage(100, 80);
    // These are known tools that draw nothing, so the render goes ahead without them, whereas an
    // unknown tool refuses it. Even objectRedact covers nothing here.
    const std::vector<Stroke> strokes { withPoints(Tool::crop, { { 0.1, 0.1, 1 }, { 0.9, 0.9, 1 } }),
        withPoints(Tool::select, { { 0.5, 0.5, 1 } }), withPoints(Tool::objectRedact, { { 0.5, 0.5, 1 } }) };
    EXPECT_EQ(differingPixels(rendered(base, strokes), base, base.rect()), 0);
}

TEST(StrokeRendererTest, CroppedRenderCutsTheBoxAndMovesTheStrokes)
{
    const QImage base = noiseImage(1000, 800);
    const QImage plain
        = decoded(StrokeRenderer::renderCroppedPNG(base, {}, { 0.25, 0.25, 1 }, { 0.75, 0.75, 1 }));
    // Stops on a wrong size, since the pixel comparison needs images of equal size.
    ASSERT_EQ(plain.size(), QSize(500, 400));
    EXPECT_EQ(differingPixels(plain, base.copy(250, 200, 500, 400), plain.rect()), 0);
    // The corners may come in either order, and their pressure plays no part: the encoded bytes
    // are the same.
    EXPECT_EQ(StrokeRenderer::renderCroppedPNG(base, {}, { 0.75, 0.75, 0 }, { 0.25, 0.25, 0 }),
        StrokeRenderer::renderCroppedPNG(base, {}, { 0.25, 0.25, 1 }, { 0.75, 0.75, 1 }));

    // Dropped: a redaction wholly outside the crop. Kept but off the canvas: a pen stroke.
    const std::vector<Stroke> outside { redaction(0.0, 0.0, 0.1, 0.1),
        withPoints(Tool::pen, { { 0.05, 0.9, 1 } }, 20),
        withPoints(Tool::crop, { { 0.25, 0.25, 1 }, { 0.75, 0.75, 1 } }) };
    // Moved into the crop, the redaction's far corner would be at (0.1 - 0.25) / 0.5 = -0.3, off
    // the canvas, and a redaction wholly off the canvas refuses the render. So it has to be
    // dropped beforehand. The crop stroke itself leaves no mark.
    const QImage untouched
        = decoded(StrokeRenderer::renderCroppedPNG(base, outside, { 0.25, 0.25, 1 }, { 0.75, 0.75, 1 }));
    EXPECT_EQ(differingPixels(untouched, plain, plain.rect()), 0);

    // A redaction inside moves with the crop: (0.3, 0.3)-(0.5, 0.5) becomes (50, 40)-(250, 200).
    const QImage redacted = decoded(StrokeRenderer::renderCroppedPNG(
        base, { redaction(0.3, 0.3, 0.5, 0.5) }, { 0.25, 0.25, 1 }, { 0.75, 0.75, 1 }));
    // The crop starts at pixel (250, 200): 0.3 * 1000 - 250 = 50 and 0.3 * 800 - 200 = 40, with a
    // size of 0.2 * 1000 by 0.2 * 800.
    const QRect moved(50, 40, 200, 160);
    EXPECT_EQ(redacted.pixel(50, 40), qRgba(0, 0, 0, 255));
    EXPECT_EQ(redacted.pixel(249, 199), qRgba(0, 0, 0, 255));
    EXPECT_EQ(differingPixelsOutside(redacted, plain, moved), 0);

    // A dot at (0.5, 0.5) of the image lands at the crop's centre, sized by the crop's width.
    const QImage dot = decoded(StrokeRenderer::renderCroppedPNG(filledImage(1000, 800, Qt::white),
        { withPoints(Tool::pen, { { 0.5, 0.5, 1 } }, 40) }, { 0.25, 0.25, 1 }, { 0.75, 0.75, 1 }));
    EXPECT_TRUE(isInk(dot, 250, 200));
    EXPECT_TRUE(isInk(dot, 258, 200)); // w = 500 * 40 / 1000 = 20
    // The radius is 10, so the edge lies at 260. Sized by the full width of 1000, the dot would
    // reach 270 and cover this point.
    EXPECT_TRUE(isWhite(dot, 262, 200));
}

TEST(StrokeRendererTest, CroppedRenderRefusesWhatItCannotGuarantee)
{
    const QImage base = noiseImage(100, 80);
    EXPECT_FALSE(StrokeRenderer::renderCroppedPNG(base, {}, { qQNaN(), 0, 1 }, { 1, 1, 1 }));
    EXPECT_FALSE(
        StrokeRenderer::renderCroppedPNG(base, {}, { 0.5, 0.5, 1 }, { 0.505, 0.9, 1 })); // 0.5 px wide
    EXPECT_FALSE(StrokeRenderer::renderCroppedPNG(base, {}, { 1.5, 0, 1 }, { 2, 1, 1 })); // off the image
    // A redaction whose box cannot be worked out must not be taken for one outside the crop and
    // dropped: it refuses the render.
    EXPECT_FALSE(StrokeRenderer::renderCroppedPNG(
        base, { redaction(qQNaN(), 0.1, 0.5, 0.5) }, { 0, 0, 1 }, { 1, 1, 1 }));
    // The crop takes in the whole image, so the refusal comes from the unknown tool and not from
    // the crop box.
    EXPECT_FALSE(StrokeRenderer::renderCroppedPNG(base, { unknownToolStroke() }, { 0, 0, 1 }, { 1, 1, 1 }));
}

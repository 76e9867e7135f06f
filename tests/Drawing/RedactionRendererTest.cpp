// Redaction patches: where they go, how strong they are, that they destroy what they cover,
// and that masks limit them to the masked cells.

#include "Drawing/RedactionRenderer.h"

#include "RenderTestSupport.h"

#include <QFont>
#include <QPainter>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

using Style = Stroke::RedactStyle;

// The font size is set in pixels, so the text keeps its height whatever the screen resolution.
QImage textImage(int width, int height, int pixelSize)
{
    QImage image = filledImage(width, height, Qt::white);
    QPainter painter(&image);
    QFont font;
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 0, width, height), Qt::AlignCenter, QStringLiteral("SECRET 1234 pw=hunter2"));
    return image;
}

// Lowest and highest grey value in the rectangle. QRect's bottom and right are the last row and
// column inside it, hence the inclusive loops. An empty rectangle would give 255 and 0.
std::pair<int, int> grayRange(const QImage &image, const QRect &rect)
{
    int low = 255, high = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            low = std::min(low, grayAt(image, x, y));
            high = std::max(high, grayAt(image, x, y));
        }
    }
    return { low, high };
}

} // namespace

TEST(RedactionRendererTest, BoxesAreInTopLeftPixelSpace)
{
    // Fractions scale by width and height separately: 0.1 and 0.3 of 1000, 0.2 and 0.4 of 500.
    EXPECT_EQ(RedactionRenderer::pixelRect(QRectF(0.1, 0.2, 0.3, 0.4), QSize(1000, 500)),
        QRectF(100, 100, 300, 200));
    // A box given with negative size is the same box.
    EXPECT_EQ(RedactionRenderer::pixelRect(QRectF(0.4, 0.6, -0.3, -0.4), QSize(1000, 500)),
        QRectF(100, 100, 300, 200));
    // This box is already in pixels. It spans x -50 to 50 and y 450 to 550, and only the quarter
    // on the image remains. The next one starts at column 1000, the first past the image, so
    // nothing is left.
    EXPECT_EQ(
        RedactionRenderer::clippedRect(QRectF(-50, 450, 100, 100), QSize(1000, 500)), QRectF(0, 450, 50, 50));
    EXPECT_TRUE(RedactionRenderer::clippedRect(QRectF(1000, 0, 10, 10), QSize(1000, 500)).isEmpty());
    // Every pixel the box touches is covered, none more.
    EXPECT_EQ(
        RedactionRenderer::coveredPixels(QRectF(10.5, 10.25, 5, 5), QSize(100, 100)), QRect(10, 10, 6, 6));
    // Edges on whole pixels add nothing: 10 to 15 is five columns, whereas 10.5 to 15.5 above
    // touches six.
    EXPECT_EQ(RedactionRenderer::coveredPixels(QRectF(10, 10, 5, 5), QSize(100, 100)), QRect(10, 10, 5, 5));
    // The left edge comes from a division by three. It must land on column 100 and not reach into
    // column 99 through rounding.
    EXPECT_EQ(RedactionRenderer::coveredPixels(QRectF(1.0 / 3 * 300, 0, 100, 1), QSize(300, 1)),
        QRect(100, 0, 100, 1));
}

TEST(RedactionRendererTest, StrengthFollowsImageHeightAboveAFloor)
{
    struct Row {
        double height;
        Style style;
        double radius;
        double cell;
    };
    // The main value is 3 percent of the image height, the radius for blur and the cell for
    // pixelate, and the other value is half of it. Height 1000 gives 30 and 15. Below 800 the main
    // value stays at 24; at 800 the rule and the floor meet, since 0.03 x 800 is 24.
    const Row rows[] = {
        { 1000, Style::blur, 30, 15 },
        { 1000, Style::pixelate, 15, 30 },
        { 2000, Style::blur, 60, 30 },
        { 2000, Style::pixelate, 30, 60 },
        // Small captures keep the floor: screen text does not shrink with the capture.
        { 100, Style::blur, 24, 12 },
        { 100, Style::pixelate, 12, 24 },
        { 800, Style::blur, 24, 12 },
    };
    for (const Row &row : rows) {
        const auto parameters = RedactionRenderer::filterParameters(row.style, row.height);
        ASSERT_TRUE(parameters.has_value());
        EXPECT_DOUBLE_EQ(parameters->blurRadius, row.radius) << row.height;
        EXPECT_DOUBLE_EQ(parameters->cellSize, row.cell) << row.height;
    }
    // Solid uses no filter, so it has no parameters at any height.
    EXPECT_FALSE(RedactionRenderer::filterParameters(Style::solid, 1000).has_value());
}

TEST(RedactionRendererTest, SolidPatchIsOpaqueBlackOfTheClippedBox)
{
    const QImage image = noiseImage(200, 100);
    const auto patch
        = RedactionRenderer::renderPatch(Style::solid, image, QRectF(0.1, 0.2, 0.25, 0.5), std::nullopt);
    ASSERT_TRUE(patch.has_value());
    // A quarter of 200 and half of 100 both make 50 pixels.
    EXPECT_EQ(patch->size(), QSize(50, 50));
    for (int y = 0; y < patch->height(); ++y) {
        for (int x = 0; x < patch->width(); ++x)
            ASSERT_EQ(patch->pixel(x, y), qRgba(0, 0, 0, 255));
    }
    // Half off the image: only the on-image part.
    const auto partial
        = RedactionRenderer::renderPatch(Style::solid, image, QRectF(0.9, 0.5, 0.2, 0.8), std::nullopt);
    // The box runs over x 180 to 220 and y 50 to 130, of which 20 columns and 50 rows lie on the
    // image.
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->size(), QSize(20, 50));
}

TEST(RedactionRendererTest, NothingToRenderGivesNoPatch)
{
    const QImage image = noiseImage(200, 100);
    // What counts as nothing to render is decided alike for every style: a box off the image, one
    // without width, a sliver under half a pixel, an empty image and a position that is not a
    // number.
    for (const Style style : { Style::solid, Style::blur, Style::pixelate }) {
        EXPECT_FALSE(RedactionRenderer::renderPatch(style, image, QRectF(1.1, 0.1, 0.2, 0.2), std::nullopt));
        EXPECT_FALSE(RedactionRenderer::renderPatch(style, image, QRectF(0.1, 0.1, 0, 0.2), std::nullopt));
        // 0.4 pixels high after clipping.
        EXPECT_FALSE(
            RedactionRenderer::renderPatch(style, image, QRectF(0.1, 0.996, 0.2, 0.5), std::nullopt));
        EXPECT_FALSE(
            RedactionRenderer::renderPatch(style, QImage(), QRectF(0.1, 0.1, 0.2, 0.2), std::nullopt));
        EXPECT_FALSE(
            RedactionRenderer::renderPatch(style, image, QRectF(qQNaN(), 0.1, 0.2, 0.2), std::nullopt));
    }
    // Sizes round to the nearest pixel: 0.4 becomes 0 and gives no image, while 2.5 and 3.49 both
    // become 3.
    EXPECT_FALSE(RedactionRenderer::solidImage(0.4, 10));
    EXPECT_EQ(RedactionRenderer::solidImage(2.5, 3.49)->size(), QSize(3, 3));
}

TEST(RedactionRendererTest, PixelateLeavesOneFlatColourPerCellAndNoTraceOfTheNoise)
{
    const QImage image = noiseImage(300, 200);
    // The pixel form of the fractions passed to renderPatch below; the two must be changed
    // together, or the cells and the correlation are measured in the wrong place.
    const QRect box(30, 20, 180, 140);
    const auto patch
        = RedactionRenderer::renderPatch(Style::pixelate, image, QRectF(0.1, 0.1, 0.6, 0.7), std::nullopt);
    ASSERT_TRUE(patch.has_value());
    ASSERT_EQ(patch->size(), box.size());
    // The image is only 200 high, where 3 percent would be 6, so the floor of 24 sets the cell
    // size.
    const int cells = expectUniformCells(*patch, box, image.height(), 24);
    EXPECT_GT(cells, 10); // a real filter, not the black fallback
    // The sign is dropped because a patch that follows the noise inverted gives away as much as
    // one that follows it directly.
    EXPECT_LT(std::abs(correlation(*patch, patch->rect(), image, box)), redactionCorrelationBound);
}

TEST(RedactionRendererTest, BlurLeavesNoHighFrequencyAndNoTraceOfTheNoise)
{
    const QImage image = noiseImage(300, 200);
    const QRect box(30, 20, 180, 140);
    const auto patch
        = RedactionRenderer::renderPatch(Style::blur, image, QRectF(0.1, 0.1, 0.6, 0.7), std::nullopt);
    ASSERT_TRUE(patch.has_value());
    // Blur is laid down in flat cells too, half as large as the radius: the floor radius of 24
    // gives cells of 12.
    expectUniformCells(*patch, box, image.height(), 12);
    EXPECT_LT(std::abs(correlation(*patch, patch->rect(), image, box)), redactionCorrelationBound);
    // The noise spans the full range; the blurred patch is nearly flat.
    const auto [low, high] = grayRange(*patch, patch->rect());
    EXPECT_LT(high - low, 40);
}

TEST(RedactionRendererTest, SmallTextOnASmallCaptureIsUnreadableInEveryStyle)
{
    // A 120-pixel-high capture: the height rule alone would give a radius under 4 pixels.
    const QImage image = textImage(400, 120, 14);
    const QRect box(0, 0, 400, 120);
    // The text has to show strong contrast before filtering, or the small range demanded below
    // would be met by an empty picture.
    ASSERT_GT(grayRange(image, box).second - grayRange(image, box).first, 200);
    for (const Style style : { Style::blur, Style::pixelate }) {
        const auto patch = RedactionRenderer::renderPatch(style, image, QRectF(0, 0, 1, 1), std::nullopt);
        ASSERT_TRUE(patch.has_value());
        const auto [low, high] = grayRange(*patch, patch->rect());
        // At most a quarter of the grey scale may remain, where the source used more than 200
        // levels.
        EXPECT_LT(high - low, 64) << int(style);
        // Taken from the same rule the renderer uses: at this height 12 for blur and 24 for
        // pixelate.
        const double cell = RedactionRenderer::filterParameters(style, image.height())->cellSize;
        expectUniformCells(*patch, box, image.height(), cell);
    }
}

TEST(RedactionRendererTest, CellsScaleWithTheWholeImageHeightAndStartAtTheBottomLeft)
{
    // Both heights lie above the floor, so doubling the height must double the cell from 30 to 60.
    for (const int height : { 1000, 2000 }) {
        // Red grows to the right and green downward, so neighbouring cells always differ.
        QImage image(200, height, renderFormat);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < 200; ++x)
                image.setPixel(x, y, qRgba(x * 255 / 199, y * 255 / (height - 1), 0, 255));
        }
        const auto patch
            = RedactionRenderer::renderPatch(Style::pixelate, image, QRectF(0, 0, 1, 0.2), std::nullopt);
        ASSERT_TRUE(patch.has_value());
        const double cell = 0.03 * height;
        // The patch covers only the top fifth, yet the check gets the full image height, because
        // the grid is anchored to the image's bottom edge and not to the patch.
        expectUniformCells(*patch, QRect(0, 0, 200, height / 5), height, cell);
        const int column = static_cast<int>(cell);
        // Columns count from the left edge, so the first cell ends just before this column.
        EXPECT_NE(patch->pixel(column - 1, 50), patch->pixel(column, 50)) << height;
        // Row boundaries fall at H - m * cell: y = 10 for 1000 rows, y = 20 for 2000.
        const int row = height - 33 * static_cast<int>(cell);
        EXPECT_NE(patch->pixel(5, row - 1), patch->pixel(5, row)) << height;
        EXPECT_EQ(patch->pixel(5, row), patch->pixel(5, row + 1)) << height;
    }
}

TEST(RedactionRendererTest, MaskKeepsOnlyTheMaskedCells)
{
    const QImage image = noiseImage(200, 100);
    // 2 x 2 cells, top-left and bottom-right masked.
    const Stroke::RedactMask mask { 2, 2, { 0, 1, 2, 1 } };
    // The box is 80 x 60 pixels, so each mask cell is 40 x 30.
    const auto patch = RedactionRenderer::renderPatch(Style::solid, image, QRectF(0.1, 0.2, 0.4, 0.6), mask);
    ASSERT_TRUE(patch.has_value());
    ASSERT_EQ(patch->size(), QSize(80, 60));
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            // True in the top-left and bottom-right quarters, where both halves agree. Elsewhere
            // the patch is fully transparent, so that the picture beneath stays visible.
            const bool masked = (x < 40) == (y < 30);
            ASSERT_EQ(patch->pixel(x, y), masked ? qRgba(0, 0, 0, 255) : qRgba(0, 0, 0, 0)) << x << "," << y;
        }
    }
}

// A mask that cannot be used must widen the redaction to the whole box, never remove it.
TEST(RedactionRendererTest, UnusableMaskRedactsTheWholeBox)
{
    const QImage image = noiseImage(200, 100);
    const QRectF box(0.1, 0.2, 0.4, 0.6);
    const auto plain = RedactionRenderer::renderPatch(Style::pixelate, image, box, std::nullopt);
    ASSERT_TRUE(plain.has_value());
    // The third mask is valid as such, but it covers no cell and is treated like the broken ones.
    const Stroke::RedactMask unusable[] = {
        { 0, 2, { 0, 1, 1 } }, // no columns
        { 2, 2, { 0, 1, 2 } }, // runs one short
        { 2, 2, { 4 } }, // masks nothing
        { 129, 1, { 0, 129 } }, // too many columns
    };
    for (const Stroke::RedactMask &mask : unusable) {
        const auto patch = RedactionRenderer::renderPatch(Style::pixelate, image, box, mask);
        ASSERT_TRUE(patch.has_value());
        // Equality with the unmasked patch shows that no part of the bad mask influenced the
        // result.
        EXPECT_EQ(*patch, *plain) << mask.columns << "x" << mask.rows;
    }
}

TEST(RedactionRendererTest, MaskGridKeepsTheFullBoxGeometryPastTheImageEdge)
{
    const QImage image = noiseImage(400, 100);
    // The box runs from x = -100 to 100; four cells of 50 pixels, the third one masked.
    const Stroke::RedactMask mask { 4, 1, { 2, 1, 1 } };
    const auto patch = RedactionRenderer::renderPatch(Style::solid, image, QRectF(-0.25, 0, 0.5, 1), mask);
    ASSERT_TRUE(patch.has_value());
    // Half of the 200-pixel box is off the image, and column 0 of the patch is where the third
    // cell begins.
    ASSERT_EQ(patch->size(), QSize(100, 100));
    EXPECT_EQ(patch->pixel(0, 50), qRgba(0, 0, 0, 255));
    EXPECT_EQ(patch->pixel(49, 50), qRgba(0, 0, 0, 255));
    // The grid must be laid over the full box before clipping. Dividing the visible 100 pixels by
    // four would mask columns 50 to 74 instead of 0 to 49.
    EXPECT_EQ(qAlpha(patch->pixel(50, 50)), 0);
    EXPECT_EQ(qAlpha(patch->pixel(99, 50)), 0);
}

TEST(RedactionRendererTest, MaskCellsOnFractionalEdgesCoverEveryTouchedPixel)
{
    const QImage image = noiseImage(100, 100);
    // Three columns of 33.3 pixels over the whole width, the middle one masked.
    const Stroke::RedactMask mask { 3, 1, { 1, 1, 1 } };
    // The masked cell runs from 33.33 to 66.67. Its edges are widened outwards to whole pixels, so
    // columns 33 to 66 are covered in full and 32 and 67 stay clear.
    const auto patch = RedactionRenderer::renderPatch(Style::solid, image, QRectF(0, 0, 1, 1), mask);
    ASSERT_TRUE(patch.has_value());
    EXPECT_EQ(qAlpha(patch->pixel(32, 0)), 0);
    EXPECT_EQ(qAlpha(patch->pixel(33, 0)), 255); // holds 33.0 to 33.33 of the unmasked cell too
    EXPECT_EQ(qAlpha(patch->pixel(66, 0)), 255);
    EXPECT_EQ(qAlpha(patch->pixel(67, 0)), 0);
}

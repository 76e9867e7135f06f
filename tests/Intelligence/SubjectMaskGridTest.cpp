/*
 * Checks how a mask image becomes a SegmentedObject: a coarse pass finds the subject's box, then a
 * finer grid of cells is filled inside it. The masks are drawn at known pixel positions, mostly
 * 1280 px square so that a coarse cell is 10 px, which lets box sizes and cell counts be worked
 * out by hand. Hit testing and the choice between the colour and alpha channels are covered too.
 */
#include "Intelligence/SubjectMaskGrid.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using SubjectMaskGrid::Channel;

// Builds a black mask with one white rectangle. The fill is needed because a new QImage holds
// uninitialised pixels.
QImage maskWith(QSize size, const QRect &subject)
{
    QImage mask(size, QImage::Format_Grayscale8);
    mask.fill(0);
    QPainter painter(&mask);
    painter.fillRect(subject, Qt::white);
    return mask;
}

TEST(SubjectMaskGridTest, LongerSideGetsTheFullCellCount)
{
    // A 180 x 80 subject grown by one 10 px coarse cell on each side: a 200 x 100 box.
    const QImage mask = maskWith(QSize(1280, 1280), QRect(100, 100, 180, 80));
    const std::optional<SegmentedObject> object = SubjectMaskGrid::objectFromMask(mask, Channel::colour, 96);
    ASSERT_TRUE(object);
    // Boxes are stored as fractions of the image, so they are scaled back to pixels and compared
    // with a small tolerance.
    EXPECT_NEAR(object->boundingBox.width * 1280, 200, 1e-9);
    EXPECT_NEAR(object->boundingBox.height * 1280, 100, 1e-9);
    EXPECT_EQ(object->columns, 96);
    // The shorter side follows the box's proportions: 96 * 100 / 200 = 48.
    EXPECT_EQ(object->rows, 48);

    const std::optional<SegmentedObject> square = SubjectMaskGrid::objectFromMask(
        maskWith(QSize(1280, 1280), QRect(300, 300, 200, 200)), Channel::colour, 96);
    ASSERT_TRUE(square);
    EXPECT_EQ(square->columns, 96);
    EXPECT_EQ(square->rows, 96);
}

TEST(SubjectMaskGridTest, OneCoarseCellGivesItAndItsNeighboursClippedAtTheEdge)
{
    const std::optional<SegmentedObject> middle = SubjectMaskGrid::objectFromMask(
        maskWith(QSize(1280, 1280), QRect(640, 640, 10, 10)), Channel::colour, 96);
    ASSERT_TRUE(middle);
    EXPECT_NEAR(middle->boundingBox.x * 1280, 630, 1e-9);
    EXPECT_NEAR(middle->boundingBox.y * 1280, 630, 1e-9);
    EXPECT_NEAR(middle->boundingBox.width * 1280, 30, 1e-9);
    EXPECT_NEAR(middle->boundingBox.height * 1280, 30, 1e-9);

    const std::optional<SegmentedObject> corner = SubjectMaskGrid::objectFromMask(
        maskWith(QSize(1280, 1280), QRect(0, 0, 10, 10)), Channel::colour, 96);
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->boundingBox.x, 0);
    EXPECT_EQ(corner->boundingBox.y, 0);
    // The cell to the left of the corner does not exist, so the width is 20 px, not the 30 px seen
    // in the middle.
    EXPECT_NEAR(corner->boundingBox.width * 1280, 20, 1e-9);
}

TEST(SubjectMaskGridTest, FineGridGrowsByExactlyOneCell)
{
    // Two specks 300 px apart: the box runs from the image's corner to 320 px, 32 cells of 10 px
    // a side. The corner speck sets its cell and the three neighbours inside the grid; the other
    // sets its cell and all eight neighbours; nothing else.
    QImage mask = maskWith(QSize(1280, 1280), QRect(0, 0, 10, 10));
    QPainter painter(&mask);
    painter.fillRect(QRect(300, 300, 10, 10), Qt::white);
    // Painting must be finished before the mask is read, and this painter would otherwise stay
    // active until the test ends.
    painter.end();
    const std::optional<SegmentedObject> object = SubjectMaskGrid::objectFromMask(mask, Channel::colour, 32);
    ASSERT_TRUE(object);
    ASSERT_EQ(object->columns, 32);
    ASSERT_EQ(object->rows, 32);
    EXPECT_EQ(std::count(object->cells.begin(), object->cells.end(), true), 4 + 9);
    EXPECT_TRUE(object->cell(1, 1));
    EXPECT_FALSE(object->cell(2, 0));
    // The second speck starts at 300 px, which is cell 30, so its neighbours reach from 29 to 31
    // and cell 28 stays clear.
    EXPECT_TRUE(object->cell(29, 31));
    EXPECT_FALSE(object->cell(28, 31));
}

TEST(SubjectMaskGridTest, HitTestUsesAOnePixelWindowOnSmallImagesAndMissesTheBackground)
{
    const QImage mask = maskWith(QSize(140, 100), QRect(50, 50, 1, 1));
    // Points are fractions of the image size. Adding half a pixel aims at the middle of pixel 50,
    // and 52.5 lands two pixels to its right.
    EXPECT_TRUE(SubjectMaskGrid::hitTest(mask, QPointF(50.5 / 140, 50.5 / 100), Channel::colour));
    EXPECT_FALSE(SubjectMaskGrid::hitTest(mask, QPointF(52.5 / 140, 50.5 / 100), Channel::colour));
    // A window wholly outside the image misses.
    EXPECT_FALSE(SubjectMaskGrid::hitTest(mask, QPointF(1.5, 0.5), Channel::colour));
}

TEST(SubjectMaskGridTest, AlphaChannelReadsTransparencyAndAnEmptyMaskGivesNothing)
{
    QImage cut(200, 200, QImage::Format_ARGB32);
    cut.fill(Qt::transparent);
    QPainter painter(&cut);
    // Opaque black differs from the transparent background only in alpha, so the alpha channel
    // finds the square while the colour channel sees an empty mask.
    painter.fillRect(QRect(50, 50, 100, 100), QColor(0, 0, 0, 255)); // black but opaque
    painter.end();
    EXPECT_TRUE(SubjectMaskGrid::objectFromMask(cut, Channel::alpha, 96));
    EXPECT_FALSE(SubjectMaskGrid::objectFromMask(cut, Channel::colour, 96));
    // A grid with a zero side gives no result, even though the image itself has a subject.
    EXPECT_FALSE(SubjectMaskGrid::sample(cut, 0, 3, Channel::alpha, QRectF(0, 0, 10, 10)));
}

} // namespace
} // namespace tessaly

// The filter behind blurred and pixelated redactions gives every pixel the same value whether it
// is computed within a large region (channels side by side on several threads) or a small one.

#include "Drawing/RedactionFilter.h"

#include "RenderTestSupport.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

TEST(RedactionFilter, APixelBlursAlikeInALargeRegionAndInASmallOne)
{
    const QImage image = noiseImage(420, 380, 3);
    struct Row {
        double sigma;
        double cellSize;
    };
    for (const Row &row : { Row { 6, 0 }, Row { 12, 7 }, Row { 3, 12.5 } }) {
        const QRect large(10, 20, 400, 300); // above the size worth threads
        const QImage whole = RedactionFilter::blurredCells(image, large, row.sigma, row.cellSize);
        ASSERT_EQ(whole.size(), large.size());
        for (const QRect &small :
            { QRect(10, 20, 90, 60), QRect(200, 150, 120, 170), QRect(330, 300, 80, 20) }) {
            const QImage part = RedactionFilter::blurredCells(image, small, row.sigma, row.cellSize);
            ASSERT_EQ(part.size(), small.size());
            EXPECT_EQ(part, whole.copy(small.translated(-large.topLeft())))
                << "sigma " << row.sigma << " cells " << row.cellSize << " at " << small.x() << ","
                << small.y();
        }
    }
}

TEST(RedactionFilter, AUniformImageStaysUniform)
{
    const QImage image = filledImage(300, 260, QColor(40, 90, 200, 255));
    const QImage blurred = RedactionFilter::blurredCells(image, image.rect(), 20, 0);
    for (const QPoint &point : { QPoint(0, 0), QPoint(150, 130), QPoint(299, 259) })
        EXPECT_EQ(colorAt(blurred, point.x(), point.y()), QColor(40, 90, 200, 255));
}

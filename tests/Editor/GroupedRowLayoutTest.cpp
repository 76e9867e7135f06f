/*
 * Checks a layout that wraps groups of equal square items into centred rows, each group starting
 * on a new row. The tests first cover the pure arithmetic of `Geometry`: the width gives a column
 * count, which gives the rows per group, the total size and finally a frame per item. The last
 * test runs the same numbers through real widgets and the Qt layout interface. `origins` and
 * `expectOrigins` reduce frames to top-left points so that rows can be compared with a tolerance.
 */
#include "tessaly/Editor/GroupedRowLayout.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tessaly {
namespace {

using Geometry = GroupedRowLayout::Geometry;

struct ColumnCase {
    Geometry geometry;
    double width;
    int columns;
};

TEST(GroupedRowLayout, ColumnCount)
{
    const Geometry small { 28, 4, { 3, 4, 2 } };
    const Geometry palette { 44, 8, { 9 } };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // n columns need n × 28 + (n - 1) × 4, so 60 is the first width that holds two. A width that
    // is zero, negative or not finite falls back to the largest group, and the result is at least
    // 1 even when not one item fits or no group exists.
    const ColumnCase cases[] = {
        { small, 92, 3 }, // 4 would need 124
        { small, 124, 4 },
        { small, 0, 4 },
        { small, -5, 4 },
        { small, nan, 4 },
        { small, inf, 4 },
        { small, 20, 1 },
        { small, 59, 1 },
        { small, 60, 2 },
        { palette, 300, 5 }, // 6 would need 304
        { Geometry { 28, 4, {} }, 100, 1 },
    };
    for (const ColumnCase &c : cases)
        EXPECT_EQ(c.geometry.columnCount(c.width), c.columns) << c.width;
}

TEST(GroupedRowLayout, Measuring)
{
    const Geometry small { 28, 4, { 3, 4, 2 } };
    // Groups of 3, 4 and 2 in three columns take 1 + 2 + 1 rows, so the height is 4 × 28 + 3 × 4 =
    // 124.
    EXPECT_EQ(small.rowCounts(3), (std::vector<int> { 1, 2, 1 }));
    EXPECT_EQ(small.measure(92.0), QSizeF(92, 124));
    EXPECT_EQ(small.measure(std::nullopt), QSizeF(124, 92));
    EXPECT_EQ(small.measure(0.0), QSizeF(0, 92));

    const Geometry palette { 44, 8, { 9 } };
    EXPECT_EQ(palette.measure(300.0), QSizeF(300, 96));
    EXPECT_EQ(palette.measure(std::nullopt), QSizeF(460, 44));
    EXPECT_EQ((Geometry { 44, 8, {} }).measure(300.0).height(), 0);
}

std::vector<QPointF> origins(const std::vector<std::optional<QRectF>> &frames)
{
    // An item without a frame becomes { -1, -1 }, which keeps the later indexes in step with the
    // items.
    std::vector<QPointF> result;
    for (const auto &frame : frames)
        result.push_back(frame ? frame->topLeft() : QPointF(-1, -1));
    return result;
}

void expectOrigins(const std::vector<QPointF> &actual, const std::vector<QPointF> &expected)
{
    // Stops this helper before the loop could index past the shorter list.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x(), expected[i].x(), 1e-9) << i;
        EXPECT_NEAR(actual[i].y(), expected[i].y(), 1e-9) << i;
    }
}

TEST(GroupedRowLayout, PlacementCentresShortRowsGroupByGroup)
{
    const Geometry small { 28, 4, { 3, 4, 2 } };
    const auto fixed28 = [](int, double) { return 28.0; };
    expectOrigins(origins(small.place(QRectF(0, 0, 92, 124), 9, fixed28)),
        { { 0, 0 }, { 32, 0 }, { 64, 0 }, { 0, 32 }, { 32, 32 }, { 64, 32 }, { 32, 64 }, { 16, 96 },
            { 48, 96 } });
    // Offsets follow the bounds' origin; a lone item is centred in its row.
    expectOrigins(origins(small.place(QRectF(10, 20, 92, 124), 1, fixed28)), { { 42, 20 } });
}

TEST(GroupedRowLayout, PlacementWidensCellsToTheWidth)
{
    const Geometry palette { 44, 8, { 9 } };
    // Five columns share 300 - 4 × 8 = 268, so a cell is 53.6 wide and a 44 wide item sits 4.8
    // inside it. The second row of four is 238.4 wide and starts at 30.8, which puts its first
    // item at 35.6.
    const auto frames = palette.place(QRectF(0, 0, 300, 96), 9, [](int, double) { return 44.0; });
    expectOrigins(origins(frames),
        { { 4.8, 0 }, { 66.4, 0 }, { 128, 0 }, { 189.6, 0 }, { 251.2, 0 }, { 35.6, 52 }, { 97.2, 52 },
            { 158.8, 52 }, { 220.4, 52 } });
    EXPECT_EQ(frames[0]->size(), QSizeF(44, 44));
}

TEST(GroupedRowLayout, NarrowWidthsAndMissingSubviews)
{
    const Geometry small { 28, 4, { 3, 4, 2 } };
    // Narrower than one item: one column of full-size cells from the left edge.
    const auto narrow = small.place(QRectF(5, 0, 20, 400), 2, [](int, double slot) { return slot; });
    // The cell keeps its 28 although the bounds are 20 wide, so it reaches past the right edge
    // instead of shrinking.
    expectOrigins(origins(narrow), { { 5, 0 }, { 5, 32 } });
    EXPECT_EQ(narrow[0]->width(), 28);
    // Fewer subviews than the groups name: later groups place what is left.
    const auto few = small.place(QRectF(0, 0, 92, 124), 4, [](int, double) { return 28.0; });
    expectOrigins(origins(few), { { 0, 0 }, { 32, 0 }, { 64, 0 }, { 32, 32 } });
    // More subviews than the groups name: the extra ones are not placed.
    const auto many = (Geometry { 28, 4, { 2 } }).place(QRectF(0, 0, 92, 124), 3, {});
    EXPECT_FALSE(many[2].has_value());
}

TEST(GroupedRowLayout, LaysOutWidgets)
{
    QWidget host;
    // The host is the parent of the layout and the cells and deletes them when it leaves scope. It
    // is never shown, so `setGeometry` is called by hand.
    auto *layout = new GroupedRowLayout(28, 4, { 3, 4, 2 }, &host);
    std::vector<QWidget *> cells;
    for (int i = 0; i < 9; ++i) {
        auto *cell = new QWidget(&host);
        cell->setFixedSize(28, 28);
        layout->addWidget(cell);
        cells.push_back(cell);
    }
    EXPECT_EQ(layout->sizeHint(), QSize(124, 92));
    EXPECT_EQ(layout->heightForWidth(92), 124);
    layout->setGeometry(QRect(0, 0, 92, 124));
    EXPECT_EQ(cells[6]->geometry(), QRect(32, 64, 28, 28));
    EXPECT_EQ(cells[8]->geometry(), QRect(48, 96, 28, 28));
}

} // namespace
} // namespace tessaly

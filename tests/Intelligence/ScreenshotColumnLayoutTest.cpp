/*
 * Checks how screenshots are spread over columns and how tall each card is. Every test fills a
 * request, runs layoutScreenshotColumns and reads the maps and column lists it returns. New cards
 * are handed out newest first, each to the shortest column, while a column lists its cards in
 * input order. The columnOf and itemHeights of one result can be fed back as previousColumns and
 * previousHeights, so that cards stay where they were when the list changes.
 */
#include "ClusterTestSupport.h"

#include "Intelligence/ScreenshotColumnLayout.h"

#include <gtest/gtest.h>

#include <limits>

namespace tessaly::test {
namespace {

// Caption block: 15 + 18 + 4 + 18 + 4 = 59; card = header + inset + image + 59 + 18 + 28.
constexpr double caption = 59;
// The 28 is the rowSpacing that request() sets, so each height includes the gap to the next card.
// A change to the line heights or row spacing there has to be carried over to these two constants.
constexpr double fixedParts = caption + 18 + 28;

// Two columns of 198 points (456 - 2 x 20 margins - 20 gap), so images are 162 wide.
ScreenshotColumnLayoutRequest request(std::vector<Screenshot> screenshots, int columns = 2)
{
    ScreenshotColumnLayoutRequest r;
    r.screenshots = std::move(screenshots);
    r.availableWidth = 456;
    r.spacing = 20;
    r.rowSpacing = 28;
    r.lineHeights = { 15, 18 };
    r.columnCount = columns;
    return r;
}

// Reduces the layout to ids but keeps both orders, so one comparison covers the column a card is
// in and its place there.
std::vector<std::vector<QUuid>> columnIDs(const ScreenshotColumnLayout &layout)
{
    std::vector<std::vector<QUuid>> ids;
    for (const auto &column : layout.columns) {
        ids.emplace_back();
        for (const Screenshot &s : column)
            ids.back().push_back(s.id());
    }
    return ids;
}

TEST(ColumnLayout, NoWidthGivesNothing)
{
    // NaN compares false with every number, so a plain width <= 0 check would let it through.
    for (double width : { 0.0, -10.0, std::numeric_limits<double>::quiet_NaN() }) {
        ScreenshotColumnLayoutRequest r = request({ shot(1, 0) });
        r.availableWidth = width;
        const ScreenshotColumnLayout layout = layoutScreenshotColumns(r);
        EXPECT_TRUE(layout.columns.empty() && layout.columnOf.isEmpty() && layout.columnHeights.empty()
            && layout.itemHeights.isEmpty() && layout.screenshotsByID.isEmpty());
    }
}

struct HeightCase {
    const char *name;
    int64_t width;
    int64_t height;
    double availableWidth;
    double expectedImageHeight; // card height less the fixed parts
};

class CardHeights : public ::testing::TestWithParam<HeightCase> {};

TEST_P(CardHeights, FromTheImageAspectWithinTheCap)
{
    const HeightCase &c = GetParam();
    ScreenshotColumnLayoutRequest r = request({ shot(1, 0, c.width, c.height) });
    r.availableWidth = c.availableWidth;
    const ScreenshotColumnLayout layout = layoutScreenshotColumns(r);
    EXPECT_DOUBLE_EQ(layout.itemHeights.value(clusterID(1)), c.expectedImageHeight + fixedParts);
}

// At 162 points wide, 1000 x 2000 gives 162 x 2 = 324. 1000 x 3000 would give 486 and is held at
// 2.4 x 162 = 388.8. A zero side yields no usable ratio, so the image counts as square. In the
// narrow column the insets exceed the 18 points, the width is raised to 1 and the height is 2.
INSTANTIATE_TEST_SUITE_P(ColumnLayout, CardHeights,
    ::testing::Values(HeightCase { "aspect", 1000, 2000, 456, 324 }, // 162 wide
        HeightCase { "capAt2_4", 1000, 3000, 456, 2.4 * 162 },
        HeightCase { "zeroWidthIsSquare", 0, 2000, 456, 162 },
        HeightCase { "zeroHeightIsSquare", 1000, 0, 456, 162 },
        // Columns of (96 - 40 - 20) / 2 = 18 points: the image is 1 point wide.
        HeightCase { "narrowColumn", 1000, 2000, 96, 2 }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ColumnLayout, StackCards)
{
    // With square images the height equals the width, so any width lost to a stack shows directly
    // in the height.
    const Screenshot open = shot(1, 0, 1000, 1000), closed = shot(2, 0, 1000, 1000), plain = shot(3, 0, 1000, 1000);
    ScreenshotColumnLayoutRequest r = request({ open, closed, plain });
    r.stackIDs = { open.id(), closed.id() };
    r.expandedStackID = open.id();
    r.stackInset = 10;
    const ScreenshotColumnLayout layout = layoutScreenshotColumns(r);
    // An open stack keeps the full image width and gains 34 points of header. A closed one gives
    // up stackInset in width and has it as space above: 10 + (162 - 10), which again makes 162.
    EXPECT_DOUBLE_EQ(layout.itemHeights.value(open.id()), 34 + 162 + fixedParts);
    EXPECT_DOUBLE_EQ(layout.itemHeights.value(closed.id()), 10 + 152 + fixedParts);
    EXPECT_DOUBLE_EQ(layout.itemHeights.value(plain.id()), 162 + fixedParts);
    // Expanded but not a stack: no header.
    r.stackIDs.clear();
    EXPECT_DOUBLE_EQ(layoutScreenshotColumns(r).itemHeights.value(open.id()), 162 + fixedParts);
}

TEST(ColumnLayout, NewestFirstIntoTheShortestColumnLeftOnTies)
{
    const Screenshot older = shot(1, 0), newer = shot(2, 10);
    // Both columns start empty, a tie, so newer goes left and older then finds the right one
    // shorter. Passing older first shows that dates, not input order, decide the placement.
    const ScreenshotColumnLayout two = layoutScreenshotColumns(request({ older, newer }));
    EXPECT_EQ(columnIDs(two), (std::vector<std::vector<QUuid>> { { newer.id() }, { older.id() } }));

    // One column: input order, one height that sums every card; a repeated id is placed once.
    const ScreenshotColumnLayout one = layoutScreenshotColumns(request({ older, newer, shot(1, 99, 1, 1) }, 1));
    EXPECT_EQ(columnIDs(one), (std::vector<std::vector<QUuid>> { { older.id(), newer.id() } }));
    ASSERT_EQ(one.columnHeights.size(), 1u);
    EXPECT_DOUBLE_EQ(one.columnHeights[0], one.itemHeights.value(older.id()) + one.itemHeights.value(newer.id()));
    // The third entry repeats id 1 with another date and size; the first entry wins.
    EXPECT_EQ(one.screenshotsByID.value(older.id()), older);
    EXPECT_EQ(one.itemHeights.size(), 2);
}

struct AdaptiveCase {
    double contentWidth;
    size_t columns;
};

class AdaptiveColumns : public ::testing::TestWithParam<AdaptiveCase> {};

TEST_P(AdaptiveColumns, CountFollowsTheWidth)
{
    // The fixed count of 7 has to lose to adaptiveColumns, and no case expects 7.
    ScreenshotColumnLayoutRequest r = request({ shot(1, 0) }, 7);
    r.adaptiveColumns = true;
    // Adds back the two outer margins, so contentWidth is what is left for the columns and their
    // gaps.
    r.availableWidth = GetParam().contentWidth + 2 * r.spacing;
    EXPECT_EQ(layoutScreenshotColumns(r).columns.size(), GetParam().columns);
}

// The cases fit one column per 178 points, rounded down, with a minimum of two: 533 falls just
// short of three columns, 534 reaches them, 1780 gives ten, and 100 is raised to two.
INSTANTIATE_TEST_SUITE_P(ColumnLayout, AdaptiveColumns,
    ::testing::Values(AdaptiveCase { 800, 4 }, AdaptiveCase { 533, 2 }, AdaptiveCase { 100, 2 },
        AdaptiveCase { 534, 3 }, AdaptiveCase { 1780, 10 }));

TEST(ColumnLayout, EarlierPlacementIsKeptOrExtended)
{
    const Screenshot a = shot(1, 0), b = shot(2, 10), c = shot(3, 20), d = shot(4, 30, 1000, 500);
    const ScreenshotColumnLayout first = layoutScreenshotColumns(request({ a, b, c }));
    ScreenshotColumnLayoutRequest again = request({ a, b, c });
    again.previousColumns = first.columnOf;
    again.previousHeights = first.itemHeights;
    const ScreenshotColumnLayout kept = layoutScreenshotColumns(again);
    EXPECT_EQ(kept.columnOf, first.columnOf);
    EXPECT_EQ(columnIDs(kept), columnIDs(first));
    // A placement reused whole leaves columnHeights empty, so a caller must not index it without
    // checking.
    EXPECT_TRUE(kept.columnHeights.empty());

    // c newest went left, b right, a left. Remove c, add d: a and b stay; d goes to the column
    // that is shorter without c, the left one (a's 429 against b's 429: a tie, left).
    ScreenshotColumnLayoutRequest changed = request({ a, b, d });
    changed.previousColumns = first.columnOf;
    changed.previousHeights = first.itemHeights;
    const ScreenshotColumnLayout extended = layoutScreenshotColumns(changed);
    EXPECT_EQ(extended.columnOf.value(a.id()), first.columnOf.value(a.id()));
    EXPECT_EQ(extended.columnOf.value(b.id()), first.columnOf.value(b.id()));
    EXPECT_EQ(extended.columnOf.value(d.id()), 0);
    // Entries of removed screenshots are dropped, so feeding results back does not pile up old
    // ids.
    EXPECT_FALSE(extended.columnOf.contains(c.id()));

    // With relayoutOnChange everything is placed afresh: d, newest, goes left first.
    changed.relayoutOnChange = true;
    // d is half as tall as wide, so its card is 81 + 105 = 186. b goes right with 429, and a, the
    // oldest, joins d because 186 is less than 429. a is listed before d because the input has it
    // first.
    EXPECT_EQ(columnIDs(layoutScreenshotColumns(changed)),
        (std::vector<std::vector<QUuid>> { { a.id(), d.id() }, { b.id() } }));
}

TEST(ColumnLayout, PlacementFromMoreColumnsThanNow)
{
    const Screenshot a = shot(1, 0), b = shot(2, 10), c = shot(3, 20);
    ScreenshotColumnLayoutRequest r = request({ a, b, c });
    r.previousColumns = { { a.id(), 0 }, { b.id(), 1 }, { c.id(), 4 } };
    // Kept whole: c is drawn in the last column.
    EXPECT_EQ(columnIDs(layoutScreenshotColumns(r)), (std::vector<std::vector<QUuid>> { { a.id() }, { b.id(), c.id() } }));
    // Extended (a new screenshot breaks the whole reuse): c is placed afresh.
    const Screenshot d = shot(4, 5);
    r.screenshots.push_back(d);
    // a and b keep their columns and stand level. c is newer than d, so it is placed first and the
    // tie sends it left; d then finds the right column shorter.
    const ScreenshotColumnLayout extended = layoutScreenshotColumns(r);
    EXPECT_EQ(extended.columnOf.value(a.id()), 0);
    EXPECT_EQ(extended.columnOf.value(b.id()), 1);
    EXPECT_EQ(columnIDs(extended), (std::vector<std::vector<QUuid>> { { a.id(), c.id() }, { b.id(), d.id() } }));
}

} // namespace
} // namespace tessaly::test

// The card sizing by image ratio and the opened stack's frame: its columns, its size and what
// a click in it reaches.

#include "tessaly/Feed/ExpandedGroupFrame.h"
#include "tessaly/Feed/FeedCellDelegate.h"
#include "tessaly/Feed/FeedCellGeometry.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

Screenshot shot(int n, int64_t width = 1000, int64_t height = 800)
{
    Screenshot s(QUuid::fromString(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0'))));
    s.createdAt = QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC).addSecs(n);
    s.width = width;
    s.height = height;
    return s;
}

struct RatioCase {
    int64_t width;
    int64_t height;
    double ratio;
};

TEST(FeedCellSizing, TheImageFrameFollowsTheScreenshotsRatioWithinItsBounds)
{
    const std::vector<RatioCase> cases {
        { 1000, 800, 1.25 }, // its own aspect: nothing cropped
        { 300, 2000, 5.0 / 12.0 }, // a tall capture: 2.4 times as tall as wide, no more
        { 1170, 2532, 1170.0 / 2532.0 },
        { 0, 900, 0.625 }, // unknown size: 1.6 times as tall as wide
        { 1440, 0, 0.625 },
    };
    for (const RatioCase &c : cases) {
        const Screenshot s = shot(1, c.width, c.height);
        EXPECT_DOUBLE_EQ(FeedCellGeometry::frameRatio(s), c.ratio) << c.width << "x" << c.height;
        // A row of that screenshot leaves its image well exactly that ratio (to the pixel).
        const GridDisplayItem item = GridDisplayItem::single(s);
        const QRect row(0, 0, 340, FeedCellDelegate::rowHeight(item, 340, false));
        const QRect well = FeedCellDelegate::thumbnailRect(row);
        EXPECT_NEAR(double(well.height()), well.width() / c.ratio, 1.0) << c.width << "x" << c.height;
    }
}

TEST(FeedCellSizing, RowsOfDifferentShapesDifferInHeightAndFollowTheWidth)
{
    const GridDisplayItem wide = GridDisplayItem::single(shot(1, 2880, 1800));
    const GridDisplayItem tall = GridDisplayItem::single(shot(2, 1170, 2532));
    EXPECT_GT(FeedCellDelegate::rowHeight(tall, 340, false), FeedCellDelegate::rowHeight(wide, 340, false));
    EXPECT_GT(FeedCellDelegate::rowHeight(wide, 500, false), FeedCellDelegate::rowHeight(wide, 340, false));
}

ExpandedGroupFrame frameOf(const std::vector<Screenshot> &members, int columns, double width = 208)
{
    return ExpandedGroupFrame::layout(members, columns, width, { 13, 15 },
        [](const Screenshot &, double) { return 100.0; });
}

std::vector<std::vector<QUuid>> idsOf(const ExpandedGroupFrame &frame)
{
    std::vector<std::vector<QUuid>> ids;
    for (const auto &column : frame.columns) {
        ids.emplace_back();
        for (const auto &card : column)
            ids.back().push_back(card.screenshot.id());
    }
    return ids;
}

TEST(ExpandedGroupFrame, AColumnCountBelowTwoMeansOneColumn)
{
    const std::vector<Screenshot> members { shot(1), shot(2), shot(3) };
    for (const auto &[asked, shown] : std::vector<std::pair<int, size_t>> { { 1, 1 }, { 0, 1 }, { -3, 1 }, { 3, 3 } })
        EXPECT_EQ(frameOf(members, asked, 400).columns.size(), shown) << asked;
}

TEST(ExpandedGroupFrame, OneColumnListsEachMemberOnceInOrderBelowTheControl)
{
    const Screenshot a = shot(1), b = shot(2), c = shot(3);
    const ExpandedGroupFrame frame = frameOf({ b, a, b, c }, 1);
    ASSERT_EQ(idsOf(frame), (std::vector<std::vector<QUuid>> { { b.id(), a.id(), c.id() } }));
    // 208 wide less the two 20-point margins; the columns start 10 points above the control's
    // bottom, then their 20-point margin; 28 points between cards.
    const auto &cards = frame.columns[0];
    EXPECT_DOUBLE_EQ(cards[0].rect.width(), 168);
    EXPECT_DOUBLE_EQ(cards[0].rect.left(), 20);
    EXPECT_DOUBLE_EQ(cards[0].rect.top(), 44 - 10 + 20);
    EXPECT_DOUBLE_EQ(cards[1].rect.top() - cards[0].rect.bottom(), 28);
    EXPECT_DOUBLE_EQ(frame.frame.height(), 34 + 20 + 3 * 100 + 2 * 28 + 20);
    EXPECT_DOUBLE_EQ(frame.frame.width(), 208);
    EXPECT_EQ(frame.membersInOrder().size(), 3u);
    // The capsule is centred, 48 x 28 inside its 44-point-tall control.
    EXPECT_DOUBLE_EQ(frame.capsule.center().x(), 104);
    EXPECT_DOUBLE_EQ(frame.control.height(), 44);
    EXPECT_DOUBLE_EQ(frame.capsule.height(), 28);
}

TEST(ExpandedGroupFrame, SeveralColumnsBalanceNewestFirstAndKeepTheGivenOrderInEach)
{
    const Screenshot oldest = shot(1), middle = shot(2), newest = shot(3);
    const ExpandedGroupFrame frame = frameOf({ oldest, middle, newest }, 2, 400);
    // Newest into the first column, the next into the second, the oldest to the leftmost on the tie.
    EXPECT_EQ(idsOf(frame),
        (std::vector<std::vector<QUuid>> { { oldest.id(), newest.id() }, { middle.id() } }));
    EXPECT_DOUBLE_EQ(frame.columns[1][0].rect.left() - frame.columns[0][0].rect.right(), 20);
}

TEST(ExpandedGroupFrame, NoWidthShowsTheControlAndEmptyColumnsWithTheirMargins)
{
    const ExpandedGroupFrame frame = frameOf({ shot(1), shot(2) }, 2, 0);
    ASSERT_EQ(frame.columns.size(), 2u);
    EXPECT_TRUE(frame.columns[0].empty());
    EXPECT_TRUE(frame.columns[1].empty());
    EXPECT_DOUBLE_EQ(frame.frame.height(), 34 + 40);
    EXPECT_DOUBLE_EQ(frame.frame.width(), 60);
    EXPECT_FALSE(frame.capsule.isEmpty());
}

TEST(ExpandedGroupFrame, AClickOffTheCardsCollapsesAndOnACardReachesThatMember)
{
    const Screenshot a = shot(1), b = shot(2);
    const ExpandedGroupFrame frame = frameOf({ a, b }, 1);
    const QRectF first = frame.columns[0][0].rect;
    using Kind = ExpandedGroupFrame::HitKind;
    const ExpandedGroupFrame::Hit onCard = frame.hitTest(frame.columns[0][1].rect.center());
    EXPECT_EQ(onCard.kind, Kind::member);
    ASSERT_TRUE(onCard.member.has_value());
    EXPECT_EQ(onCard.member->id(), b.id());
    EXPECT_EQ(frame.hitTest(QPointF(100, first.bottom() + 14)).kind, Kind::collapse); // between two cards
    EXPECT_EQ(frame.hitTest(QPointF(10, first.center().y())).kind, Kind::collapse); // the side margin
    EXPECT_EQ(frame.hitTest(frame.capsule.center()).kind, Kind::collapse);
    // The control takes its whole area, also where it overlaps the columns' margin.
    EXPECT_EQ(frame.hitTest(QPointF(104, 40)).kind, Kind::collapse);
    EXPECT_EQ(frame.hitTest(QPointF(10, 10)).kind, Kind::none); // beside the control, above the columns
    EXPECT_EQ(frame.hitTest(QPointF(100, frame.frame.bottom() + 5)).kind, Kind::none);
}

} // namespace
} // namespace tessaly

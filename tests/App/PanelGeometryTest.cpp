// The panel's frames, the anchor's frames, the shown test, the drag clamping, the stored edge
// text, the reminder's close counts, the dock check and the scope menu's counts, as tables.

#include "tessaly/Panel/PanelAnchorWindow.h"
#include "tessaly/App/PanelChrome.h"
#include "tessaly/Panel/PanelGeometry.h"
#include "tessaly/Panel/PanelSearchField.h"
#include "tessaly/UIKit/Coachmarks.h"

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// Both frames start at the same x and at y 0 and share the width; only the height differs. A dock
// at the side can't be expressed this way, so such a screen has to be written out in full.
PanelScreen screenAt(double x, double width, double height, double visibleHeight)
{
    return { QStringLiteral("s"), QRectF(x, 0, width, height), QRectF(x, 0, width, visibleHeight) };
}

// The x comes from the full frame and the height from the visible one. On the right edge of a 1920
// wide screen at x 0, hidden starts at 1920 and shown at 1920 - 240 = 1680; on the left edge they
// are -240 and 0.
TEST(PanelGeometry, FramesFollowTheEdgeTheFullFrameAndTheVisibleHeight)
{
    struct Case {
        PanelScreen screen;
        PanelEdge edge;
        QRectF hidden, shown;
    };
    // The third row starts at x 1920, which catches frames computed from the width alone: its
    // right edge is 1920 + 1920 = 3840.
    const Case cases[] = {
        { screenAt(0, 1920, 1080, 1055), PanelEdge::right, { 1920, 0, 240, 1055 }, { 1680, 0, 240, 1055 } },
        { screenAt(0, 1920, 1080, 1055), PanelEdge::left, { -240, 0, 240, 1055 }, { 0, 0, 240, 1055 } },
        { screenAt(1920, 1920, 1080, 1080), PanelEdge::right, { 3840, 0, 240, 1080 }, { 3600, 0, 240, 1080 } },
        // A dock on the right narrows the visible frame; the panel still sits at the full edge.
        { { QStringLiteral("d"), QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1850, 1055) }, PanelEdge::right,
            { 1920, 0, 240, 1055 }, { 1680, 0, 240, 1055 } },
    };
    for (const Case &c : cases) {
        const PanelFrames frames = PanelGeometry::panelFrames(c.screen, c.edge);
        EXPECT_EQ(frames.hidden, c.hidden) << c.screen.frame.x() << int(c.edge);
        EXPECT_EQ(frames.shown, c.shown) << c.screen.frame.x() << int(c.edge);
    }
}

TEST(PanelGeometry, AnchorRestsMidEdgeAndDocksOnThePanelsInnerSide)
{
    const PanelScreen small { QStringLiteral("s"), QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875) };
    // The tab is centred in the visible height, not the full one: (875 - 88) / 2 = 393.5. Its x is
    // 1440 - 33 = 1407.
    EXPECT_EQ(PanelGeometry::edgeFrame(small, PanelEdge::right), QRectF(1407, 393.5, 33, 88));
    EXPECT_EQ(PanelGeometry::edgeFrame(small, PanelEdge::left), QRectF(0, 393.5, 33, 88));
    const PanelFrames right { QRectF(1440, 0, 240, 875), QRectF(1200, 0, 240, 875) };
    // Docked, the tab touches the shown panel's inner side: 1200 - 33 = 1167 on the right edge,
    // and 0 + 240 = 240 on the left.
    EXPECT_EQ(PanelGeometry::dockedFrame(right, PanelEdge::right).x(), 1167);
    const PanelFrames left { QRectF(-240, 0, 240, 875), QRectF(0, 0, 240, 875) };
    EXPECT_EQ(PanelGeometry::dockedFrame(left, PanelEdge::left).x(), 240);
}

TEST(PanelGeometry, ShownWithinOnePointAndDragsClampToThePanelWidth)
{
    const PanelFrames frames = PanelGeometry::panelFrames(screenAt(0, 1920, 1080, 1055), PanelEdge::right);
    // The shown x is 1680 and the tolerance includes its limit, so 1681 still counts and 1681.5
    // does not.
    EXPECT_TRUE(PanelGeometry::isAtShownPosition(1681.0, frames));
    EXPECT_FALSE(PanelGeometry::isAtShownPosition(1681.5, frames));
    // Offsets count inwards from the hidden x of 1920. -10 is held at 1920, 100 gives 1820, and
    // 400 stops at the panel's width of 240, which is 1680.
    const std::pair<double, double> drags[] = { { -10, 1920 }, { 100, 1820 }, { 400, 1680 } };
    for (const auto &[offset, x] : drags)
        EXPECT_EQ(PanelGeometry::anchorDragFrame(frames, PanelEdge::right, offset).x(), x) << offset;
    // A swipe runs the other way, from the shown x towards the edge: 60 gives 1740, while -30
    // would pull the panel further in and leaves it at 1680.
    EXPECT_EQ(PanelGeometry::swipeFrame(frames, PanelEdge::right, -30).x(), 1680);
    EXPECT_EQ(PanelGeometry::swipeFrame(frames, PanelEdge::right, 60).x(), 1740);
    // Moving into the screen is positive on both edges, so the sign flips for the right edge only.
    EXPECT_EQ(PanelGeometry::intoScreen(-80, PanelEdge::right), 80);
    EXPECT_EQ(PanelGeometry::intoScreen(80, PanelEdge::left), 80);
}

TEST(PanelGeometry, ScreenUnderThePointerElseTheWindowsElseTheMain)
{
    const std::vector<PanelScreen> screens = { screenAt(0, 1920, 1080, 1080), screenAt(1920, 1920, 1080, 1080) };
    EXPECT_EQ(PanelGeometry::chooseScreen(screens, QPointF(2000, 10), std::nullopt)->frame.x(), 1920);
    EXPECT_EQ(PanelGeometry::chooseScreen(screens, std::nullopt, QPointF(2000, 10))->frame.x(), 1920);
    // The point lies on neither screen and there is no window position, so the first screen in the
    // list is taken. With an empty list the result is empty and must be tested before use.
    EXPECT_EQ(PanelGeometry::chooseScreen(screens, QPointF(-5, -5), std::nullopt)->frame.x(), 0);
    EXPECT_FALSE(PanelGeometry::chooseScreen({}, QPointF(0, 0), std::nullopt));
}

TEST(PanelEdgeText, OnlyTheExactWordLeftReadsAsLeft)
{
    // The match is case-sensitive, and empty or unknown text falls back to the right edge.
    const std::pair<QString, PanelEdge> cases[] = { { QString(), PanelEdge::right },
        { QStringLiteral("right"), PanelEdge::right }, { QStringLiteral("RIGHT"), PanelEdge::right },
        { QStringLiteral("Left"), PanelEdge::right }, { QStringLiteral("LEFT"), PanelEdge::right },
        { QStringLiteral("top"), PanelEdge::right }, { QStringLiteral("left"), PanelEdge::left } };
    for (const auto &[raw, edge] : cases)
        EXPECT_EQ(PanelChrome::edgeFromRawValue(raw), edge) << raw.toStdString();
    EXPECT_EQ(PanelChrome::edgeRawValue(PanelEdge::left), QStringLiteral("left"));
    EXPECT_EQ(PanelChrome::edgeRawValue(PanelEdge::right), QStringLiteral("right"));
}

TEST(PanelReminder, ShowsOnTheThirdSeventhAndEveryCountEndingInSevenFromSeventeen)
{
    for (int count = 1; count <= 40; ++count) {
        // 3 is a single case, so 13 and 23 must stay silent, whereas 7 repeats every ten counts.
        const bool expected = count == 3 || count == 7 || count == 17 || count == 27 || count == 37;
        EXPECT_EQ(Coachmarks::closeCountShowsReminder(count), expected) << count;
    }
}

TEST(PanelAnchorDockCheck, UndocksOnlyAFreshDockWhoseWindowWentAway)
{
    struct Case {
        bool current, docked, visible, undocks;
    };
    const Case cases[] = { { true, true, false, true }, { true, true, true, false }, { false, true, false, false },
        { true, false, false, false }, { false, false, true, false } };
    for (const Case &c : cases)
        EXPECT_EQ(PanelAnchorWindow::dockCheckUndocks(c.current, c.docked, c.visible), c.undocks)
            << c.current << c.docked << c.visible;
}

TEST(PanelSearchScope, CountsPerOptionAndTheSelectedOption)
{
    const std::map<ScreenshotOrigin, int64_t> counts
        = { { ScreenshotOrigin::thisComputer, 3 }, { ScreenshotOrigin::imported, 4 } };
    // Option 0 is the sum over the origins, 3 + 4 = 7. Option 2 has no entry in the map and must
    // read as 0.
    const int64_t expected[] = { 7, 3, 0, 4 };
    for (size_t option = 0; option < std::size(expected); ++option)
        EXPECT_EQ(PanelSearchField::optionCount(option, counts), expected[option]) << option;
    EXPECT_TRUE(PanelSearchField::optionRowText(1, counts).endsWith(QStringLiteral("  3")));
    EXPECT_EQ(PanelSearchField::selectedOption(std::nullopt), 0u);
    EXPECT_EQ(PanelSearchField::selectedOption(ScreenshotOrigin::otherComputers), 2u);
    EXPECT_EQ(PanelSearchField::selectedOption(ScreenshotOrigin::imported), 3u);
}

} // namespace

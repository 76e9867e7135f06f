// The panel over a desktop that places every window itself (a Wayland compositor): it opens and
// closes as an ordinary window, with no slide, no tab at the edge and no warm-up out of sight,
// and goes away when another program's window takes the keyboard.

#include "PanelTestSupport.h"

#include "Platform/PanelWindow/WaylandPanelWindowSystem.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

class PanelWithoutWindowPositionsTest : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override
    {
        fakeWindows.setGrantsWindowPositions(false);
        // The slide would run if positions were granted.
        motion.setReduceMotion(false);
        start({}, 0);
        makePanel();
    }
    bool anchorVisible() { return panel->anchor().panel() && panel->anchor().panel()->isVisible(); }
};

TEST_F(PanelWithoutWindowPositionsTest, ThePanelOpensAndClosesAtOnceWithNoTab)
{
    EXPECT_FALSE(anchorVisible()) << "no tab at an edge the desktop does not grant";
    panel->slideIn(false);
    EXPECT_FALSE(panel->isAnimating());
    EXPECT_TRUE(panel->window()->isVisible());
    EXPECT_TRUE(panel->isPanelShown());
    EXPECT_FALSE(anchorVisible()) << "nor beside the panel";
    EXPECT_EQ(posted,
        (QStringList {
            QStringLiteral("tessaly.panelWillReveal"), QStringLiteral("tessaly.panelDidReveal") }));
    panel->hidePanel();
    EXPECT_FALSE(panel->isAnimating());
    EXPECT_FALSE(panel->window()->isVisible());
    EXPECT_FALSE(anchorVisible());
    EXPECT_EQ(posted.last(), QStringLiteral("tessaly.panelDidHide"));
}

TEST_F(PanelWithoutWindowPositionsTest, NothingIsMappedOutOfSight)
{
    controller().warmUpWindow();
    EXPECT_FALSE(controller().isWarmingUp());
    EXPECT_FALSE(panel->window()->isVisible());
    panel->anchor().warmUp();
    EXPECT_FALSE(anchorVisible());
}

class PanelOverWaylandTest : public ::testing::Test, public PanelFixture {
protected:
    PanelOverWaylandTest()
        : PanelFixture(&wayland)
    {
    }
    void SetUp() override
    {
        customise
            = [](HistoryPanel::Dependencies &deps) { deps.ownPid = QCoreApplication::applicationPid(); };
        start({}, 0);
        makePanel();
    }
    WaylandPanelWindowSystem wayland;
};

TEST_F(PanelOverWaylandTest, AnotherProgramTakingTheKeyboardHidesThePanelUnlessPinned)
{
    for (const bool pinned : { false, true }) {
        settings->setPanelPinned(pinned);
        wayland.applicationActivityChanged(true);
        panel->slideIn(false);
        ASSERT_TRUE(panel->isPanelShown());
        wayland.applicationActivityChanged(false);
        EXPECT_EQ(panel->window()->isVisible(), pinned) << "pinned " << pinned;
        panel->hidePanel();
    }
}

} // namespace

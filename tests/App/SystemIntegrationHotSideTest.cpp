// The screen-edge hot zone: where it lies for each state of the panel, which events it reports
// and in which order, and how it follows screen changes.

#include "Core/ManualClock.h"
#include "Platform/PanelWindow/FakePanelWindowSystem.h"
#include "Platform/Windowing/FakePointerZoneSurface.h"
#include "tessaly/SystemIntegration/HotSideTrackingWindow.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace tessaly;
using namespace std::chrono_literals;

namespace {

using Frame = HotSideTrackingWindow::Frame;

struct GeometryCase {
    const char *name;
    QRectF screen;
    QRectF workArea;
    PanelEdge edge;
    bool shown;
    std::optional<QRectF> panel;
    Frame expected;
};

TEST(SystemIntegrationHotSide, TheZoneFollowsThePanelsStateAndEdgeWithinTheWorkArea)
{
    const QRectF screen(0, 0, 1440, 900);
    // A 24 px bar along the top (the tray's): the panel's coordinates grow upwards.
    const QRectF belowTopBar(0, 0, 1440, 876);
    const GeometryCase cases[] = {
        { "hidden, right edge", screen, screen, PanelEdge::right, false, std::nullopt,
            { { 1435, 0, 5, 900 }, std::nullopt } },
        { "hidden, left edge of a screen left of the primary", { -1920, 0, 1920, 1080 },
            { -1920, 0, 1920, 1080 }, PanelEdge::left, false, std::nullopt,
            { { -1920, 0, 5, 1080 }, std::nullopt } },
        { "hidden, a panel window does not matter", screen, screen, PanelEdge::right, false,
            QRectF(1440, 25, 240, 850), { { 1435, 0, 5, 900 }, std::nullopt } },
        { "shown, right edge", screen, screen, PanelEdge::right, true, QRectF(1200, 25, 240, 850),
            { { 1167, 0, 273, 900 }, QRectF(0, 25, 268, 850) } },
        { "shown, left edge", screen, screen, PanelEdge::left, true, QRectF(0, 25, 240, 850),
            { { 0, 0, 273, 900 }, QRectF(5, 25, 268, 850) } },
        { "shown without a window: no panel part", screen, screen, PanelEdge::right, true, std::nullopt,
            { { 1167, 0, 273, 900 }, std::nullopt } },
        { "shown, a panel narrower than the outer strip", screen, screen, PanelEdge::right, true,
            QRectF(1437, 0, 3, 900), { { 1167, 0, 273, 900 }, QRectF(237, 0, 33, 900) } },
        { "hidden, below a top bar: never over the bar", screen, belowTopBar, PanelEdge::right, false,
            std::nullopt, { { 1435, 0, 5, 876 }, std::nullopt } },
        { "shown, below a top bar", screen, belowTopBar, PanelEdge::right, true, QRectF(1200, 0, 240, 876),
            { { 1167, 0, 273, 876 }, QRectF(0, 0, 268, 876) } },
        { "hidden, a dock along the right edge takes the whole strip", screen, QRectF(0, 0, 1392, 900),
            PanelEdge::right, false, std::nullopt, { QRectF(), std::nullopt } },
    };
    for (const GeometryCase &c : cases)
        EXPECT_EQ(HotSideTrackingWindow::frameFor(c.screen, c.workArea, c.edge, c.shown, c.panel, 240, 33),
            c.expected)
            << c.name;
}

struct ZoneFixture : ::testing::Test {
    ZoneFixture()
    {
        HotSideTrackingWindow::Dependencies deps;
        deps.surface = &surface;
        deps.windowSystem = &windows;
        deps.clock = &clock;
        deps.panelScreen = [this]() -> std::optional<PanelScreen> {
            if (windows.screens().empty())
                return std::nullopt;
            return windows.screens().front();
        };
        deps.panelFrame = [this] { return panel; };
        deps.isPanelShown = [this] { return shown; };
        deps.panelEdge = [this] { return edge; };
        deps.active = [this] { return active; };
        zone = std::make_unique<HotSideTrackingWindow>(deps);
        zone->onEnter = [this] { calls << QStringLiteral("enter"); };
        zone->onExit = [this] { calls << QStringLiteral("exit"); };
        zone->onPanelEnter = [this] { calls << QStringLiteral("panel"); };
    }
    // The pointer moves to `at` (panel coordinates) and the surface reports the crossing.
    void movePointer(QPointF at)
    {
        windows.setPointer(at);
        Q_EMIT surface.pointerCrossed();
    }
    void showPanel()
    {
        shown = true;
        panel = QRectF(1200, 25, 240, 850);
        zone->updateFrame();
    }

    ManualClock clock;
    FakePanelWindowSystem windows { { PanelScreen {
        QStringLiteral("A"), { 0, 0, 1440, 900 }, { 0, 0, 1440, 875 } } } };
    FakePointerZoneSurface surface;
    std::optional<QRectF> panel;
    bool shown = false;
    bool active = true;
    PanelEdge edge = PanelEdge::right;
    QStringList calls;
    std::unique_ptr<HotSideTrackingWindow> zone;
};

TEST_F(ZoneFixture, OnlyTheHiddenStripTakesThePointerAndNeverOverTheReservedTop)
{
    zone->updateFrame();
    // Qt's coordinates: the fake flips y about the top of the screens. The work area leaves the
    // top 25 out.
    EXPECT_EQ(surface.area, QRegion(1435, 25, 5, 875));

    // Around a shown panel no surface lies: the panel tells of its own enter and leave, and the
    // rest of the zone is other programs' windows, whose clicks are theirs.
    showPanel();
    EXPECT_TRUE(surface.area.isEmpty());
    EXPECT_EQ(zone->frame()->zone, QRectF(1167, 0, 273, 875));

    // With the hot side off, the hidden strip takes nothing either.
    active = false;
    shown = false;
    zone->updateFrame();
    EXPECT_TRUE(surface.area.isEmpty());
}

TEST_F(ZoneFixture, BesideTheShownPanelThePointerIsFollowedUntilItLeavesTheZone)
{
    showPanel();
    EXPECT_FALSE(surface.following);
    movePointer(QPointF(1300, 400)); // the panel's enter
    EXPECT_EQ(calls, (QStringList { QStringLiteral("enter"), QStringLiteral("panel") }));
    EXPECT_FALSE(surface.following);

    calls.clear();
    movePointer(QPointF(1180, 400)); // the panel's leave, into the anchor column
    EXPECT_TRUE(surface.following);
    EXPECT_TRUE(calls.isEmpty());
    movePointer(QPointF(1170, 300)); // a move followed, still in the column
    EXPECT_TRUE(surface.following);
    EXPECT_TRUE(calls.isEmpty());

    movePointer(QPointF(1100, 300)); // a move followed, out of the zone
    EXPECT_EQ(calls, QStringList { QStringLiteral("exit") });
    EXPECT_FALSE(surface.following);

    // The panel hidden while the pointer is in the column: nothing follows it any more.
    movePointer(QPointF(1300, 400));
    movePointer(QPointF(1180, 400));
    ASSERT_TRUE(surface.following);
    shown = false;
    panel.reset();
    zone->updateFrame();
    EXPECT_FALSE(surface.following);
}

TEST_F(ZoneFixture, APanelRevealedUnderThePointerOnItsOuterStripFollowsItIntoThePanel)
{
    // The dwell at the edge: the panel comes up with the pointer on its outermost pixels, already
    // in its window, so the window tells of no later move into the panel's part.
    windows.setPointer(QPointF(1438, 400));
    showPanel();
    EXPECT_EQ(calls, QStringList { QStringLiteral("enter") });
    EXPECT_TRUE(surface.following);

    calls.clear();
    movePointer(QPointF(1300, 400)); // a move followed, into the panel's part
    EXPECT_EQ(calls, QStringList { QStringLiteral("panel") });
    EXPECT_FALSE(surface.following) << "the panel's own leave tells of the next crossing";
}

TEST_F(ZoneFixture, ThePointerOverTheReservedTopIsOutOfTheZone)
{
    showPanel();
    movePointer(QPointF(1300, 400));
    calls.clear();
    movePointer(QPointF(1430, 890)); // up into the top bar, above the panel
    EXPECT_EQ(calls, QStringList { QStringLiteral("exit") });
    EXPECT_FALSE(surface.following);
}

TEST_F(ZoneFixture, WithoutAScreenNothingChanges)
{
    zone->updateFrame();
    const int changes = surface.areaChanges;
    windows.setScreens({});
    zone->updateFrame();
    EXPECT_EQ(surface.areaChanges, changes);
    EXPECT_EQ(zone->frame()->zone, QRectF(1435, 0, 5, 875));
}

TEST_F(ZoneFixture, APointerAlreadyAtTheEdgeEntersWithoutMoving)
{
    windows.setPointer(QPointF(1439, 400));
    zone->updateFrame();
    EXPECT_EQ(calls, QStringList { QStringLiteral("enter") });
    // The same frame again, the pointer still: nothing more.
    zone->updateFrame();
    EXPECT_EQ(calls, QStringList { QStringLiteral("enter") });
}

TEST_F(ZoneFixture, CallbacksComeInTheirOrderAndOnlyOnChanges)
{
    showPanel();
    movePointer(QPointF(1300, 400)); // straight into the panel's part
    EXPECT_EQ(calls, (QStringList { QStringLiteral("enter"), QStringLiteral("panel") }));

    calls.clear();
    movePointer(QPointF(1438, 400)); // the outermost strip at the screen edge: out of the panel's part
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(zone->isPointerInside());
    EXPECT_FALSE(zone->isPointerInsidePanel());

    movePointer(QPointF(1180, 400)); // back into the part, through the anchor column
    EXPECT_EQ(calls, QStringList { QStringLiteral("panel") });

    calls.clear();
    movePointer(QPointF(700, 400)); // beyond the anchor column
    EXPECT_EQ(calls, QStringList { QStringLiteral("exit") });
    movePointer(QPointF(600, 400));
    EXPECT_EQ(calls, QStringList { QStringLiteral("exit") });
}

TEST_F(ZoneFixture, ABurstOfScreenChangesUpdatesOnce)
{
    zone->updateFrame();
    zone->startObservingScreens();
    zone->startObservingScreens(); // a second call observes nothing twice
    const int before = zone->frameUpdates();
    const PanelScreen wide { QStringLiteral("B"), { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1050 } };
    windows.setScreens({ wide });
    windows.setScreens({ wide });
    windows.setScreens({ wide });
    EXPECT_EQ(zone->screenParametersGeneration(), 3);
    clock.advance(0ms);
    EXPECT_EQ(zone->frameUpdates(), before + 1);
    EXPECT_EQ(zone->frame()->zone, QRectF(1915, 0, 5, 1050));
}

} // namespace

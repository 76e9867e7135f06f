// The panel offscreen over a desktop layer the test drives: the reveal and hide with their
// notifications and the anchor's docking, the slide's curve and its end, Escape while pinned,
// the automatic hides and what holds them, the anchor drag threshold and the search row.

#include "FeedScreenTestSupport.h"
#include "PanelTestSupport.h"
#include "StoreWindowFakes.h"

#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/Panel/PanelAnchorView.h"
#include "tessaly/Panel/PanelSearchField.h"
#include "tessaly/Panel/PanelTopBar.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

class PanelWindowTest : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override
    {
        start({}, 0);
        makePanel();
    }
};

TEST_F(PanelWindowTest, RevealSitsAtTheShownFrameDocksTheAnchorAndAnnouncesItself)
{
    // The anchor's frame is (1887, 483.5); its native window lies on whole pixels.
    EXPECT_EQ(anchorFrame(), QRectF(1887, 484, 33, 88));
    panel->slideIn(false);
    EXPECT_TRUE(panel->isPanelShown());
    EXPECT_EQ(windowFrame(), QRectF(1680, 0, 240, 1055));
    EXPECT_TRUE(panel->anchor().isDockedToPanel());
    EXPECT_EQ(anchorFrame(), QRectF(1647, 484, 33, 88));
    EXPECT_EQ(posted,
        (QStringList {
            QStringLiteral("tessaly.panelWillReveal"), QStringLiteral("tessaly.panelDidReveal") }));
    EXPECT_TRUE(controller().awaitingPointerEntry());
    EXPECT_TRUE(panel->autoHide().monitorInstalled());

    panel->hidePanel();
    EXPECT_FALSE(panel->window()->isVisible());
    EXPECT_FALSE(panel->anchor().isDockedToPanel());
    EXPECT_EQ(anchorFrame(), QRectF(1887, 484, 33, 88));
    EXPECT_EQ(posted.last(), QStringLiteral("tessaly.panelDidHide"));
    EXPECT_FALSE(panel->autoHide().watchersRunning());
}

TEST_F(PanelWindowTest, LeftEdgeAndAScreenChangeMoveAShownPanelAtOnce)
{
    settings->setPanelEdge(PanelEdge::left);
    panel->slideIn(false);
    EXPECT_EQ(windowFrame(), QRectF(0, 0, 240, 1055));
    EXPECT_EQ(anchorFrame().x(), 240);
    fakeWindows.setScreens(
        { { QStringLiteral("wide"), QRectF(0, 0, 2560, 1440), QRectF(0, 0, 2560, 1400) } });
    clock.advance(std::chrono::milliseconds(0));
    settle();
    EXPECT_EQ(windowFrame(), QRectF(0, 0, 240, 1400));
}

TEST_F(PanelWindowTest, TwoDisplaysTheRevealOpensOnTheOneUnderThePointerAndStaysThere)
{
    fakeWindows.setScreens({ fullHdScreen(),
        { QStringLiteral("two"), QRectF(1920, 0, 1920, 1080), QRectF(1920, 0, 1920, 1080) } });
    fakeWindows.setPointer(QPointF(2500, 400));
    panel->slideIn(false);
    EXPECT_EQ(windowFrame(), QRectF(3600, 0, 240, 1080));
    EXPECT_EQ(anchorFrame(), QRectF(3600 - 33, 496, 33, 88));
    // The pointer moving to the first display does not move the panel until the next reveal.
    fakeWindows.setPointer(QPointF(100, 400));
    EXPECT_TRUE(panel->isPanelShown());
    panel->hidePanel();
    EXPECT_EQ(anchorFrame(), QRectF(3840 - 33, 496, 33, 88));
    panel->slideIn(false);
    EXPECT_EQ(windowFrame(), QRectF(1680, 0, 240, 1055));
}

TEST_F(PanelWindowTest, TheSlideRunsOnTheRevealCurveUntilItsEnd)
{
    const QEasingCurve curve = HistoryPanelController::revealCurve();
    EXPECT_EQ(curve.type(), QEasingCurve::BezierSpline);
    // (0.2, 0.8, 0.2, 1): two thirds of the way after a fifth of the time.
    EXPECT_GT(curve.valueForProgress(0.2), 0.65);
    EXPECT_GT(curve.valueForProgress(0.5), 0.9);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(1.0), 1.0);
    motion.setReduceMotion(false);
    int steps = 0;
    QObject::connect(&controller(), &HistoryPanelController::slideStepped, [&steps] { ++steps; });
    panel->slideIn(false);
    EXPECT_TRUE(panel->isAnimating());
    EXPECT_FALSE(panel->isPanelShown());
    controller().finishAnimation();
    EXPECT_FALSE(panel->isAnimating());
    EXPECT_TRUE(panel->isPanelShown());
    EXPECT_GE(steps, 1);
    EXPECT_EQ(posted.last(), QStringLiteral("tessaly.panelDidReveal"));
}

// The shared animation timer's first tick after a start also counts the time back to its
// previous tick, from before the start while another animation runs: the slide takes its place
// from the time really elapsed since it started, so it neither skips ahead nor ends early.
TEST_F(PanelWindowTest, TheSlideKeepsToTheTimeSinceItsStart)
{
    motion.setReduceMotion(false);
    bool revealed = false;
    QObject::connect(
        &controller(), &HistoryPanelController::revealCompleted, [&revealed] { revealed = true; });
    panel->slideIn(false);
    QAbstractAnimation *slide = controller().runningAnimation();
    ASSERT_NE(slide, nullptr);
    const double hiddenX = 1920, shownX = 1680;
    const auto xAt = [&](double ms) {
        return hiddenX
            + (shownX - hiddenX) * HistoryPanelController::revealCurve().valueForProgress(ms / 150.0);
    };
    clock.advance(std::chrono::milliseconds(60));
    // A tick that counted 140 ms.
    slide->setCurrentTime(140);
    EXPECT_EQ(slide->currentTime(), 60);
    EXPECT_NEAR(windowFrame().x(), xAt(60), 1.0);
    EXPECT_FALSE(revealed);
    // A tick behind the clock catches up with it.
    clock.advance(std::chrono::milliseconds(40));
    slide->setCurrentTime(70);
    EXPECT_EQ(slide->currentTime(), 100);
    EXPECT_NEAR(windowFrame().x(), xAt(100), 1.0);
    // The first tick at or past the slide's length ends it at the shown frame.
    clock.advance(std::chrono::milliseconds(55));
    slide->setCurrentTime(110);
    EXPECT_TRUE(revealed);
    EXPECT_EQ(controller().runningAnimation(), nullptr);
    EXPECT_EQ(windowFrame(), QRectF(1680, 0, 240, 1055));
}

// A capture's completion and the row it adds each ask for the panel, a few frames apart: the
// second ask lets the running reveal go on instead of putting the panel back at its hidden frame
// and sliding it in again. A reveal after a hide, or once the panel is at rest, starts over.
TEST_F(PanelWindowTest, ASecondRevealDuringTheSlideLetsItRunOn)
{
    motion.setReduceMotion(false);
    int revealed = 0;
    QObject::connect(&controller(), &HistoryPanelController::revealCompleted, [&revealed] { ++revealed; });
    panel->slideIn(false);
    QAbstractAnimation *slide = controller().runningAnimation();
    ASSERT_NE(slide, nullptr);
    clock.advance(std::chrono::milliseconds(60));
    slide->setCurrentTime(60);
    const double midway = windowFrame().x();
    ASSERT_LT(midway, 1900);

    panel->slideIn(false);
    EXPECT_EQ(controller().runningAnimation(), slide);
    EXPECT_EQ(windowFrame().x(), midway);
    EXPECT_EQ(posted.count(QStringLiteral("tessaly.panelWillReveal")), 1);
    controller().finishAnimation();
    EXPECT_EQ(revealed, 1);
    EXPECT_TRUE(panel->isPanelShown());

    // A hide taking over mid-way, then a reveal: that one starts from the hidden frame.
    panel->hidePanel();
    QAbstractAnimation *hide = controller().runningAnimation();
    ASSERT_NE(hide, nullptr);
    clock.advance(std::chrono::milliseconds(60));
    hide->setCurrentTime(60);
    panel->slideIn(false);
    EXPECT_NE(controller().runningAnimation(), hide);
    EXPECT_EQ(windowFrame().x(), 1920);
    controller().finishAnimation();
    EXPECT_EQ(revealed, 2);

    // At rest, a reveal slides in anew, as before.
    panel->slideIn(false);
    EXPECT_NE(controller().runningAnimation(), nullptr);
    EXPECT_EQ(windowFrame().x(), 1920);
    controller().finishAnimation();
    EXPECT_EQ(revealed, 3);
    EXPECT_EQ(posted.count(QStringLiteral("tessaly.panelWillReveal")), 3);
}

class PanelWithRowsTest : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override
    {
        start(windowRows(3), 3);
        makePanel();
    }
};

// Becoming active changes nothing the panel shows, so nothing in it repaints: the window manager
// activates the panel in the middle of its slide.
TEST_F(PanelWithRowsTest, BecomingActiveLooksTheSameAndRepaintsNothing)
{
    const auto sameEitherWay = [this] {
        const QPalette palette = panel->window()->palette();
        for (int role = 0; role < QPalette::NColorRoles; ++role)
            if (palette.color(QPalette::Active, QPalette::ColorRole(role))
                != palette.color(QPalette::Inactive, QPalette::ColorRole(role)))
                return false;
        return palette.color(QPalette::Window) == AppColor::background();
    };
    EXPECT_TRUE(sameEitherWay());
    const QPalette before = QApplication::palette();
    QPalette changed = before;
    changed.setColor(QPalette::Inactive, QPalette::Highlight, Qt::darkGray);
    changed.setColor(QPalette::Active, QPalette::Highlight, Qt::blue);
    QApplication::setPalette(changed);
    EXPECT_TRUE(sameEitherWay());
    QApplication::setPalette(before);

    panel->slideIn(false);
    ASSERT_TRUE(processEventsUntil([this] { return panel->window()->windowHandle()->isExposed(); }));
    settle();
    QWidget *rows = panel->window()->feed()->feedView()->viewport();
    ASSERT_TRUE(rows->isVisible());
    int paints = 0;
    PaintCounter counter(paints);
    panel->window()->installEventFilter(&counter);
    for (QWidget *widget : panel->window()->findChildren<QWidget *>())
        widget->installEventFilter(&counter);
    int becameKey = 0;
    panel->window()->onBecameKey = [&becameKey] { ++becameKey; };
    for (QEvent::Type type : { QEvent::WindowDeactivate, QEvent::WindowActivate }) {
        QEvent change(type);
        QApplication::sendEvent(panel->window(), &change);
        settle();
    }
    // The window itself takes the keyboard as it becomes active.
    for (QEvent::Type type : { QEvent::FocusOut, QEvent::FocusIn }) {
        QFocusEvent change(type, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(panel->window(), &change);
        settle();
    }
    EXPECT_EQ(paints, 0);
    EXPECT_EQ(becameKey, 1);
    // A real change still paints.
    rows->update();
    settle();
    EXPECT_GT(paints, 0);
}

TEST_F(PanelWindowTest, EscapeHidesEvenWhenPinned)
{
    settings->setPanelPinned(true);
    panel->setPinned();
    panel->slideIn(false);
    QTest::keyClick(panel->window(), Qt::Key_Escape);
    EXPECT_FALSE(panel->window()->isVisible());
    EXPECT_FALSE(panel->isPinned());
}

TEST_F(PanelWindowTest, AnotherProgramsWindowHidesUnlessSomethingHolds)
{
    struct Case {
        const char *name;
        bool pinned;
        int presentations;
        std::optional<qint64> pid;
        bool hides;
    };
    const Case cases[] = { { "other program", false, 0, 99, true },
        { "no owner known", false, 0, std::nullopt, true }, { "pinned", true, 0, 99, false },
        { "a sheet is open", false, 1, 99, false }, { "our own window", false, 0, 4242, false } };
    for (const Case &c : cases) {
        settings->setPanelPinned(c.pinned);
        panel->slideIn(false);
        for (int i = 0; i < c.presentations; ++i)
            controller().raisePresentationCount();
        fakeWindows.activate(c.pid);
        EXPECT_EQ(!panel->window()->isVisible(), c.hides) << c.name;
        for (int i = 0; i < c.presentations; ++i)
            controller().lowerPresentationCount();
        panel->hidePanel();
    }
}

TEST_F(PanelWindowTest, ADropIntoAnotherProgramHidesAShownPanelAtRestUnlessPinnedOrHeld)
{
    struct Case {
        const char *name;
        bool pinned;
        int presentations;
        bool hides;
    };
    const Case cases[] = { { "at rest", false, 0, true }, { "pinned", true, 0, false },
        { "a sheet is open", false, 1, false } };
    for (const Case &c : cases) {
        settings->setPanelPinned(c.pinned);
        panel->slideIn(false);
        for (int i = 0; i < c.presentations; ++i)
            controller().raisePresentationCount();
        controller().hidePanelAfterDropOut();
        EXPECT_EQ(!panel->window()->isVisible(), c.hides) << c.name;
        for (int i = 0; i < c.presentations; ++i)
            controller().lowerPresentationCount();
        panel->hidePanel();
    }
    // A hidden panel stays hidden; one still sliding in is left to finish.
    settings->setPanelPinned(false);
    controller().hidePanelAfterDropOut();
    EXPECT_FALSE(panel->window()->isVisible());
    motion.setReduceMotion(false);
    panel->slideIn(false);
    ASSERT_TRUE(panel->isAnimating());
    controller().hidePanelAfterDropOut();
    controller().finishAnimation();
    EXPECT_TRUE(panel->isPanelShown());
}

TEST_F(PanelWindowTest, NoAutomaticHideWhileTheSlideRuns)
{
    motion.setReduceMotion(false);
    panel->slideIn(false);
    fakeWindows.activate(99);
    EXPECT_TRUE(panel->window()->isVisible());
    controller().finishAnimation();
    ASSERT_FALSE(panel->isAnimating());
    ASSERT_TRUE(panel->isPanelShown());
    ASSERT_TRUE(panel->autoHide().watchersRunning());
    fakeWindows.activate(98);
    // The hide slides out too.
    EXPECT_TRUE(panel->isAnimating());
    controller().finishAnimation();
    EXPECT_FALSE(panel->window()->isVisible());
}

TEST_F(PanelWindowTest, AnAnchorDragOfEightyRevealsAndSeventyNineGoesBack)
{
    PanelAnchorView *tab = panel->anchor().view();
    // Right edge: moving the pointer left goes into the screen.
    tab->dragChanged(-79);
    EXPECT_TRUE(panel->window()->isVisible());
    EXPECT_EQ(windowFrame().x(), 1920 - 79);
    tab->dragEnded(-79);
    EXPECT_FALSE(panel->window()->isVisible());
    EXPECT_TRUE(reveals.isEmpty());

    tab->dragChanged(-80);
    tab->dragEnded(-80);
    EXPECT_EQ(reveals, QList<bool> { true });
    EXPECT_TRUE(panel->isPanelShown());
}

TEST_F(PanelWindowTest, HoverRevealsAfterItsDelayOnlyWithTheHotEdgeOn)
{
    PanelAnchorView *tab = panel->anchor().view();
    tab->setHovering(true);
    clock.advance(std::chrono::milliseconds(219));
    tab->setHovering(false);
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(reveals.isEmpty());
    tab->setHovering(true);
    clock.advance(PanelAnchorView::hoverRevealDelay);
    EXPECT_EQ(reveals.size(), 1);
    panel->hidePanel();
    settings->setHotSideEnabled(false);
    panel->anchor().view()->setHovering(true);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(reveals.size(), 1);
}

TEST_F(PanelWindowTest, TheDockedTabTogglesThePinAndTheCheckUndocksAGoneWindow)
{
    panel->slideIn(false);
    PanelAnchorView *tab = panel->anchor().view();
    EXPECT_TRUE(tab->isDockedToPanel());
    tab->activate();
    EXPECT_TRUE(settings->panelPinned());
    EXPECT_EQ(tab->toolTip(), QStringLiteral("Panel is pinned open. Click to let it hide on its own."));
    // The window goes without a hide path: 0.3 s later the tab returns to the edge.
    panel->window()->hide();
    clock.advance(PanelAnchorWindow::dockCheckDelay);
    EXPECT_FALSE(panel->anchor().isDockedToPanel());
}

TEST_F(PanelWindowTest, TheSearchRowDrivesTheFeedsSearchAndFollowsIt)
{
    PanelSearchField *search = panel->window()->searchField();
    QTest::keyClicks(search->textField(), QStringLiteral("invoice"));
    EXPECT_EQ(panel->viewModel()->searchQuery(), QStringLiteral("invoice"));
    EXPECT_TRUE(search->clearButton()->isVisibleTo(search));
    search->clearButton()->click();
    EXPECT_TRUE(panel->viewModel()->searchQuery().isEmpty());
    panel->viewModel()->setSearchQuery(QStringLiteral("march"));
    EXPECT_EQ(search->query(), QStringLiteral("march"));
    panel->viewModel()->setActiveFilter(ScreenshotOrigin::imported);
    EXPECT_EQ(search->scope(), ScreenshotOrigin::imported);
}

TEST_F(PanelWindowTest, TopBarMirrorsWithTheEdgeAndItsCloseButtonHides)
{
    PanelTopBar *bar = panel->window()->topBar();
    EXPECT_EQ(bar->rowOrder().first(), bar->closeButton());
    EXPECT_EQ(bar->rowOrder().last(), bar->moreButton());
    settings->setPanelEdge(PanelEdge::left);
    EXPECT_EQ(bar->rowOrder().first(), bar->moreButton());
    EXPECT_EQ(bar->closeButton()->toolTip(), QStringLiteral("Hide Panel (Ctrl+Shift+2)"));
    panel->slideIn(false);
    const int before = settings->panelCloseCount();
    bar->closeButton()->click();
    EXPECT_FALSE(panel->window()->isVisible());
    EXPECT_EQ(settings->panelCloseCount(), before + 1);
}

// The panel with a preview that records its closes and top-bar actions that record what they
// found when they ran.
class PanelTopBarTest : public ::testing::Test, public PanelFixture {
protected:
    struct Seen {
        QString action;
        bool searchFocused = false;
        bool previewShown = false;
        bool feedFocused = false;
    };

    void SetUp() override
    {
        start({}, 0);
        customise = [this](HistoryPanel::Dependencies &deps) {
            deps.feedNeighbours.quickLook = &quickLook;
            deps.performCapture = [this](CaptureMode mode) { record(QStringLiteral("capture %1").arg(int(mode))); };
            deps.topBarActions.onSettings = [this] { record(QStringLiteral("settings")); };
            deps.topBarActions.onTrash = [this] { record(QStringLiteral("trash")); };
            deps.topBarActions.onRefresh = [this] { record(QStringLiteral("refresh")); };
        };
        makePanel();
        panel->slideIn(false);
        QApplication::setActiveWindow(panel->window());
    }
    void record(const QString &action)
    {
        FeedScreen *feed = panel->window()->feed();
        seen.push_back({ action, feed->isSearchFocused(), quickLook.isShown(),
            QApplication::focusWidget() && (QApplication::focusWidget() == feed->feedView()
                || QApplication::focusWidget() == feed) });
    }
    // The search has the keyboard and the preview is up, as the user left them.
    void searchWithPreviewOpen()
    {
        QLineEdit *field = panel->window()->searchField()->textField();
        field->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(processEventsUntil([&] { return field->hasFocus(); }));
        quickLook.shown = true;
    }
    void triggerMenuItem(const QString &text)
    {
        QMenu *menu = panel->window()->topBar()->moreButton()->menu();
        Q_EMIT menu->aboutToShow();
        for (QAction *item : menu->actions())
            if (item->text() == text) {
                item->trigger();
                return;
            }
        ADD_FAILURE() << "no menu item " << text.toStdString();
    }

    RecordingQuickLook quickLook;
    std::vector<Seen> seen;
};

TEST_F(PanelTopBarTest, EachControlButCloseLeavesTheSearchClosesThePreviewAndFocusesTheFeedFirst)
{
    PanelTopBar *bar = panel->window()->topBar();
    struct Case {
        QString action;
        std::function<void()> trigger;
    };
    const std::vector<Case> cases {
        { QStringLiteral("capture %1").arg(int(CaptureMode::region)), [&] { bar->regionButton()->click(); } },
        { QStringLiteral("capture %1").arg(int(CaptureMode::window)), [&] { bar->windowButton()->click(); } },
        { QStringLiteral("capture %1").arg(int(CaptureMode::fullScreen)), [&] { bar->fullScreenButton()->click(); } },
        { QStringLiteral("trash"), [&] { triggerMenuItem(QStringLiteral("Open Trash")); } },
        { QStringLiteral("refresh"), [&] { triggerMenuItem(QStringLiteral("Refresh")); } },
        { QStringLiteral("settings"), [&] { triggerMenuItem(QStringLiteral("Settings\u2026")); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action.toStdString());
        searchWithPreviewOpen();
        const int closesBefore = quickLook.programCloses;
        seen.clear();
        c.trigger();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].action, c.action);
        EXPECT_FALSE(seen[0].searchFocused);
        EXPECT_FALSE(seen[0].previewShown);
        EXPECT_TRUE(seen[0].feedFocused);
        EXPECT_EQ(quickLook.programCloses, closesBefore + 1);
    }

    // The close leaves the search too, but neither closes the preview nor focuses the feed.
    searchWithPreviewOpen();
    const int closesBefore = quickLook.programCloses;
    bar->closeButton()->click();
    EXPECT_FALSE(panel->window()->feed()->isSearchFocused());
    EXPECT_EQ(quickLook.programCloses, closesBefore);
    EXPECT_FALSE(panel->window()->isVisible());
}

} // namespace

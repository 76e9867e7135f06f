// The swipe that pushes the shown panel off towards its edge: the thresholds as a table of
// finger movements on both edges, then the panel offscreen fed with the events Linux delivers
// (touchpad scrolls with and without phases, native gestures, the mouse's press-and-drag) sent
// to its window.

#include "PanelTestSupport.h"

#include "tessaly/Panel/PanelTopBar.h"
#include "tessaly/Panel/PanelSearchField.h"
#include "tessaly/Panel/PanelSwipeGesture.h"

#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolButton>

#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

struct Recorded {
    QList<double> follows;
    int snaps = 0;
    int hides = 0;
};

PanelSwipeGesture::Actions recordingActions(Recorded &r, PanelEdge edge)
{
    PanelSwipeGesture::Actions actions;
    actions.followSwipe = [&r](double offset) { r.follows.append(offset); };
    actions.snapPanelBack = [&r] { ++r.snaps; };
    actions.hidePanel = [&r] { ++r.hides; };
    actions.edge = [edge] { return edge; };
    return actions;
}

// Movements towards the edge and how the panel takes them, the same for every input.
struct SwipeCase {
    const char *name;
    PanelEdge edge;
    QPointF translation;
    std::optional<double> follow; // none: not recognised, nothing moves
    bool hides;
};
const SwipeCase swipeCases[] = {
    { "right, far", PanelEdge::right, { 100, 10 }, 100, true },
    { "right, short", PanelEdge::right, { 60, 5 }, 60, false },
    { "left, far", PanelEdge::left, { -100, 10 }, 100, true },
    { "left, short", PanelEdge::left, { -60, 5 }, 60, false },
    { "left, inwards", PanelEdge::left, { 100, 0 }, 0, false },
    { "right, too steep", PanelEdge::right, { 90, 70 }, 0, false },
    { "exactly the threshold", PanelEdge::right, { 80, 0 }, 80, false },
    { "just past it", PanelEdge::right, { 81, 0 }, 81, true },
    { "under the minimum distance", PanelEdge::right, { 19, 0 }, std::nullopt, false },
    { "vertical", PanelEdge::right, { 4, 200 }, 0, false },
};

TEST(PanelSwipeGestureTest, FollowsTowardsTheEdgeAndHidesOnlyPastTheThreshold)
{
    for (const SwipeCase &c : swipeCases) {
        Recorded r;
        ManualClock clock;
        PanelSwipeGesture swipe(clock, recordingActions(r, c.edge));
        swipe.begin();
        swipe.change(c.translation);
        swipe.end();
        if (c.follow) {
            EXPECT_EQ(r.follows, QList<double> { *c.follow }) << c.name;
            EXPECT_EQ(r.hides, c.hides ? 1 : 0) << c.name;
            EXPECT_EQ(r.snaps, c.hides ? 0 : 1) << c.name;
        } else {
            EXPECT_TRUE(r.follows.isEmpty()) << c.name;
            EXPECT_EQ(r.hides + r.snaps, 0) << c.name;
        }
    }
}

TEST(PanelSwipeGestureTest, NoSwipeStartsWhileThePanelMayNotMove)
{
    Recorded r;
    ManualClock clock;
    PanelSwipeGesture::Actions actions = recordingActions(r, PanelEdge::right);
    actions.canBegin = [] { return false; };
    PanelSwipeGesture swipe(clock, std::move(actions));
    swipe.begin();
    swipe.change({ 150, 0 });
    swipe.end();
    EXPECT_TRUE(r.follows.isEmpty());
    EXPECT_EQ(r.hides + r.snaps, 0);
}

class PanelSwipeTest : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override
    {
        start({}, 0);
        makePanel();
        panel->slideIn(false);
        ASSERT_TRUE(panel->isPanelShown());
    }

    // A touchpad scroll of `fingers` (x to the right) as the desktop reports it: content deltas,
    // which point against the fingers unless natural scrolling is on.
    void scroll(QPointF fingers, Qt::ScrollPhase phase, bool natural = false)
    {
        const QPoint delta = (natural ? fingers : -fingers).toPoint();
        QWheelEvent event(QPointF(100, 300), QPointF(1780, 300), delta, delta * 8 / 5, Qt::NoButton, Qt::NoModifier,
            phase, natural);
        QCoreApplication::sendEvent(panel->window()->windowHandle(), &event);
    }
    // The mouse as the desktop reports it to the panel's window: `at` on the screen (Qt's
    // coordinates), the window's own coordinates taken from wherever the panel stands now.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QWindow *window = panel->window()->windowHandle();
        const QPointF local = at - window->geometry().topLeft();
        if (type == QEvent::MouseButtonPress)
            held |= button;
        else if (type == QEvent::MouseButtonRelease)
            held &= ~button;
        QMouseEvent event(type, local, local, at, type == QEvent::MouseMove ? Qt::NoButton : button, held,
            Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    }
    // Presses at `from`, moves by `by` in three steps, and returns the panel's x at the end of
    // the movement, before the release.
    double mouseDrag(QPoint from, QPoint by, bool release = true)
    {
        mouse(QEvent::MouseButtonPress, from);
        mouse(QEvent::MouseMove, from + by / 4);
        mouse(QEvent::MouseMove, from + by / 2);
        mouse(QEvent::MouseMove, from + by);
        const double x = windowFrame().x();
        if (release)
            mouse(QEvent::MouseButtonRelease, from + by);
        return x;
    }
    QPoint centreOf(QWidget *widget) { return widget->mapToGlobal(widget->rect().center()); }
    void gesture(Qt::NativeGestureType type, QPointF delta = {})
    {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(100, 300),
            QPointF(100, 300), QPointF(1780, 300), 0, delta);
        QCoreApplication::sendEvent(panel->window()->windowHandle(), &event);
    }

    Qt::MouseButtons held;
};

TEST_F(PanelSwipeTest, AMouseDragFollowsThePointerTowardsTheEdgeAndHidesPastEightyPoints)
{
    for (const SwipeCase &c : swipeCases) {
        settings->setPanelEdge(c.edge);
        panel->slideIn(false);
        ASSERT_TRUE(panel->isPanelShown()) << c.name;
        const double shownX = windowFrame().x();
        posted.clear();
        // From the middle of the feed; the panel moves under the pointer while it follows.
        const double x = mouseDrag(centreOf(panel->window()), c.translation.toPoint());
        const double off = c.edge == PanelEdge::right ? x - shownX : shownX - x;
        EXPECT_EQ(off, c.follow.value_or(0)) << c.name;
        EXPECT_EQ(panel->window()->isVisible(), !c.hides) << c.name;
        EXPECT_EQ(posted.contains(QStringLiteral("tessaly.panelDidHide")), c.hides) << c.name;
        if (!c.hides) {
            EXPECT_EQ(windowFrame().x(), shownX) << c.name;
        }
    }
}

TEST_F(PanelSwipeTest, AShortMouseDragSnapsBackWithTheSlide)
{
    motion.setReduceMotion(false);
    mouseDrag(centreOf(panel->window()), { 50, 0 });
    EXPECT_TRUE(panel->isAnimating());
    controller().finishAnimation();
    EXPECT_FALSE(panel->isAnimating());
    EXPECT_TRUE(panel->isPanelShown());

    // The press-and-drag works from the top bar's background as from the feed.
    PanelTopBar *topBar = panel->window()->topBar();
    mouseDrag(topBar->mapToGlobal(QPoint(4, topBar->height() / 2)), { 120, 0 });
    controller().finishAnimation();
    EXPECT_FALSE(panel->window()->isVisible());
}

TEST_F(PanelSwipeTest, ClicksAndTextSelectionInsideThePanelStayTheirs)
{
    QList<CaptureMode> captures;
    customise = [&captures](HistoryPanel::Dependencies &deps) {
        deps.performCapture = [&captures](CaptureMode mode) { captures.append(mode); };
    };
    panel.reset();
    makePanel();
    panel->slideIn(false);
    ASSERT_TRUE(panel->isPanelShown());

    // A click with the little jitter of a real hand still reaches the button.
    const QPoint button = centreOf(panel->window()->topBar()->regionButton());
    mouseDrag(button, { 3, 1 });
    EXPECT_EQ(captures, QList<CaptureMode> { CaptureMode::region });
    EXPECT_EQ(windowFrame().x(), 1680);

    // Dragging across the search text selects it; the panel stays.
    QLineEdit *text = panel->window()->searchField()->textField();
    text->setText(QStringLiteral("lighthouse invoice"));
    text->setCursorPosition(0);
    mouseDrag(text->mapToGlobal(QPoint(4, text->height() / 2)), { 120, 0 });
    EXPECT_EQ(windowFrame().x(), 1680);
    EXPECT_TRUE(panel->isPanelShown());
    EXPECT_TRUE(text->hasSelectedText());
}

TEST_F(PanelSwipeTest, ADragAndDropTakingThePointerPutsThePanelBack)
{
    // A row of the feed started a drag and drop after the panel had begun to follow: the drop's
    // own loop swallows the release, so the panel must not stay where it was left.
    const QPoint from = centreOf(panel->window());
    EXPECT_EQ(mouseDrag(from, { 50, 0 }, false), 1680 + 50);
    QMimeData data;
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel->window()->windowHandle(), &enter);
    EXPECT_TRUE(panel->isPanelShown());
    // The release that finally comes hides nothing.
    mouse(QEvent::MouseButtonRelease, from + QPoint(150, 0));
    EXPECT_TRUE(panel->isPanelShown());

    // A second button pressed during the drag puts the panel back too.
    mouseDrag(from, { 60, 0 }, false);
    mouse(QEvent::MouseButtonPress, from + QPoint(60, 0), Qt::RightButton);
    EXPECT_TRUE(panel->isPanelShown());
    mouse(QEvent::MouseButtonRelease, from + QPoint(150, 0), Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, from + QPoint(150, 0));
    EXPECT_TRUE(panel->isPanelShown());
}

TEST_F(PanelSwipeTest, APhasedTouchpadScrollMovesThePanelAndHidesIt)
{
    scroll({ 0, 0 }, Qt::ScrollBegin);
    scroll({ 30, 2 }, Qt::ScrollUpdate);
    EXPECT_EQ(windowFrame().x(), 1680 + 30);
    scroll({ 40, 0 }, Qt::ScrollUpdate);
    EXPECT_EQ(windowFrame().x(), 1680 + 70);
    scroll({ 20, 0 }, Qt::ScrollEnd);
    EXPECT_FALSE(panel->window()->isVisible());
    EXPECT_EQ(posted.last(), QStringLiteral("tessaly.panelDidHide"));
}

TEST_F(PanelSwipeTest, NaturalScrollingFollowsTheFingersTooAndAShortSwipeSnapsBack)
{
    scroll({ 0, 0 }, Qt::ScrollBegin, true);
    scroll({ 50, 0 }, Qt::ScrollUpdate, true);
    EXPECT_EQ(windowFrame().x(), 1680 + 50);
    EXPECT_FALSE(panel->isPanelShown());
    scroll({ 0, 0 }, Qt::ScrollEnd, true);
    EXPECT_TRUE(panel->isPanelShown());
    EXPECT_EQ(windowFrame().x(), 1680);
}

TEST_F(PanelSwipeTest, UnphasedScrollsEndAfterAPauseAndTheGlideAfterwardsIsIgnored)
{
    // X11 reports a touchpad's scroll without phases.
    for (int i = 0; i < 5; ++i) {
        scroll({ 20, 1 }, Qt::NoScrollPhase);
        clock.advance(std::chrono::milliseconds(16));
    }
    EXPECT_EQ(windowFrame().x(), 1680 + 100);
    EXPECT_TRUE(panel->window()->isVisible());
    clock.advance(PanelSwipeGesture::quietEnd);
    EXPECT_FALSE(panel->window()->isVisible());

    panel->slideIn(false);
    scroll({ 0, 0 }, Qt::ScrollBegin);
    scroll({ 10, 0 }, Qt::ScrollUpdate);
    scroll({ 0, 0 }, Qt::ScrollEnd);
    scroll({ 200, 0 }, Qt::ScrollMomentum);
    EXPECT_TRUE(panel->isPanelShown());
}

TEST_F(PanelSwipeTest, FeedScrollingAndMouseWheelsNeverMoveThePanel)
{
    scroll({ 0, 0 }, Qt::ScrollBegin);
    scroll({ 4, 120 }, Qt::ScrollUpdate);
    scroll({ 2, 160 }, Qt::ScrollUpdate);
    EXPECT_TRUE(panel->isPanelShown());
    scroll({ 0, 0 }, Qt::ScrollEnd);
    EXPECT_TRUE(panel->isPanelShown());

    // A tilting mouse wheel reports angles only.
    QWheelEvent tilt(QPointF(100, 300), QPointF(1780, 300), QPoint(), QPoint(-240, 0), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(panel->window()->windowHandle(), &tilt);
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(panel->isPanelShown());
}

TEST_F(PanelSwipeTest, NativeGesturesOnTheLeftEdge)
{
    settings->setPanelEdge(PanelEdge::left);
    ASSERT_TRUE(panel->isPanelShown());
    gesture(Qt::BeginNativeGesture);
    gesture(Qt::PanNativeGesture, { -45, 3 });
    EXPECT_EQ(windowFrame().x(), -45);
    gesture(Qt::PanNativeGesture, { -45, 0 });
    gesture(Qt::EndNativeGesture);
    EXPECT_FALSE(panel->window()->isVisible());

    // A pinch is no swipe: what moved goes back.
    panel->slideIn(false);
    gesture(Qt::BeginNativeGesture);
    gesture(Qt::PanNativeGesture, { -30, 0 });
    gesture(Qt::ZoomNativeGesture);
    gesture(Qt::EndNativeGesture);
    EXPECT_TRUE(panel->isPanelShown());
}

TEST_F(PanelSwipeTest, NoSwipeWhileThePanelSlides)
{
    panel->hidePanel();
    motion.setReduceMotion(false);
    panel->slideIn(false);
    ASSERT_TRUE(panel->isAnimating());
    scroll({ 0, 0 }, Qt::ScrollBegin);
    scroll({ 120, 0 }, Qt::ScrollUpdate);
    scroll({ 0, 0 }, Qt::ScrollEnd);
    mouseDrag(centreOf(panel->window()), { 120, 0 });
    controller().finishAnimation();
    EXPECT_TRUE(panel->isPanelShown());
}

} // namespace

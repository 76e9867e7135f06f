/*
 * Tests the container that zooms and pans the editor's canvas, using synthetic gestures, wheel,
 * mouse and key events sent to the content widget. The zoom state holds the scale and offset being
 * headed for and changes at once, while the shown values may lag behind and move with the manual
 * clock. Content is laid out at the scaled size about the container's centre and then shifted by
 * the offset. The offset is limited so that the canvas keeps covering the container. Tool,
 * selection and held Space decide whether a mouse drag pans the view or belongs to the canvas.
 */
#include "tessaly/Editor/EditorZoomContainer.h"

#include "Core/ManualClock.h"
#include "Platform/Appearance/FakeMotionPreferenceSource.h"
#include "tessaly/App/AppSettings.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace tessaly {
namespace {

using namespace std::chrono_literals;

// Stands in for the canvas: records the presses and releases that reach it.
class RecordingContent : public QWidget {
public:
    // A press the container keeps for panning never gets here, so the counts show who received the
    // mouse.
    int presses = 0;
    int releases = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void mouseReleaseEvent(QMouseEvent *) override { ++releases; }
};

// An 800 x 600 container fills a shown window of the same size, so its centre, the origin for
// offsets, is at (400, 300).
class EditorZoomContainerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        // Container and content are plain pointers because Qt's parent ownership frees them along
        // with the window.
        container = new EditorZoomContainer(clock, window.get());
        content = new RecordingContent;
        container->setContent(content);
        container->setGeometry(0, 0, 800, 600);
        window->resize(800, 600);
        window->show();
        settle();
    }

    // Lets the queued size report reach the container.
    static void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Far longer than the animations under test, so one call brings them all to rest.
    void finishAnimations() { clock.advance(5s); }

    void gesture(Qt::NativeGestureType type, QPointF at, double value = 0)
    {
        QNativeGestureEvent event(
            type, QPointingDevice::primaryPointingDevice(), 2, at, at, content->mapToGlobal(at), value, {});
        QCoreApplication::sendEvent(content, &event);
    }

    // A touchpad pinch of magnification `m` at a point of the container.
    void pinch(double m, QPointF containerPoint)
    {
        // Worked out once, before the gesture starts. The canvas grows and shifts during the
        // pinch, so mapping again for each event would give different positions.
        const QPointF at = content->mapFrom(container, containerPoint);
        gesture(Qt::BeginNativeGesture, at);
        // Qt reports a zoom gesture as a change relative to the current size, so a magnification
        // of 2 is sent as 1.
        gesture(Qt::ZoomNativeGesture, at, m - 1);
        gesture(Qt::EndNativeGesture, at);
    }

    void wheel(QPoint angleDelta, Qt::KeyboardModifiers modifiers, QPointF containerPoint = { 400, 300 })
    {
        const QPointF at = content->mapFrom(container, containerPoint);
        // The pixel delta is left empty, as with an ordinary mouse wheel, so the container has
        // only the angle delta to go by.
        QWheelEvent event(at, content->mapToGlobal(at), QPoint(), angleDelta, Qt::NoButton, modifiers,
            Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(content, &event);
    }

    // Mouse events at a point of the container, delivered to the canvas wherever it now lies (as
    // the pointer stays put on screen while the canvas moves under it).
    QPoint at(QPoint containerPoint) const { return content->mapFrom(container, containerPoint); }
    // The position is mapped anew for each event, since a pan may have moved the canvas since the
    // last one.
    void press(QPoint p) { QTest::mousePress(content, Qt::LeftButton, {}, at(p)); }
    void move(QPoint p) { QTest::mouseMove(content, at(p)); }
    void release(QPoint p) { QTest::mouseRelease(content, Qt::LeftButton, {}, at(p)); }

    void key(int keyCode, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QTest::keyClick(content, Qt::Key(keyCode), modifiers);
    }

    // Declared before the window, so it outlives the container, which runs its animations on this
    // clock.
    ManualClock clock;
    std::unique_ptr<QWidget> window;
    EditorZoomContainer *container = nullptr;
    RecordingContent *content = nullptr;
};

TEST_F(EditorZoomContainerTest, PinchAnchorsAtTheFingersAndLaysTheCanvasOutLarger)
{
    // The fingers are 200 to the right of the centre. Doubling the scale would push that point out
    // by another 200, so the offset becomes 200 * (1 - 2) = -200 to hold it in place.
    pinch(2, { 600, 300 });
    EXPECT_DOUBLE_EQ(container->zoomState().scale, 2);
    EXPECT_EQ(container->zoomState().offset, QPointF(-200, 0));
    // 1600 x 1200 about the container's centre moved 200 to the left.
    EXPECT_EQ(content->geometry(), QRect(-600, -300, 1600, 1200));
}

TEST_F(EditorZoomContainerTest, ATinyPinchIsNotRecognised)
{
    // A change of 0.005 is too small to count as a pinch, so the scale stays exactly 1.
    pinch(1.005, { 600, 300 });
    EXPECT_DOUBLE_EQ(container->zoomState().scale, 1);
}

TEST_F(EditorZoomContainerTest, CtrlWheelIsThePinchOfAMouseAndPlainWheelPans)
{
    // An angle delta of 120, one notch of a common wheel, multiplies the scale by 1.25. Anchored
    // 200 right of the centre, the offset is 200 * (1 - 1.25) = -50.
    wheel({ 0, 120 }, Qt::ControlModifier, { 600, 300 });
    EXPECT_DOUBLE_EQ(container->zoomState().scale, 1.25);
    EXPECT_EQ(container->zoomState().offset, QPointF(-50, 0));
    // The angle delta is added to the offset as it is. At scale 1.25 the vertical limit is 600 *
    // 0.25 / 2 = 75, so -30 is not cut short.
    wheel({ 0, -30 }, Qt::NoModifier);
    EXPECT_EQ(container->zoomState().offset, QPointF(-50, -30));
}

TEST_F(EditorZoomContainerTest, ScrollingAtScaleOneDoesNothing)
{
    // At scale 1 the canvas exactly fills the container, so the limit on the offset is 0 in both
    // directions.
    wheel({ 40, 40 }, Qt::NoModifier);
    EXPECT_EQ(container->zoomState().offset, QPointF(0, 0));
    EXPECT_EQ(content->geometry(), QRect(0, 0, 800, 600));
}

TEST_F(EditorZoomContainerTest, KeyboardZoomAnimatesOnTheClock)
{
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    content->setFocusPolicy(Qt::StrongFocus);
    content->setFocus();
    // Four steps of 0.5 take the scale from 1 to 3. Each step builds on the target, not on the
    // scale shown so far, or quick key presses would fall short.
    for (int i = 0; i < 4; ++i)
        key(Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(container->zoomState().scale, 3);
    EXPECT_TRUE(container->isAnimating());
    EXPECT_LT(container->shownScale(), 3);
    finishAnimations();
    EXPECT_FALSE(container->isAnimating());
    EXPECT_DOUBLE_EQ(container->shownScale(), 3);
    EXPECT_EQ(content->width(), 2400);

    // Equal works like Plus, which on many keyboards shares its key and needs Shift.
    key(Qt::Key_Equal);
    EXPECT_DOUBLE_EQ(container->zoomState().scale, 3.5);
    key(Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(container->zoomState().scale, 3);
    key(Qt::Key_0);
    EXPECT_DOUBLE_EQ(container->zoomState().scale, 1);
    EXPECT_EQ(container->zoomState().offset, QPointF(0, 0));
}

TEST_F(EditorZoomContainerTest, ReduceMotionAppliesEveryChangeAtOnce)
{
    FakeMotionPreferenceSource desktop(false);
    container->followMotionPreference(desktop);
    // Changed after the container began to follow it, so this covers the live update and not just
    // the first reading.
    desktop.setReduceMotion(true);
    container->stepZoom(0.5);
    EXPECT_FALSE(container->isAnimating());
    EXPECT_DOUBLE_EQ(container->shownScale(), 1.5);
    EXPECT_EQ(content->width(), 1200);
}

TEST_F(EditorZoomContainerTest, TheEditorSettingOrTheDesktopReducesMotion)
{
    QTemporaryDir folder;
    QSettings stored(folder.filePath(QStringLiteral("Tessaly.conf")), QSettings::IniFormat);
    AppSettings settings(stored, nullptr, [] { return true; });
    FakeMotionPreferenceSource desktop(false);
    container->followMotionPreference(desktop);
    container->followSettings(settings);
    // All four combinations: either source alone is enough to reduce motion, and only when both
    // are off does the zoom animate.
    const struct {
        bool setting;
        bool desktop;
        bool reduced;
    } rows[]
        = { { false, false, false }, { true, false, true }, { false, true, true }, { true, true, true } };
    for (const auto &row : rows) {
        settings.setEditorReduceMotion(row.setting);
        desktop.setReduceMotion(row.desktop);
        EXPECT_EQ(container->reducesMotion(), row.reduced) << row.setting << row.desktop;
        container->stepZoom(0.5);
        EXPECT_EQ(container->isAnimating(), !row.reduced) << row.setting << row.desktop;
        finishAnimations();
        // Each row has to start at scale 1 and at rest. The reset may itself animate, hence the
        // second finish; otherwise its remains could pass for the next row's animation.
        container->resetZoom();
        finishAnimations();
    }
}

TEST_F(EditorZoomContainerTest, CropToolIgnoresPinchAndDoubleClickButScrollsAndTakesKeys)
{
    container->setReduceMotion(true);
    container->setTool(Stroke::Tool::crop);
    pinch(2, { 600, 300 });
    EXPECT_DOUBLE_EQ(container->zoomState().scale, 1);
    // Steps still work with the crop tool, and the scale of 2 gives the wheel room to scroll: the
    // vertical limit is now 300.
    container->stepZoom(1);
    wheel({ 0, 50 }, Qt::NoModifier);
    EXPECT_EQ(container->zoomState().offset, QPointF(0, 50));
    QTest::mouseDClick(content, Qt::LeftButton);
    // Still 2: a double click would have reset it with the pen, but here it belongs to the crop.
    EXPECT_DOUBLE_EQ(container->zoomState().scale, 2);
}

TEST_F(EditorZoomContainerTest, DoubleClickResetsWithThePenButNotWithSelect)
{
    container->setReduceMotion(true);
    container->stepZoom(1);
    container->setTool(Stroke::Tool::select);
    container->setHasSelection(true);
    QTest::mouseDClick(content, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(container->zoomState().scale, 2);
    container->setTool(Stroke::Tool::pen);
    QTest::mouseDClick(content, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(container->zoomState().scale, 1);
}

TEST_F(EditorZoomContainerTest, SelectWithNothingSelectedDragsTheView)
{
    container->setReduceMotion(true);
    container->stepZoom(1);
    container->setTool(Stroke::Tool::select);
    press({ 400, 300 });
    // Two pixels are too few to count as a drag, so the view holds still.
    move({ 402, 300 });
    EXPECT_EQ(container->zoomState().panDelta, QPointF(0, 0));
    // The pan is measured from the press at (400, 300), so the first two pixels are not lost: 60
    // and 20.
    move({ 460, 320 });
    EXPECT_EQ(container->zoomState().panDelta, QPointF(60, 20));
    release({ 460, 320 });
    // While dragging, the movement sits apart in panDelta; the release turns it into offset.
    EXPECT_EQ(container->zoomState().offset, QPointF(60, 20));
    EXPECT_EQ(content->presses, 0);
}

TEST_F(EditorZoomContainerTest, AFlungPanCoastsOnTheClockAndStopsAtTheEdge)
{
    // Motion is reduced only for the zoom, to reach scale 2 at once, and allowed again because the
    // coasting has to animate.
    container->setReduceMotion(true);
    container->stepZoom(1);
    container->setReduceMotion(false);
    container->setTool(Stroke::Tool::select);
    press({ 400, 300 });
    move({ 410, 300 });
    // The clock supplies the time between moves: 200 pixels in 100 ms make the speed the throw is
    // computed from.
    clock.advance(100ms);
    move({ 610, 300 }); // 2000 pixels a second
    release({ 610, 300 });
    // Let go at 210, carried 400 further by its speed, held at the limit of 400.
    EXPECT_EQ(container->zoomState().offset, QPointF(400, 0));
    // The state already holds the final 400, which is 800 * (2 - 1) / 2. The shown offset still
    // stands where the pointer let go, 610 - 400 = 210.
    EXPECT_TRUE(container->isAnimating());
    EXPECT_NEAR(container->shownOffset().x(), 210, 1e-9);
    finishAnimations();
    EXPECT_NEAR(container->shownOffset().x(), 400, 1e-9);
    // At the limit the canvas's left edge meets the container's: 400 + 400 - 800 = 0.
    EXPECT_EQ(content->geometry().left(), 0);
}

TEST_F(EditorZoomContainerTest, APinchWhileZoomedInScalesAboutTheFingers)
{
    container->setReduceMotion(true);
    container->stepZoom(1);
    pinch(1.5, { 200, 300 });
    EXPECT_DOUBLE_EQ(container->zoomState().scale, 3);
    // The point under the fingers, 200 left of centre, stays put: 0 * 1.5 + (-200) * (1 - 1.5).
    EXPECT_EQ(container->zoomState().offset, QPointF(100, 0));
}

TEST_F(EditorZoomContainerTest, AClickThatNeverPannedStillReachesTheCanvas)
{
    container->setReduceMotion(true);
    container->stepZoom(1);
    container->setTool(Stroke::Tool::select);
    // The point is in the canvas's own coordinates, now 1600 x 1200. The press is held back until
    // it is clear that no pan follows, and then it must arrive exactly once, together with its
    // release.
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(900, 700));
    EXPECT_EQ(content->presses, 1);
    EXPECT_EQ(content->releases, 1);
    EXPECT_EQ(container->zoomState().offset, QPointF(0, 0));
}

TEST_F(EditorZoomContainerTest, WithASelectionTheDragIsTheCanvasUnlessSpaceIsHeld)
{
    container->setReduceMotion(true);
    container->stepZoom(1);
    container->setTool(Stroke::Tool::select);
    container->setHasSelection(true);
    press({ 400, 300 });
    move({ 450, 300 });
    release({ 450, 300 });
    EXPECT_EQ(content->presses, 1);
    EXPECT_EQ(container->zoomState().offset, QPointF(0, 0));

    // Space outranks the selection. The press count stays at the 1 left by the first drag, so the
    // canvas saw nothing of the second.
    container->setSpacePanning(true);
    press({ 400, 300 });
    move({ 450, 300 });
    release({ 450, 300 });
    EXPECT_EQ(content->presses, 1);
    EXPECT_EQ(container->zoomState().offset, QPointF(50, 0));
    EXPECT_EQ(container->cursor().shape(), Qt::ClosedHandCursor);
}

TEST_F(EditorZoomContainerTest, ShrinkingTheContainerPullsTheOffsetBack)
{
    container->setReduceMotion(true);
    container->stepZoom(1);
    // Exactly the limits at scale 2: half of 800 and half of 600.
    wheel({ 400, 300 }, Qt::NoModifier);
    EXPECT_EQ(container->zoomState().offset, QPointF(400, 300));
    container->resize(400, 300);
    // The new size reaches the container through a queued report, so the offset is pulled back
    // only after this. Half the size means half the limits, 200 and 150.
    settle();
    EXPECT_EQ(container->zoomState().offset, QPointF(200, 150));
}

TEST_F(EditorZoomContainerTest, TriggerResetResetsAndFallsBack)
{
    std::vector<bool> seen;
    QObject::connect(
        container, &EditorZoomContainer::triggerResetChanged, [&](bool value) { seen.push_back(value); });
    container->setReduceMotion(true);
    // The property works as a pulse: setting it resets the zoom and it returns to false by itself
    // before the setter is done. Listeners see both values, even at scale 1 where there is nothing
    // to reset.
    container->setTriggerReset(true);
    EXPECT_FALSE(container->triggerReset());
    EXPECT_EQ(seen, (std::vector<bool> { true, false }));
    container->stepZoom(2);
    container->setTriggerReset(true);
    EXPECT_DOUBLE_EQ(container->zoomState().scale, 1);
    EXPECT_FALSE(container->triggerReset());
}

TEST_F(EditorZoomContainerTest, AccessibilityActionsZoomInAndOut)
{
    container->setReduceMotion(true);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(container);
    ASSERT_NE(accessible, nullptr);
    QAccessibleActionInterface *actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains(QStringLiteral("Zoom In")));
    // Each action steps by 1, twice the keyboard's step, so two of them go from 1 to 3 and one
    // back gives 2.
    actions->doAction(QStringLiteral("Zoom In"));
    actions->doAction(QStringLiteral("Zoom In"));
    EXPECT_DOUBLE_EQ(container->zoomState().scale, 3);
    actions->doAction(QStringLiteral("Zoom Out"));
    EXPECT_DOUBLE_EQ(container->zoomState().scale, 2);
}

// One row: a tool and the pointer shape it asks for.
struct CursorCase {
    Stroke::Tool tool;
    Qt::CursorShape shape;
};

TEST_F(EditorZoomContainerTest, PointerFollowsTheTool)
{
    const CursorCase cases[] = {
        { Stroke::Tool::select, Qt::ArrowCursor },
        { Stroke::Tool::text, Qt::IBeamCursor },
        { Stroke::Tool::objectRedact, Qt::PointingHandCursor },
        { Stroke::Tool::pen, Qt::CrossCursor },
        { Stroke::Tool::crop, Qt::CrossCursor },
    };
    for (const CursorCase &c : cases) {
        container->setTool(c.tool);
        EXPECT_EQ(container->cursor().shape(), c.shape) << toString(c.tool).toStdString();
    }
    // Space held at scale 1 does not grab: nothing can move.
    container->setSpacePanning(true);
    // Crop was the last tool of the table, so its cross is what remains.
    EXPECT_EQ(container->cursor().shape(), Qt::CrossCursor);
}

} // namespace
} // namespace tessaly

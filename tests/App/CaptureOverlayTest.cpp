/*
 * Drives the capture overlay and the windows around it with synthetic Qt events, direct calls to
 * their callbacks and a clock moved by hand, then reads the outcome from their accessors. The view
 * tests talk to a bare view; the controller tests go through present(), whose future completes
 * once a callback, a bar button or cancel() ends the overlay, after which current() is null.
 * Countdown and flash advance with the ManualClock, while painting and warming up need the event
 * loop, run by processEventsUntil(). The current overlay, the clipboard and the list of top-level
 * widgets are shared by the whole process, so a test has to end what it puts there.
 */
#include "Core/LiveExecutors.h"
#include "Core/ManualClock.h"
#include "tessaly/Onboarding/LoopingVideoPlayer.h"
#include "tessaly/SystemIntegration/ShortcutKeyCaps.h"
#include "tessaly/CaptureUI/CaptureControlBar.h"
#include "tessaly/CaptureUI/CaptureCountdownWindow.h"
#include "tessaly/CaptureUI/CaptureFlashWindow.h"
#include "tessaly/CaptureUI/CaptureInfoWindow.h"
#include "tessaly/CaptureUI/CaptureOverlayModel.h"
#include "tessaly/CaptureUI/CaptureOverlayPanels.h"
#include "tessaly/CaptureUI/CapturePngEncoder.h"
#include "tessaly/CaptureUI/CaptureWindows.h"
#include "tessaly/CaptureUI/LazyClipboardImage.h"
#include "tessaly/CaptureUI/RegionSelectionController.h"
#include "tessaly/CaptureUI/RegionSelectionView.h"
#include "tessaly/CaptureUI/ShutterSoundPlayer.h"
#include "tests/support/TaskWait.h"

#include <QAccessible>
#include <QWidget>
#include <QApplication>
#include <QBackingStore>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace tessaly {
namespace {

using Properties = QMap<QString, QString>;

// Connects a bare view to members that record what its callbacks report. GoogleTest makes a new
// fixture for each test, so the records start empty and the counts in the tests are absolute. The
// view is not shown here; a test that needs real painting shows it itself.
class RegionSelectionViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests count on this size: the whole screen is 1440 by 900 points, which at a scale
        // of 2 is spoken as 2880 by 1800 pixels.
        view.resize(1440, 900);
        view.onComplete = [this](QRectF r) { completed = r; };
        view.onCancel = [this] { ++cancels; };
        view.onPickWindow = [this](uint32_t n) { picked = n; };
        view.onModeChanged = [this](CaptureOverlayMode m) { modeChanges.push_back(m); };
        view.track = [this](const QString &name, const Properties &p) { tracked.emplace_back(name, p); };
        // Set after the callbacks are in place and still not recorded, because a mode set from
        // outside is not reported; the tests rely on modeChanges being empty at their start.
        view.setMode(CaptureOverlayMode::region);
    }

    // Delivers the event straight to the view, so neither a visible window nor a real pointer is
    // needed. The position is in the view's own points and is mapped to global ones for the event.
    void mouse(QEvent::Type type, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Qt gives the buttons held after the event apart from the one that caused it: a release
        // holds none, while a move has the left button held but was caused by none.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, view.mapToGlobal(at), button, buttons, modifiers);
        QApplication::sendEvent(&view, &event);
    }
    // The press carries no modifiers; they count from the move on, as when a key is pressed in the
    // middle of a drag.
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, from);
        mouse(QEvent::MouseMove, to, modifiers);
        mouse(QEvent::MouseButtonRelease, to, modifiers);
    }
    void key(int code, QEvent::Type type = QEvent::KeyPress)
    {
        QKeyEvent event(type, code, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }

    RegionSelectionView view;
    // Optional, so that no report at all differs from a report of an empty rectangle; picked works
    // the same way.
    std::optional<QRectF> completed;
    int cancels = 0;
    std::optional<uint32_t> picked;
    std::vector<CaptureOverlayMode> modeChanges;
    std::vector<std::pair<QString, Properties>> tracked;
};

TEST_F(RegionSelectionViewTest, DragGivesTheRectangleShiftSquaresAltCentres)
{
    struct Case {
        Qt::KeyboardModifiers modifiers;
        QRectF expected;
    };
    // The pointer goes 50 to the left and 80 down from (100, 100). Plain, that is 50 by 80
    // starting at x 50. With Shift both sides take the longer length, 80, still growing towards
    // the pointer, so x runs from 20 to 100. With Alt the start is the centre and both lengths
    // double: 100 by 160 from (50, 20).
    for (const Case &c : { Case { Qt::NoModifier, QRectF(50, 100, 50, 80) },
             Case { Qt::ShiftModifier, QRectF(20, 100, 80, 80) },
             Case { Qt::AltModifier, QRectF(50, 20, 100, 160) } }) {
        EXPECT_EQ(
            RegionSelectionView::selectionRect(QPointF(100, 100), QPointF(50, 180), c.modifiers), c.expected);
    }
    // The same drag through real events, to show that the view reports what selectionRect() works
    // out.
    drag(QPointF(100, 100), QPointF(50, 180));
    ASSERT_TRUE(completed);
    EXPECT_EQ(*completed, QRectF(50, 100, 50, 80));
}

TEST_F(RegionSelectionViewTest, ReleaseBelowFourPointsCancelsAsAClickOutside)
{
    // The drag is 3.5 wide and 50 tall: one side under 4 points is enough to cancel, however long
    // the other is.
    drag(QPointF(10, 10), QPointF(13.5, 60));
    EXPECT_FALSE(completed);
    EXPECT_EQ(cancels, 1);
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0].first, QStringLiteral("capture_cancelled"));
    EXPECT_EQ(tracked[0].second,
        Properties({ { QStringLiteral("mode"), QStringLiteral("region") },
            { QStringLiteral("reason"), QStringLiteral("click_outside") } }));
    // The limit itself is allowed: exactly 4 by 4 is a capture. The earlier cancel leaves the view
    // usable for this second drag.
    drag(QPointF(10, 10), QPointF(14, 14));
    ASSERT_TRUE(completed);
    EXPECT_EQ(*completed, QRectF(10, 10, 4, 4));
}

TEST_F(RegionSelectionViewTest, SpaceDuringADragMovesTheSelection)
{
    // The drag first makes a 100 by 100 region from (100, 100). With Space held, the pointer's
    // step of 30 right and 10 up shifts the whole region, so it starts at (130, 90) and keeps its
    // size. Without Space the same step would have resized it to 130 by 90.
    mouse(QEvent::MouseButtonPress, QPointF(100, 100));
    mouse(QEvent::MouseMove, QPointF(200, 200));
    key(Qt::Key_Space);
    mouse(QEvent::MouseMove, QPointF(230, 190));
    // Space is let go before the button at an unchanged position, so going back to resizing must
    // not make the region jump.
    key(Qt::Key_Space, QEvent::KeyRelease);
    mouse(QEvent::MouseButtonRelease, QPointF(230, 190));
    ASSERT_TRUE(completed);
    EXPECT_EQ(*completed, QRectF(130, 90, 100, 100));
}

TEST_F(RegionSelectionViewTest, KeysSwitchModesConfirmAndCancel)
{
    key(Qt::Key_Return); // nothing selected: nothing happens
    EXPECT_FALSE(completed);
    // Outside a drag Space switches the mode; during one it moves the region instead, so the
    // meaning of the key depends on the button being held.
    key(Qt::Key_Space);
    EXPECT_EQ(view.mode(), CaptureOverlayMode::window);
    key(Qt::Key_Space);
    EXPECT_EQ(view.mode(), CaptureOverlayMode::region);
    EXPECT_EQ(modeChanges, (std::vector { CaptureOverlayMode::window, CaptureOverlayMode::region }));
    view.setMode(CaptureOverlayMode::window); // the host's switch is not reported back
    EXPECT_EQ(modeChanges.size(), 2u);
    key(Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    // The event names the mode in force when Escape was pressed, here the one set by the host just
    // above, not the mode the overlay began in.
    EXPECT_EQ(tracked.back().second.value(QStringLiteral("reason")), QStringLiteral("escape"));
    EXPECT_EQ(tracked.back().second.value(QStringLiteral("mode")), QStringLiteral("window"));
    view.setMode(CaptureOverlayMode::region);
    // Gives the confirming key something to capture. The keypad's Enter is used here and the main
    // Return key above; both count as confirming.
    view.selectWholeScreen();
    key(Qt::Key_Enter);
    ASSERT_TRUE(completed);
    EXPECT_EQ(*completed, QRectF(0, 0, 1440, 900));
}

TEST_F(RegionSelectionViewTest, WindowModePicksTheFrontmostWindowUnderThePointer)
{
    // The list runs from front to back. Both frames contain (150, 150), so the first entry, 21,
    // has to win although the larger 22 lies there too.
    view.setWindows({ CaptureWindow { 21, QRect(100, 100, 400, 300), QStringLiteral("Front"),
                          QStringLiteral("Gedit"), 5 },
        CaptureWindow { 22, QRect(0, 0, 800, 600), QStringLiteral("Back"), QString(), 6 } });
    view.setMode(CaptureOverlayMode::window);
    mouse(QEvent::MouseMove, QPointF(150, 150));
    mouse(QEvent::MouseButtonPress, QPointF(150, 150));
    mouse(QEvent::MouseButtonRelease, QPointF(150, 150));
    EXPECT_EQ(picked, 21u);
    picked.reset();
    mouse(QEvent::MouseButtonRelease, QPointF(1000, 800)); // no window there: ignored
    EXPECT_FALSE(picked);
    // A click that hits no window leaves the overlay up, unlike a drag that is too short in region
    // mode, which cancels.
    EXPECT_EQ(cancels, 0);
}

TEST_F(RegionSelectionViewTest, SpeaksItsStateToAssistiveTechnology)
{
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Screen capture overlay"));
    EXPECT_TRUE(view.accessibleDescription().contains(QStringLiteral("No selection")));
    view.resize(1440, 900);
    // The still is null, yet its scale is taken over: it turns the view's 1440 by 900 points into
    // the 2880 by 1800 pixels expected below.
    view.setStill(QImage(), 2.0);
    view.selectWholeScreen();
    // Regions are spoken in pixels of the resulting picture, while windows, as below, are spoken
    // in points.
    EXPECT_EQ(view.selectionDescription(),
        QStringLiteral("2880 by 1800 pixels, 0 pixels from the left and 0 pixels from the top"));
    // With no application name the window is called unnamed; the remaining empty fields add
    // nothing to the sentence.
    EXPECT_EQ(RegionSelectionView::windowDescription(CaptureWindow { 1, QRect(0, 0, 640, 480), {}, {}, 0 }),
        QStringLiteral("Unnamed window, 640 by 480 points"));
    EXPECT_EQ(view.hintText(), QStringLiteral("Drag to capture a region     Space: Window     Esc: Cancel"));
    // Painting with a selection and in window mode draws without trouble.
    EXPECT_FALSE(view.grab().isNull());
    // The hint names what Space switches to, so it changes together with the mode.
    view.setMode(CaptureOverlayMode::window);
    EXPECT_EQ(view.hintText(), QStringLiteral("Click a window to capture     Space: Region     Esc: Cancel"));
    EXPECT_FALSE(view.grab().isNull());
}

TEST_F(RegionSelectionViewTest, AssistiveTechnologyGetsTheModesActionsInOrder)
{
    // Qt keeps the interface in its own cache and owns it, so it is used for the whole test and
    // not deleted. It reads the view's present state, which is why the same pointer gives new
    // answers after each change.
    QAccessibleInterface *overlay = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->role(), QAccessible::Grouping);
    EXPECT_EQ(overlay->text(QAccessible::Name), QStringLiteral("Screen capture overlay"));
    EXPECT_EQ(overlay->text(QAccessible::Value), QStringLiteral("No selection"));
    EXPECT_EQ(overlay->text(QAccessible::Help),
        QStringLiteral("Drag to capture a region. Press Return to capture, Space for window capture, Escape "
                       "to cancel."));
    QAccessibleActionInterface *actions = overlay->actionInterface();
    ASSERT_NE(actions, nullptr);
    // The order is part of the check, because a screen reader offers the actions in this order.
    // The press action comes last in both modes.
    EXPECT_EQ(actions->actionNames(),
        QStringList({ QStringLiteral("Select the whole screen"), QStringLiteral("Capture the selection"),
            QStringLiteral("Switch to window capture"), QStringLiteral("Cancel capture"),
            QAccessibleActionInterface::pressAction() }));
    EXPECT_EQ(overlay->childCount(), 0);

    // Nothing selected yet: capturing answers no and reports nothing.
    EXPECT_FALSE(view.performCustomAction(QStringLiteral("Capture the selection")));
    EXPECT_FALSE(completed);

    // The scale is set before selecting, because the announcement is worded in pixels at the
    // moment the selection is made.
    view.setStill(QImage(), 2.0);
    actions->doAction(QStringLiteral("Select the whole screen"));
    const QString whole
        = QStringLiteral("2880 by 1800 pixels, 0 pixels from the left and 0 pixels from the top");
    EXPECT_EQ(overlay->text(QAccessible::Value), whole);
    // The same words arrive in two ways: as the value a reader can ask for, and as an announcement
    // made without being asked.
    EXPECT_EQ(view.lastAnnouncement(), whole);
    EXPECT_TRUE(view.performCustomAction(QStringLiteral("Capture the selection")));
    ASSERT_TRUE(completed);
    EXPECT_EQ(*completed, QRectF(0, 0, 1440, 900));

    actions->doAction(QStringLiteral("Switch to window capture"));
    EXPECT_EQ(view.mode(), CaptureOverlayMode::window);
    // A switch made through an action comes from the user, so it is reported to the host like the
    // Space key, whereas setMode() is not.
    EXPECT_EQ(modeChanges, std::vector { CaptureOverlayMode::window });
    EXPECT_EQ(view.lastAnnouncement(), QStringLiteral("Window capture. 0 windows on screen."));
    // Window mode has no selection, so the two actions that make and capture one drop out of the
    // list.
    EXPECT_EQ(actions->actionNames(),
        QStringList({ QStringLiteral("Switch to region capture"), QStringLiteral("Cancel capture"),
            QAccessibleActionInterface::pressAction() }));
    // Cancelling from assistive technology records no analytics event, unlike Escape.
    const size_t trackedBefore = tracked.size();
    actions->doAction(QStringLiteral("Cancel capture"));
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(tracked.size(), trackedBefore);
}

TEST_F(RegionSelectionViewTest, InWindowModeEachWindowIsAButtonThatPicksIt)
{
    // The second window starts at x 2000, beyond the view's 1440 points, and has no names. It must
    // still be offered and be pressable, since assistive technology does not aim with the pointer.
    view.setWindows({ CaptureWindow { 21, QRect(100, 100, 400, 300), QStringLiteral("Front"),
                          QStringLiteral("Gedit"), 5 },
        CaptureWindow { 22, QRect(2000, 0, 640, 480), QString(), QString(), 6 } });
    QAccessibleInterface *overlay = QAccessible::queryAccessibleInterface(&view);
    // The windows are already known here, but in region mode they are not exposed as children.
    EXPECT_EQ(overlay->childCount(), 0);
    view.setMode(CaptureOverlayMode::window);
    ASSERT_EQ(overlay->childCount(), 2);
    QAccessibleInterface *first = overlay->child(0);
    QAccessibleInterface *second = overlay->child(1);
    EXPECT_EQ(first->role(), QAccessible::Button);
    // The name is made from the application's name, "Gedit", and not from the window's title,
    // "Front".
    EXPECT_EQ(first->text(QAccessible::Name), QStringLiteral("Gedit window, 400 by 300 points"));
    EXPECT_EQ(second->text(QAccessible::Name), QStringLiteral("Unnamed window, 640 by 480 points"));
    EXPECT_EQ(first->text(QAccessible::Help), QStringLiteral("Captures this window."));
    EXPECT_EQ(second->parent(), overlay);
    // Parent, child and index have to agree with each other, because assistive technology walks
    // the tree in both directions.
    EXPECT_EQ(overlay->indexOfChild(second), 1);
    // Pressed with the pointer nowhere near it.
    second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(picked, 22u);
    view.setMode(CaptureOverlayMode::region);
    EXPECT_EQ(overlay->childCount(), 0);
}

TEST_F(RegionSelectionViewTest, AScreenChangeFitsTheRegionOrDropsADrag)
{
    // This region touches the lower right corner of the 1440 by 900 view. After the change to 1280
    // by 800 it would lie wholly outside, so it is brought to the new corner with the smallest
    // allowed size: 1280 - 4 = 1276 and 800 - 4 = 796.
    view.setSelectionClamped(QRectF(1400, 850, 40, 50));
    EXPECT_EQ(view.selection(), QRectF(1400, 850, 40, 50));
    view.resize(1280, 800);
    view.handleScreenChange();
    EXPECT_EQ(view.selection(), QRectF(1276, 796, 4, 4));

    view.setSelectionClamped(QRectF(-50, 10, 1, 5000)); // clamped into the view, at least 4 points
    // The width of 1 grows to 4, x moves from -50 to 0, and the height of 5000 is cut to the
    // view's 800, which fits only from y 0 and not from the 10 asked for.
    EXPECT_EQ(view.selection(), QRectF(0, 0, 4, 800));

    // The button is still down when the size changes. A drag begun on the old geometry is dropped
    // rather than fitted, and nothing is reported as captured.
    mouse(QEvent::MouseButtonPress, QPointF(10, 10));
    mouse(QEvent::MouseMove, QPointF(300, 300));
    view.resize(1024, 768);
    view.handleScreenChange();
    EXPECT_TRUE(view.selection().isEmpty());
    EXPECT_FALSE(completed);
}

// The areas the view is asked to paint, in order.
class PaintRecorder : public QObject {
public:
    std::vector<QRegion> regions;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The region is kept, not its bounding box, because a later step has to tell two separate
        // places from one large area.
        if (event->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent *>(event)->region());
        // False lets the event go on to the view; true would swallow it and nothing would be
        // painted.
        return false;
    }
};

TEST_F(RegionSelectionViewTest, ADragRepaintsOnlyTheRegionsOldAndNewPlacesAndLeavesNoTrail)
{
    // The colour changes with x and y, so a strip left undimmed or drawn in the wrong place
    // differs from its surroundings. In a picture of one colour such a trail could go unseen.
    QImage still(1440, 900, QImage::Format_RGB32);
    for (int y = 0; y < still.height(); ++y)
        for (int x = 0; x < still.width(); ++x)
            still.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    view.setStill(still, 1.0);
    view.show();
    // The first paint covers the whole view, so it must be over before the recorder is attached;
    // counted in a step, it would fail it.
    ASSERT_TRUE(test::processEventsUntil([&] { return view.hasPainted(); }));
    PaintRecorder recorder;
    view.installEventFilter(&recorder);
    const QRect whole = view.rect();

    // Each step: the painted area is what the region covered before and covers after, no more.
    const auto step = [&](const std::function<void()> &act) {
        // Read before act() changes the selection, since the place the region leaves has to be
        // repainted too.
        const QRectF before = view.selection();
        recorder.regions.clear();
        act();
        // A failed ASSERT in this lambda returns from the lambda only, so the steps after it still
        // run.
        ASSERT_TRUE(test::processEventsUntil([&] { return !recorder.regions.empty(); }));
        QRegion expected(view.selectionPaintBounds(before));
        expected += view.selectionPaintBounds(view.selection());
        for (const QRegion &painted : recorder.regions) {
            EXPECT_TRUE(painted.subtracted(expected).isEmpty()) << "painted outside the region's places";
            // A check that does not rest on selectionPaintBounds(): if that grew to the whole
            // view, the comparison above would accept a full repaint, but this corner would give
            // it away.
            EXPECT_FALSE(painted.contains(QPoint(whole.width() - 2, 2)))
                << "a corner far from the region was repainted";
        }
    };
    // Press and move form one step, so the place before is that of the empty selection.
    step([&] {
        mouse(QEvent::MouseButtonPress, QPointF(100, 100));
        mouse(QEvent::MouseMove, QPointF(300, 250));
    });
    step([&] { mouse(QEvent::MouseMove, QPointF(320, 262)); });
    step([&] { mouse(QEvent::MouseMove, QPointF(180, 140)); }); // shrinking: the old place is dimmed again
    // Moved far with Space held: two separate places, not the box around both.
    step([&] {
        // The region is 80 by 40 at (100, 100) by now. The pointer goes from (180, 140) to (1180,
        // 740), so the region lands at (1100, 700).
        key(Qt::Key_Space);
        mouse(QEvent::MouseMove, QPointF(1180, 740));
    });
    // The point (700, 450) lies between the two places but inside the box around both, so it would
    // be painted if they were joined into one rectangle.
    EXPECT_FALSE(recorder.regions.back().contains(QPoint(700, 450)));
    key(Qt::Key_Space, QEvent::KeyRelease);
    mouse(QEvent::MouseButtonRelease, QPointF(1180, 740));

    // What the screen shows after the partial repaints is what a full repaint draws.
    step([&] {
        // A large region that then shrinks, so that the partial repaint must dim a wide area
        // again, from (900, 700) back to (600, 420).
        mouse(QEvent::MouseButtonPress, QPointF(400, 300));
        mouse(QEvent::MouseMove, QPointF(900, 700));
    });
    step([&] { mouse(QEvent::MouseMove, QPointF(600, 420)); });
    // Reads the pixels the window really shows. The view's own grab() would draw everything afresh
    // and hide a fault of the partial repaints.
    const auto onScreen = [&] {
        return view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Taken before update(), which replaces the partly repainted picture with a complete one.
    const QImage shown = onScreen();
    recorder.regions.clear();
    view.update();
    ASSERT_TRUE(test::processEventsUntil([&] { return !recorder.regions.empty(); }));
    // Makes sure that the paint just seen was the full one; otherwise the second picture would be
    // no reference.
    ASSERT_EQ(recorder.regions.back(), QRegion(whole));
    const QImage full = onScreen();
    ASSERT_EQ(shown.size(), whole.size());
    EXPECT_TRUE(shown == full);
    // The recorder ends with the test body and the view with the fixture, so the filter is taken
    // off while both still exist.
    view.removeEventFilter(&recorder);
}

TEST(CaptureControlBarTest, HighlightsTheModeAndNamesItsButtons)
{
    CaptureOverlayModel model(CaptureOverlayMode::region);
    int fullScreen = 0;
    // The callbacks go by position and the third is the full-screen one. The others stay empty, as
    // their buttons are not clicked here.
    CaptureControlBar bar(model, { {}, {}, [&] { ++fullScreen; }, {} });
    EXPECT_TRUE(bar.regionButton()->isChecked());
    EXPECT_FALSE(bar.windowButton()->isChecked());
    // Set on the model, not by a click: the bar has to follow changes that begin elsewhere, such
    // as Space in the view.
    model.setMode(CaptureOverlayMode::window);
    EXPECT_FALSE(bar.regionButton()->isChecked());
    EXPECT_TRUE(bar.windowButton()->isChecked());
    // The accessible names are checked apart from the tooltips, because a screen reader needs a
    // name even on a button without text.
    EXPECT_EQ(bar.fullScreenButton()->accessibleName(), QStringLiteral("Full Screen"));
    EXPECT_EQ(bar.cancelButton()->accessibleName(), QStringLiteral("Cancel capture"));
    EXPECT_EQ(bar.cancelButton()->toolTip(), QStringLiteral("Cancel (Esc)"));
    bar.fullScreenButton()->click();
    EXPECT_EQ(fullScreen, 1);
}

TEST(CaptureControlBarTest, EveryModeLabelFitsWholeAtEveryFontSize)
{
    CaptureOverlayModel model(CaptureOverlayMode::region);
    // The bar lives inside the overlay view, as the capture overlay places it.
    QWidget overlay;
    overlay.resize(1600, 400);
    CaptureControlBar bar(model, {}, &overlay);
    overlay.show();
    for (const double points : { 8.0, 10.0, 13.0, 18.0, 26.0 }) {
        QFont font = bar.font();
        font.setPointSizeF(points);
        bar.setFont(font);
        // The bar sizes itself as the capture overlay does, once the font change has reached it.
        QCoreApplication::sendPostedEvents();
        bar.adjustSize();
        QCoreApplication::sendPostedEvents();
        // Makes the layout place the buttons now. The widths read below would otherwise be those
        // from before the font change.
        bar.layout()->activate();
        for (QToolButton *button : { bar.regionButton(), bar.windowButton(), bar.fullScreenButton() }) {
            const std::string name = button->text().toStdString();
            // Measured in the button's own font rather than the bar's, as the two may differ.
            const int text = QFontMetrics(button->font()).horizontalAdvance(button->text());
            EXPECT_GE(button->width(), button->sizeHint().width()) << name << " at " << points;
            // Strictly wider than the bare text, so that a label does not touch the edges of its
            // button; the size hint above already asks for the style's own margins.
            EXPECT_GT(button->width(), text) << name << " at " << points;
            // The floor matters at the small sizes, where the text alone would make a button
            // narrower than 64.
            EXPECT_GE(button->width(), 64) << name;
        }
    }
}

TEST(RegionSelectionControllerTest, ReturnsTheRegionOrTheToolbarsChoiceAndASecondRequestEndsBoth)
{
    const CaptureDisplay display { 3, QStringLiteral("none"), QRect(0, 0, 1440, 900), 1.0 };
    std::vector<std::pair<QString, Properties>> tracked;
    auto track = [&](const QString &n, const Properties &p) { tracked.emplace_back(n, p); };

    // The overlay works without a screen: null is passed and the display's own rectangle gives the
    // size.
    auto first = RegionSelectionController::present(
        nullptr, display, CaptureOverlayMode::region, true, QImage(), {}, track);
    ASSERT_NE(RegionSelectionController::current(), nullptr);
    // Calls the callback the view would call after a drag. The controller has put its own handler
    // there, so this ends the overlay and completes the future.
    RegionSelectionController::current()->view()->onComplete(QRectF(100, 200, 300, 150));
    EXPECT_EQ(test::wait(first), CaptureSelection::makeRegion(QRectF(100, 200, 300, 150)));
    // The overlay is gone once its result is there, so the next present() begins a new one instead
    // of ending this one.
    EXPECT_EQ(RegionSelectionController::current(), nullptr);

    auto second = RegionSelectionController::present(
        nullptr, display, CaptureOverlayMode::region, true, QImage(), {}, track);
    RegionSelectionController::current()->controlBar()->fullScreenButton()->click();
    EXPECT_EQ(test::wait(second), CaptureSelection::makeFullScreen());

    auto third = RegionSelectionController::present(
        nullptr, display, CaptureOverlayMode::window, true, QImage(), {}, track);
    RegionSelectionController::current()->controlBar()->cancelButton()->click();
    EXPECT_EQ(test::wait(third), std::nullopt);
    // Three overlays have run, but only the cancelled one left an event: a region and a
    // full-screen choice are not recorded here. The bar's cancel button gives the same reason as a
    // click outside.
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0].second,
        Properties({ { QStringLiteral("mode"), QStringLiteral("window") },
            { QStringLiteral("reason"), QStringLiteral("click_outside") } }));

    auto shown = RegionSelectionController::present(
        nullptr, display, CaptureOverlayMode::region, false, QImage(), {}, track);
    // Asking while an overlay is up does not open another. The request closes the one on screen,
    // and both callers get no selection, so there are not two overlays at once.
    auto again = RegionSelectionController::present(
        nullptr, display, CaptureOverlayMode::region, false, QImage(), {}, track);
    EXPECT_EQ(test::wait(again), std::nullopt);
    EXPECT_EQ(test::wait(shown), std::nullopt);
    EXPECT_EQ(RegionSelectionController::current(), nullptr);
}

TEST(RegionSelectionControllerTest, LiveOverANullStillAndRefittedToItsScreen)
{
    const CaptureDisplay display { 3, QStringLiteral("none"), QRect(0, 0, 1440, 900), 1.0 };
    QImage still(1440, 900, QImage::Format_RGB32);
    still.fill(Qt::gray);
    // With a still the overlay shows that picture and is not live; below, the null still and the
    // flag set to true make a live one over the desktop.
    auto withStill = RegionSelectionController::present(
        nullptr, display, CaptureOverlayMode::region, false, still, {}, {});
    EXPECT_FALSE(RegionSelectionController::current()->view()->isLive());
    RegionSelectionController::current()->cancel(QStringLiteral("escape"));
    EXPECT_EQ(test::wait(withStill), std::nullopt);

    auto live = RegionSelectionController::present(
        nullptr, display, CaptureOverlayMode::region, true, QImage(), {}, {});
    RegionSelectionController *overlay = RegionSelectionController::current();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->view()->isLive());
    // A live overlay has to let the desktop show through, so its window needs a translucent
    // background.
    EXPECT_TRUE(overlay->panel()->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(overlay->view()->grab().isNull());

    // The screen's frame no longer matches the overlay's (a resolution change): it refits.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Window and view are shrunk by hand to stand in for the old resolution. The selection set
    // next ends at (290, 190), so it fits both the small and the full size and has to survive the
    // refit unchanged.
    overlay->panel()->setGeometry(QRect(0, 0, 300, 200));
    overlay->view()->setGeometry(QRect(0, 0, 300, 200));
    overlay->view()->setSelectionClamped(QRectF(250, 150, 40, 40));
    overlay->screenParametersChanged();
    EXPECT_EQ(overlay->panel()->geometry(), screen);
    EXPECT_EQ(overlay->view()->size(), screen.size());
    EXPECT_EQ(overlay->view()->selection(), QRectF(250, 150, 40, 40));
    const int barBottom = overlay->controlBar()->geometry().bottom();
    // The bar ends 32 points above the lower edge. QRect::bottom() is top + height - 1, hence the
    // extra 1: on a screen 900 high that gives 867.
    EXPECT_EQ(barBottom, screen.height() - 32 - 1);

    // Its screen is gone: the overlay ends with none.
    overlay->screenRemoved();
    EXPECT_EQ(test::wait(live), std::nullopt);
    EXPECT_EQ(RegionSelectionController::current(), nullptr);
}

// The windows read after the overlay came up replace the ones it was shown with, measured in its
// display's points like them.
TEST(RegionSelectionControllerTest, WindowsReadLaterReplaceTheOnesItWasShownWith)
{
    // At a scale of 2 the frames of windows arrive in pixels and are halved for the view.
    const CaptureDisplay display { 3, QStringLiteral("none"), QRect(0, 0, 2880, 1800), 2.0 };
    QImage still(2880, 1800, QImage::Format_RGB32);
    still.fill(Qt::gray);
    const CaptureWindow old { 41, QRect(0, 0, 200, 200), QStringLiteral("Old"), QStringLiteral("Old"), 7 };
    const CaptureWindow opened { 42, QRect(200, 100, 400, 300), QStringLiteral("New"), QStringLiteral("New"),
        8 };
    auto picking = RegionSelectionController::present(
        QGuiApplication::primaryScreen(), display, CaptureOverlayMode::window, false, still, { old }, {});
    RegionSelectionView *view = RegionSelectionController::current()->view();
    ASSERT_EQ(view->windows().size(), 1u);
    // Compared for a difference only, so the test does not depend on how the number grows.
    const int generation = view->windowListGeneration();

    // The overlay above was opened without this CaptureWindows; the new list has to reach
    // whichever overlay is up at the time.
    ManualClock clock;
    CaptureWindows windows(clock, CaptureReporter {});
    windows.updateSelectionWindows({ opened, old });
    ASSERT_EQ(view->windows().size(), 2u);
    // The new list's order is kept, with the window opened last at the front, because picking
    // takes the first match.
    EXPECT_EQ(view->windows().front().windowID, 42u);
    // Pixels to points at a scale of 2: (200, 100) becomes (100, 50), and 400 by 300 becomes 200
    // by 150.
    EXPECT_EQ(view->windows().front().frame, QRect(100, 50, 200, 150));
    EXPECT_NE(view->windowListGeneration(), generation);
    RegionSelectionController::current()->cancel(QStringLiteral("escape"));
    EXPECT_EQ(test::wait(picking), std::nullopt);
    windows.updateSelectionWindows({ opened }); // no overlay: nothing to update
}

// Readied ahead of the first press, the window is shown once out of sight for its first frame,
// without focus, then hidden and put back over its screen, its backing store given back until
// its next paint; wanted sooner, it is taken back at once.
TEST(RegionSelectionControllerTest, ReadyingShowsTheWindowOnceOutOfSightThenPutsItBack)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    for (const bool translucent : { false, true }) {
        // A new pool for each kind, so that one round's window does not answer for the next.
        CaptureOverlayPanels panels;
        panels.prepare(screen, translucent);
        // Taken with no event processed since prepare(), so the window is still in its warm-up. It
        // must leave that state here, or it would stay parked and without focus when shown.
        QWidget *panel = panels.take(screen, translucent);
        panels.giveBack(panel);
        EXPECT_FALSE(panels.isWarmingUp(panel)) << "taken before its first frame: shown for real";
        EXPECT_FALSE(panel->isVisible());
        EXPECT_EQ(panel->geometry(), screen->geometry());
        EXPECT_FALSE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
        // The warm-up draws with a view of its own, which has to go before an overlay puts in its
        // real one.
        EXPECT_EQ(panel->findChild<RegionSelectionView *>(), nullptr);
        panels.prepare(screen, translucent); // one idle window of the kind is enough
        // The second prepare() finds an idle window and adds none; more of them would only hold
        // memory.
        EXPECT_EQ(panels.count(), 1);
    }

    CaptureOverlayPanels fresh;
    fresh.prepare(screen, false);
    ASSERT_EQ(fresh.count(), 1);
    QWidget *shown = nullptr;
    // The pool does not hand out a window without ending its warm-up, so it is looked up among the
    // top-level widgets. The name alone could also match a window of another pool, hence the
    // question to this one.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("captureOverlayPanel") && fresh.isWarmingUp(widget))
            shown = widget;
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    // Without this attribute, showing the window for its warm-up could take the focus from what
    // the user is working in.
    EXPECT_TRUE(shown->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(shown->geometry().topLeft(),
        QPoint(CaptureOverlayPanels::parkedCoordinate, CaptureOverlayPanels::parkedCoordinate));
    // Parked but at full size, so the first frame is drawn for the size the overlay will have.
    EXPECT_EQ(shown->geometry().size(), screen->geometry().size());
    EXPECT_NE(shown->findChild<RegionSelectionView *>(), nullptr);
    // After its first frame: hidden, over its screen again, without the view it was drawn with.
    ASSERT_TRUE(test::processEventsUntil([&] { return !fresh.isWarmingUp(shown); }));
    EXPECT_FALSE(shown->isVisible());
    EXPECT_EQ(shown->geometry(), screen->geometry());
    EXPECT_FALSE(shown->testAttribute(Qt::WA_ShowWithoutActivating));
    // The warm-up view is gone again; an overlay that takes the window adds its own.
    EXPECT_EQ(shown->findChild<RegionSelectionView *>(), nullptr);
    // Idle, it keeps no frame: its backing store is given back, made again by its next paint.
    ASSERT_NE(shown->backingStore(), nullptr);
    // A full-size frame for an idle window would stay in memory between captures, so the buffer
    // shrinks to a single pixel.
    EXPECT_EQ(shown->backingStore()->size(), QSize(1, 1));
    // The same window comes back, so the work of the warm-up is not thrown away.
    EXPECT_EQ(fresh.take(screen, false), shown);
    shown->show();
    // The buffer grows back with a paint, so events have to run until it has the window's size.
    ASSERT_TRUE(test::processEventsUntil([&] { return shown->backingStore()->size() == shown->size(); }));
    // Giving the window back releases the frame again, not only the end of the warm-up does.
    fresh.giveBack(shown);
    EXPECT_EQ(shown->backingStore()->size(), QSize(1, 1));
}

// The full-screen window is lent for one overlay and shown again by the next of its kind; each
// overlay still gets a fresh view.
TEST(RegionSelectionControllerTest, ReusesTheOverlayWindowOfItsKindWithAFreshView)
{
    const CaptureDisplay display { 3, QStringLiteral("none"), QRect(0, 0, 1440, 900), 1.0 };
    QImage still(1440, 900, QImage::Format_RGB32);
    still.fill(Qt::gray);
    // Shared, because the overlay has to reach the pool when it ends in order to return its
    // window.
    auto panels = std::make_shared<CaptureOverlayPanels>();
    QScreen *screen = QGuiApplication::primaryScreen();
    panels->prepare(screen, false);

    auto first = RegionSelectionController::present(
        screen, display, CaptureOverlayMode::region, false, still, {}, {}, panels);
    // QPointer turns null when its object is destroyed, so the test can tell a hidden window from
    // a deleted one and does not touch freed memory.
    QPointer<QWidget> panel = RegionSelectionController::current()->panel();
    QPointer<RegionSelectionView> firstView = RegionSelectionController::current()->view();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry(), screen->geometry());
    RegionSelectionController::current()->view()->onComplete(QRectF(10, 20, 30, 40));
    EXPECT_EQ(test::wait(first), CaptureSelection::makeRegion(QRectF(10, 20, 30, 40)));
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->isVisible());
    // The view may go later than the result arrives, so events run until it is destroyed. The
    // window checked above has to outlive it.
    EXPECT_TRUE(test::processEventsUntil([&] { return !firstView; }));

    auto repeat = RegionSelectionController::present(
        screen, display, CaptureOverlayMode::window, false, still, {}, {}, panels);
    // The same window for the same kind, although the mode has changed: the kind depends on opaque
    // or translucent, not on region or window.
    EXPECT_EQ(RegionSelectionController::current()->panel(), panel.data());
    EXPECT_NE(RegionSelectionController::current()->view(), nullptr);
    // Tells a fresh view from a reused one: the first view belonged to a window that had been on
    // screen, while this one has not painted yet.
    EXPECT_FALSE(RegionSelectionController::current()->view()->hasPainted());
    EXPECT_EQ(RegionSelectionController::current()->view()->mode(), CaptureOverlayMode::window);
    RegionSelectionController::current()->cancel(QStringLiteral("escape"));
    EXPECT_EQ(test::wait(repeat), std::nullopt);

    // A live overlay (a compositor came): the idle opaque window and its memory are released.
    auto live = RegionSelectionController::present(
        screen, display, CaptureOverlayMode::region, false, QImage(), {}, {}, panels);
    QPointer<QWidget> translucent = RegionSelectionController::current()->panel();
    // The pool keeps idle windows of one kind only, so asking for the other destroys the opaque
    // one instead of holding both.
    EXPECT_FALSE(panel);
    EXPECT_TRUE(translucent->testAttribute(Qt::WA_TranslucentBackground));
    RegionSelectionController::current()->cancel(QStringLiteral("escape"));
    EXPECT_EQ(test::wait(live), std::nullopt);
    // The cancelled overlay has returned its window, so the one counted here is the translucent
    // one.
    EXPECT_EQ(panels->count(), 1);

    // Readying the opaque kind again (the compositor went) releases the translucent one.
    panels->prepare(screen, false);
    EXPECT_FALSE(translucent);
    EXPECT_EQ(panels->count(), 1);
    // Asking for the translucent kind again makes a new window, as the earlier one is gone. The
    // opaque one gives way in turn, and the count stays at 1 after the return.
    translucent = panels->take(screen, true);
    panels->giveBack(translucent);
    EXPECT_EQ(panels->count(), 1);

    auto again = RegionSelectionController::present(
        screen, display, CaptureOverlayMode::window, false, still, {}, {}, panels);
    panel = RegionSelectionController::current()->panel();
    // An overlay that needs the opaque kind releases the idle translucent window just as prepare()
    // does.
    EXPECT_FALSE(translucent);
    EXPECT_NE(RegionSelectionController::current()->view(), nullptr);
    EXPECT_FALSE(RegionSelectionController::current()->view()->hasPainted());
    EXPECT_EQ(RegionSelectionController::current()->view()->mode(), CaptureOverlayMode::window);
    RegionSelectionController::current()->cancel(QStringLiteral("escape"));
    EXPECT_EQ(test::wait(again), std::nullopt);
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->isVisible());

    // The windows go with their pool.
    panels.reset();
    EXPECT_FALSE(panel);
    EXPECT_FALSE(translucent);
}

TEST(CaptureInfoWindowsTest, ThePermissionWindowComesForwardWhereItIsAndReturnsCentred)
{
    ManualClock clock;
    CaptureWindows windows(clock, CaptureReporter {});
    windows.showPermissionWindow();
    CaptureInfoWindow *window = windows.permissionWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(480, 536));
    EXPECT_TRUE(window->text().contains(QStringLiteral("X11")));
    // Worked out from the pointer's present position, so the comparisons hold as long as the
    // pointer stays where it is during the test.
    const QRect centred = CaptureInfoWindow::centredUnderPointer(QSize(480, 536), QCursor::pos());
    EXPECT_EQ(window->geometry(), centred);
    // Wherever the pointer happens to be, the window must come up where at least a part of it can
    // be seen.
    EXPECT_TRUE(window->geometry().intersects(QGuiApplication::primaryScreen()->availableGeometry()));

    // Shown already: only brought forward, where the user moved it.
    window->move(centred.topLeft() + QPoint(30, 20));
    windows.showPermissionWindow();
    EXPECT_EQ(window->pos(), centred.topLeft() + QPoint(30, 20));

    // Dismissed, it is hidden and kept; the next request shows the same window centred again.
    window->primaryButton()->click();
    EXPECT_FALSE(window->isVisible());
    windows.showPermissionWindow();
    // The same object comes back, so a pointer to it stays valid between requests; only its
    // position is set anew.
    EXPECT_EQ(windows.permissionWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), centred);
}

TEST(CaptureInfoWindowsTest, TheTutorialMarksTheKeysFreedUnlessTheyCertainlyCollide)
{
    ManualClock clock;
    CaptureWindows windows(clock, CaptureReporter {});
    int freed = 0;
    ShortcutConflict conflict = ShortcutConflict::yes;
    windows.markShortcutsFreed = [&] { ++freed; };
    // Captured by reference, so the test can change the answer while the window is open. The
    // button asks at the click, not when the window is made.
    windows.systemShortcutsConflict = [&] { return conflict; };
    windows.showShortcutsTutorialWindow();
    CaptureInfoWindow *window = windows.tutorialWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(480, 560));
    EXPECT_EQ(window->secondaryButton(), nullptr); // no instructions to open on this desktop
    EXPECT_EQ(window->primaryButton()->text(), QStringLiteral("Already turned off"));

    // While the keys certainly collide, the click closes the window but does not mark them as
    // freed, although its label says they are turned off.
    window->primaryButton()->click();
    EXPECT_EQ(freed, 0);
    EXPECT_FALSE(window->isVisible());

    // Placed afresh every time, shown or not.
    const QRect centred = CaptureInfoWindow::centredUnderPointer(QSize(480, 560), QCursor::pos());
    windows.showShortcutsTutorialWindow();
    // Unlike the permission window, which stays where the user moved it, this one returns to the
    // centre on every request.
    window->move(centred.topLeft() + QPoint(40, 0));
    windows.showShortcutsTutorialWindow();
    EXPECT_EQ(windows.tutorialWindow(), window);
    EXPECT_EQ(window->geometry(), centred);
    // An unknown answer counts like no: only a certain collision holds the mark back. The second
    // round clicks in a window already hidden, which works because click() needs an enabled
    // button, not a visible one.
    for (ShortcutConflict answer : { ShortcutConflict::unknown, ShortcutConflict::no }) {
        conflict = answer;
        window->primaryButton()->click();
    }
    // Once for each of the two answers, and still nothing from the first click.
    EXPECT_EQ(freed, 2);
}

TEST(CaptureCountdownTest, CountsDownAndEscapeCancels)
{
    ManualClock clock;
    // With zero seconds there is nothing to count and the future completes without the clock
    // moving. False means that the countdown was not cancelled; true, further down, means that it
    // was.
    EXPECT_FALSE(test::wait(CaptureCountdownWindow::run(0, clock, QRect(0, 0, 800, 600))));

    auto running = CaptureCountdownWindow::run(3, clock, QRect(0, 0, 800, 600));
    CaptureCountdownWindow *window = CaptureCountdownWindow::current();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->count(), 3);
    EXPECT_EQ(window->accessibleName(), QStringLiteral("Screen capture countdown"));
    clock.advance(1s);
    EXPECT_EQ(window->count(), 2);
    // One jump over two seconds must run both ticks, from 2 to 0.
    clock.advance(2s);
    EXPECT_EQ(window->count(), 0);
    // Zero is not yet the end: the result comes 200 ms later, which leaves time for the countdown
    // window to go before the capture.
    EXPECT_FALSE(running.isReady());
    clock.advance(200ms);
    EXPECT_FALSE(test::wait(running));

    auto cancelled = CaptureCountdownWindow::run(5, clock, QRect(0, 0, 800, 600));
    // Cancelled in the middle, with 4 seconds left, so that ticks are still due when the window
    // closes.
    clock.advance(1s);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(CaptureCountdownWindow::current(), &escape);
    EXPECT_TRUE(test::wait(cancelled));
    clock.advance(10s); // a late tick changes nothing
    // The ticks left over from the cancelled countdown must not touch the closed window or bring
    // one back.
    EXPECT_EQ(CaptureCountdownWindow::current(), nullptr);
}

// What a screen reader hears: each announcement renames the countdown's live region and raises
// an alert on it.
TEST(CaptureCountdownTest, AnnouncesTheCountAndTheCaptureToScreenReaders)
{
    ManualClock clock;
    QStringList spoken;
    QString lastName;
    // The window exists as soon as run() starts; its first announcement comes with it, read back
    // from the live region.
    auto running = CaptureCountdownWindow::run(3, clock, QRect(0, 0, 800, 600));
    CaptureCountdownWindow *window = CaptureCountdownWindow::current();
    ASSERT_NE(window, nullptr);
    QAccessibleInterface *region = QAccessible::queryAccessibleInterface(window->announcer());
    ASSERT_NE(region, nullptr);
    // The first announcement is made inside run(), before anything can be connected to the signal,
    // so it is read from the region instead.
    spoken << region->text(QAccessible::Name);
    QObject::connect(window, &CaptureCountdownWindow::announced, [&](const QString &text) {
        spoken << text;
        // Read inside the handler, which shows that the region already carries the new name when
        // the signal is sent. A reader alerted before that would speak the old text.
        lastName = QAccessible::queryAccessibleInterface(window->announcer())->text(QAccessible::Name);
    });
    // A single jump of 3 seconds still gives each tick its turn, so "2" and "1" are spoken and not
    // skipped.
    clock.advance(3s);
    EXPECT_EQ(lastName, QStringLiteral("Capturing now"));
    clock.advance(200ms);
    EXPECT_FALSE(test::wait(running));
    EXPECT_EQ(spoken,
        QStringList({ QStringLiteral("Capturing in 3. Press Escape to cancel."), QStringLiteral("2"),
            QStringLiteral("1"), QStringLiteral("Capturing now") }));
}

TEST(CaptureFlashTest, RisesFallsAndHides)
{
    ManualClock clock;
    CaptureFlashWindow flash(clock);
    // With true as the second argument the flash is black, as checked below.
    auto flashing = flash.flash(QRect(0, 0, 640, 480), true);
    EXPECT_TRUE(flash.isVisible());
    EXPECT_EQ(flash.color(), QColor(Qt::black));
    // The end of the rise is the peak: full opacity is reached exactly there, and the fall begins
    // from it.
    clock.advance(CaptureFlashWindow::riseDuration);
    EXPECT_EQ(flash.opacity(), 1.0);
    clock.advance(CaptureFlashWindow::fallDuration);
    // The future completes only after the fall, so a caller can wait until the flash no longer
    // covers the screen.
    test::wait(flashing);
    EXPECT_EQ(flash.opacity(), 0.0);
    EXPECT_FALSE(flash.isVisible());
}

TEST(LazyClipboardImageTest, OffersPngAndEncodesOnlyWhenAsked)
{
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    LazyClipboardImage item(image);
    EXPECT_TRUE(item.formats().contains(QStringLiteral("image/png")));
    EXPECT_TRUE(item.hasFormat(QStringLiteral("image/png")));
    // Listing the formats must not encode: other programs may ask what the clipboard offers
    // without ever pasting.
    EXPECT_EQ(item.renderCount(), 0);
    const QByteArray png = item.data(QStringLiteral("image/png"));
    EXPECT_EQ(item.renderCount(), 1);
    // The decoder may choose another pixel format, so the picture is converted back before
    // comparing. PNG is lossless, so the pixels have to match exactly.
    EXPECT_EQ(QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32), image);
    // A format that is not offered gives empty data instead of the picture's bytes.
    EXPECT_TRUE(item.data(QStringLiteral("text/plain")).isEmpty());
}

// A picture over memory of its own, as a grab's shared memory is: `released` turns true when the
// last copy of the picture lets the memory go.
QImage pictureOverOwnMemory(std::vector<uchar> &memory, bool &released)
{
    // Four bytes for each pixel: 64 * 48 * 4 = 12288. The vector and the flag belong to the caller
    // and must outlive every copy of the picture, since the copies point into the one and the
    // clean-up writes to the other.
    memory.assign(size_t(64 * 48 * 4), 0x80);
    QImage picture(
        memory.data(), 64, 48, 64 * 4, QImage::Format_RGB32,
        [](void *flag) { *static_cast<bool *>(flag) = true; }, &released);
    // Nothing shares the picture yet and its memory is writable, so fill() writes in place. A
    // detached copy would have let the memory go at once and set the flag too early.
    picture.fill(Qt::darkCyan);
    return picture;
}

TEST(LazyClipboardImageTest, KeepsTheEncodedBytesInsteadOfThePicture)
{
    std::vector<uchar> memory;
    bool released = false;
    QByteArray png;
    // Built in a lambda so that the local picture is gone when it returns. The item then holds the
    // last copy, and the flag speaks for the item alone.
    auto item = [&] {
        QImage picture = pictureOverOwnMemory(memory, released);
        png = CapturePngEncoder::encode(picture);
        return std::make_unique<LazyClipboardImage>(picture);
    }();
    EXPECT_FALSE(released) << "the clipboard holds the picture until its PNG is there";
    item->keepEncoded(png);
    // Handing over the bytes drops the picture at once, without waiting for somebody to paste.
    EXPECT_TRUE(released);
    // Pasted as PNG: the capture's own bytes, not encoded again; as an image: the same pixels.
    EXPECT_EQ(item->data(QStringLiteral("image/png")), png);
    EXPECT_EQ(item->renderCount(), 0);
    // The picture is gone by now, so the image has to be decoded from the kept PNG.
    const QImage pasted = qvariant_cast<QImage>(item->imageData());
    EXPECT_EQ(pasted.size(), QSize(64, 48));
    EXPECT_EQ(pasted.pixelColor(10, 10), QColor(Qt::darkCyan));
}

// What a window kept out of captures leaves where another of them now lies is waited for once
// that one leaves it (each of them is hidden before a grab), not asked about as it is left: the
// tab docked beside the sliding panel leaves such a strip at every step of the slide.
TEST(CaptureWindowsTest, WhatAnotherOfOurWindowsCoversIsWatchedWhenThatOneLeaves)
{
    ManualClock clock;
    CaptureWindows windows(clock, CaptureReporter {});
    std::vector<QRegion> asked;
    // Stands in for the real watching: it notes each area asked about, in order, and hands the
    // same area back.
    windows.watchVacated = [&](const QRegion &area, uint32_t, const QRect &) {
        asked.push_back(area);
        return area;
    };
    auto ourWindow = [](QRect geometry) {
        auto window = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        // The property marks a window as one kept out of captures; only the areas such windows
        // leave are of interest here.
        window->setProperty("tessalySharingNone", true);
        window->setGeometry(geometry);
        window->show();
        return window;
    };
    // The panel, and the tab against its inner side.
    auto panel = ourWindow(QRect(400, 0, 200, 600));
    auto tab = ourWindow(QRect(380, 280, 20, 40));
    // Showing the two windows may ask about areas as well, so those events are handled and
    // forgotten before the slide.
    QCoreApplication::processEvents();
    asked.clear();

    // One step of a slide: the panel first, then the tab, each 50 pixels on.
    panel->move(350, 0);
    // The panel's move is handled before the tab moves, so the panel already lies at x 350 to 550
    // when the tab leaves its place.
    QCoreApplication::processEvents();
    tab->move(330, 280);
    QCoreApplication::processEvents();
    // The panel's strip is watched; the one the tab left lies under the panel now.
    ASSERT_EQ(asked.size(), size_t(1));
    // The panel went from x 400 to 600 to x 350 to 550, so the strip it uncovers is x 550 to 600
    // over its full height.
    EXPECT_EQ(asked.front(), QRegion(550, 0, 50, 600));
    // The tab's old place, x 380 to 400, lies within the panel's new x 350 to 550. The screen
    // shows the panel there, so there is nothing to wait for yet.
    const QRegion tabLeft(380, 280, 20, 40);
    EXPECT_FALSE(windows.vacatedArea().intersects(tabLeft));

    // The panel hidden (as before a grab): all it covered is waited for, the tab's strip too.
    panel->hide();
    QCoreApplication::processEvents();
    // Now nothing of ours covers the strip. If it had been forgotten when the tab left, a grab
    // could still contain the old tab.
    EXPECT_EQ(windows.vacatedArea().intersected(tabLeft), tabLeft);

    // With the panel gone, what the tab leaves is watched as it goes.
    asked.clear();
    // The tab goes from x 330 to x 300 and is 20 wide, so its old and new places do not overlap
    // and the whole old place is reported.
    tab->move(300, 280);
    QCoreApplication::processEvents();
    ASSERT_EQ(asked.size(), size_t(1));
    EXPECT_EQ(asked.front(), QRegion(330, 280, 20, 40));
}

// What the program's capture windows do once the capture's PNG is made: the clipboard keeps it in
// place of the grab's memory, unless something else was copied since, or the picture is another.
// The overlay is made ready by being shown once out of sight, and showing a window closes the
// menu the user has open: with a menu open (the tray's) it waits until the menu has closed.
TEST(CaptureWindowsTest, ReadyingTheOverlayWaitsForAnOpenMenuToCloseInsteadOfClosingIt)
{
    ManualClock clock;
    CaptureWindows windows(clock, CaptureReporter {});
    QScreen *screen = QGuiApplication::primaryScreen();
    // Uses the real screen's name and geometry, so that the overlay can be matched to a screen
    // that exists.
    const CaptureDisplay display { 3, screen->name(), screen->geometry(), 1.0 };
    // Looks for the overlay's window by name among all top-level widgets. A window parked out of
    // sight counts as visible in Qt, so the warm-up is seen as well.
    const auto overlayShown = [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QStringLiteral("captureOverlayPanel") && widget->isVisible())
                return true;
        return false;
    };
    QMenu menu;
    menu.addAction(QStringLiteral("Capture Region"));
    menu.popup(screen->geometry().center());
    // The popup has to be active before the overlay is readied; otherwise there would be no open
    // menu to wait for.
    ASSERT_TRUE(test::processEventsUntil([&] { return QApplication::activePopupWidget() == &menu; }));

    windows.prepareSelection(display, false);
    // Checked straight after the call: the menu still stands and the request is only remembered.
    EXPECT_TRUE(menu.isVisible());
    EXPECT_FALSE(overlayShown());

    menu.close();
    // The remembered request is carried out once events run after the closing, without a second
    // call.
    EXPECT_TRUE(test::processEventsUntil(overlayShown));
    // Put away again after its first frame.
    ASSERT_TRUE(test::processEventsUntil([&] { return !overlayShown(); }));

    // With no menu open it is made ready at once.
    windows.prepareSelection(display, true);
    EXPECT_TRUE(overlayShown());
}

TEST(CaptureWindowsTest, TheClipboardLetsTheGrabGoOnceItsPngIsMade)
{
    // What happens between copying the picture and the arrival of its PNG, which is made later.
    enum class Between { nothing, textCopied, otherPicture };
    for (const Between between : { Between::nothing, Between::textCopied, Between::otherPicture }) {
        ManualClock clock;
        CaptureWindows windows(clock, CaptureReporter {});
        std::vector<uchar> memory;
        bool released = false;
        QByteArray png;
        {
            // The grab lives only in this block, so afterwards the flag tells whether the
            // clipboard still holds a copy.
            const QImage grab = pictureOverOwnMemory(memory, released);
            windows.copyImage(grab);
            png = CapturePngEncoder::encode(grab);
            if (between == Between::textCopied)
                QGuiApplication::clipboard()->setText(QStringLiteral("copied later"));
            QImage other(8, 8, QImage::Format_RGB32);
            other.fill(Qt::red);
            // The picture tells which copy the PNG belongs to. In the last case the bytes come
            // with a different picture and must not replace what the clipboard holds.
            windows.copiedImageEncoded(between == Between::otherPicture ? other : grab, png);
        }
        const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(clipboard, nullptr);
        switch (between) {
        case Between::nothing:
            EXPECT_TRUE(released);
            // The clipboard now serves the very bytes that were handed over, not a new encoding.
            EXPECT_EQ(clipboard->data(QStringLiteral("image/png")), png);
            break;
        case Between::textCopied:
            // The picture went when the text replaced it. The PNG that arrives afterwards must not
            // push the user's newer text out.
            EXPECT_TRUE(released);
            EXPECT_EQ(clipboard->text(), QStringLiteral("copied later"));
            break;
        case Between::otherPicture:
            EXPECT_FALSE(released) << "the clipboard keeps the picture it was given";
            break;
        }
        // Empties the clipboard while this round's memory and flag still exist. In the last case
        // it holds the picture until here, and letting it go later would write to a flag that is
        // gone.
        QGuiApplication::clipboard()->clear();
    }
}

// The shutter sound plays on a thread of its own (its first sound loads the sound theme and the
// output driver, far slower than a capture): sounds asked for in a row, even with no sound server
// to play them, end with the player, and its thread with it.
TEST(ShutterSoundPlayerTest, SoundsAskedForEndWithThePlayerAndItsThread)
{
    // Other executors may be alive in the test process, so the counts are compared with this one
    // and not with zero.
    const int before = liveSerialExecutorCount();
    {
        ShutterSoundPlayer player;
        // The thread comes with the player and not with its first sound.
        EXPECT_EQ(liveSerialExecutorCount(), before + 1);
        // Several sounds in a row, so that some may still be waiting when the player is destroyed
        // at the end of the block.
        for (int i = 0; i < 3; ++i)
            player.play();
    }
    // Checked right after the block: the destructor must have ended the thread itself, with no
    // events run in between.
    EXPECT_EQ(liveSerialExecutorCount(), before);
}

// The tray's tutorial is the tutorial's own screen, not a text: the title, the looping video and
// the key card, whose lines follow what the desktop does with the keys.
TEST(CaptureInfoWindowsTest, TheTutorialShowsTheVideoTheKeysAndThePathWhileTheyMayCollide)
{
    struct Case {
        ShortcutConflict conflict;
        const char *status; // null: no status line
        // Whether the line with the path to the desktop's setting is shown. It goes away only when
        // the keys are known to be free; an unknown answer keeps it, without any status line.
        bool path;
    };
    const Case cases[] = {
        { ShortcutConflict::yes, "Conflicts with your desktop's screenshot keys", true },
        { ShortcutConflict::no, "Your desktop's Ctrl+Shift+3 / Ctrl+Shift+4 / Ctrl+Shift+5 are off — Tessaly receives them.",
            false },
        { ShortcutConflict::unknown, nullptr, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.conflict));
        ManualClock clock;
        CaptureWindows windows(clock, CaptureReporter {});
        // Set before the window is shown, because the card's lines are built from the answer.
        windows.systemShortcutsConflict = [&] { return c.conflict; };
        windows.showShortcutsTutorialWindow();
        CaptureInfoWindow *window = windows.tutorialWindow();
        ASSERT_TRUE(window && window->body());
        // The content is in the body's widgets, so the plain text that the permission window uses
        // stays empty.
        EXPECT_TRUE(window->text().isEmpty());
        EXPECT_TRUE(window->body()->findChild<LoopingVideoPlayer *>(QStringLiteral("shortcutsTutorialVideo")));
        EXPECT_EQ(window->body()->findChildren<ShortcutKeyCaps *>().size(), 3);
        QStringList texts;
        for (const QLabel *label : window->body()->findChildren<QLabel *>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(QStringLiteral("Free Up System Shortcuts")));
        auto *status = window->body()->findChild<QLabel *>(QStringLiteral("systemShortcutsStatus"));
        // A missing label and an expected null both become an empty string here, so the unknown
        // case needs no branch of its own.
        EXPECT_EQ(status ? status->text() : QString(), c.status ? QString::fromUtf8(c.status) : QString());
        EXPECT_EQ(window->body()->findChild<QLabel *>(QStringLiteral("systemShortcutsPath")) != nullptr, c.path);
        // The keys are marked as colliding only on a certain yes; an unknown answer leaves them
        // plain, although the path is shown.
        for (const ShortcutKeyCaps *caps : window->body()->findChildren<ShortcutKeyCaps *>())
            EXPECT_EQ(caps->conflict(), c.conflict == ShortcutConflict::yes);
        // The button keeps its label in all three cases; what its click does depends on the
        // answer, not on the words.
        EXPECT_EQ(window->primaryButton()->text(), QStringLiteral("Already turned off"));
    }
}

} // namespace
} // namespace tessaly

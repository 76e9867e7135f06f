/*
 * Exercises the editor's key handling against a real annotation model, a plain QWidget and a
 * callback that counts confirmed crops. Keys arrive in two ways: as events sent to the widget,
 * which covers the path of a user's typing, or straight through handleKey, whose result tells
 * whether the key was taken. Tests put the model and the handler's guards (processing, crop size
 * editing, subject selection) into a state, send a key, then read the model back. A refused key
 * matters as much as a handled one, so many expectations are about false.
 */
#include "tessaly/Editor/EditorKeyboardCommands.h"

#include "tests/Drawing/EditorModelTestSupport.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace tessaly {
namespace {

using test::namedStroke;
using test::namesOf;

class EditorKeyboardCommandsTest : public ::testing::Test {
protected:
    // The widget and the canvas size come first because the handler is built on both.
    void SetUp() override
    {
        content = std::make_unique<QWidget>();
        content->resize(400, 300);
        model.setCanvasSize(QSizeF(400, 300));
        keys = std::make_unique<EditorKeyboardCommands>(model, *content, [this] { ++confirmedCrops; });
        // Every signal adds one entry, so a test can tell a state that was written twice from one
        // that was left alone.
        QObject::connect(keys.get(), &EditorKeyboardCommands::isSpacePanningChanged,
            [this](bool panning) { panningWrites.push_back(panning); });
    }

    // Through the widget, as the user's keys arrive.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyPress(content.get(), key, modifiers);
    }
    void release(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyRelease(content.get(), key, modifiers);
    }
    // Skips the widget and its events, so a test sees directly whether a key was consumed or
    // refused.
    bool down(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        return keys->handleKey(key, modifiers, EditorKeyboardCommands::Phase::down);
    }

    // "a" goes in first, so it is strokes()[0] and the one selected. Its points lie well inside
    // the unit square, which leaves room for a step of 0.01 or 0.1 in each direction.
    Stroke selectTwo()
    {
        Stroke a = namedStroke("a", Stroke::Tool::pen, { { 0.4, 0.4 }, { 0.5, 0.5 } });
        model.addStrokes({ a, namedStroke("b") });
        model.setTool(Stroke::Tool::select);
        model.selectStroke(a.id());
        return a;
    }

    // Members are destroyed in reverse order, so the handler goes before the widget and the model
    // it was given. Keep it declared after both.
    AnnotationEditorModel model;
    std::unique_ptr<QWidget> content;
    std::unique_ptr<EditorKeyboardCommands> keys;
    int confirmedCrops = 0;
    std::vector<bool> panningWrites;
};

TEST_F(EditorKeyboardCommandsTest, SpacePansOnPressAndReleaseWithAnyModifier)
{
    selectTwo();
    press(Qt::Key_Space);
    EXPECT_TRUE(keys->isSpacePanning());
    release(Qt::Key_Space);
    EXPECT_FALSE(keys->isSpacePanning());
    press(Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_TRUE(keys->isSpacePanning());
    // Text entry opens while Space is held: the release is left to the text, the flag stays.
    model.setPendingTextLocation(QPointF(0.5, 0.5));
    release(Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_TRUE(keys->isSpacePanning());
    // Four key events but three writes: the last release never reached the flag.
    EXPECT_EQ(panningWrites, (std::vector<bool> { true, false, true }));
}

TEST_F(EditorKeyboardCommandsTest, AutoRepeatIsIgnored)
{
    selectTwo();
    const QPointF before = test::at(model.strokes()[0].points[0]);
    // Built by hand because the last argument of the second event marks it as an auto-repeat. Only
    // the first may move the stroke, so the total is 0.01 and not 0.02.
    QKeyEvent first(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(content.get(), &first);
    QCoreApplication::sendEvent(content.get(), &repeat);
    EXPECT_TRUE(test::near(test::at(model.strokes()[0].points[0]), before + QPointF(0.01, 0)));
}

TEST_F(EditorKeyboardCommandsTest, TypedTextTakesEveryEditingKey)
{
    selectTwo();
    // A pending text location is what puts the model into text entry. The selection made before it
    // would otherwise give Backspace and the arrows something to act on.
    model.setPendingTextLocation(QPointF(0.2, 0.2));
    for (int key : { Qt::Key_Space, Qt::Key_Backspace, Qt::Key_Escape, Qt::Key_Return, Qt::Key_BracketLeft,
             Qt::Key_BracketRight, Qt::Key_Left, Qt::Key_Up })
        EXPECT_FALSE(down(key)) << key;
    // Backspace was among the refused keys, so both strokes must still be there.
    EXPECT_EQ(model.strokes().size(), 2u);
}

TEST_F(EditorKeyboardCommandsTest, DeleteRemovesTheSelectionWithAnyModifier)
{
    selectTwo();
    press(Qt::Key_Backspace, Qt::ShiftModifier);
    EXPECT_EQ(namesOf(model.strokes()), QStringLiteral("b"));
    // The first delete took the selection with it and "b" was not selected in its place, so there
    // is nothing left to delete.
    EXPECT_FALSE(down(Qt::Key_Delete));
}

TEST_F(EditorKeyboardCommandsTest, Escape)
{
    model.setTool(Stroke::Tool::pen);
    EXPECT_FALSE(down(Qt::Key_Escape));
    model.setTool(Stroke::Tool::select);
    // With the select tool Escape is taken even when no stroke is selected, while the pen leaves
    // it alone.
    EXPECT_TRUE(down(Qt::Key_Escape));
    selectTwo();
    EXPECT_TRUE(down(Qt::Key_Escape));
    EXPECT_FALSE(model.selectedStrokeID().has_value());
    EXPECT_FALSE(down(Qt::Key_Escape, Qt::ShiftModifier));

    model.setTool(Stroke::Tool::crop);
    model.setPendingCrop(StrokePoint { 0.1, 0.1, 1 }, StrokePoint { 0.9, 0.9, 1 });
    // A crop in progress of being applied must not be cancelled, so processing refuses Escape and
    // the pending crop survives for the next steps.
    keys->setProcessing(true);
    EXPECT_FALSE(down(Qt::Key_Escape));
    keys->setProcessing(false);
    // The crop's size fields do not hold Escape back.
    keys->setEditingCropSize(true);
    EXPECT_TRUE(down(Qt::Key_Escape));
    EXPECT_FALSE(model.pendingCrop().has_value());
}

TEST_F(EditorKeyboardCommandsTest, ReturnConfirmsACropOnlyWithoutModifiers)
{
    model.setTool(Stroke::Tool::crop);
    model.setPendingCrop(StrokePoint { 0.1, 0.1, 1 }, StrokePoint { 0.9, 0.9, 1 });
    EXPECT_FALSE(down(Qt::Key_Return, Qt::ControlModifier));
    EXPECT_TRUE(down(Qt::Key_Return));
    // The callback here only counts and leaves the pending crop in place, so Enter finds the same
    // crop to confirm and the count reaches 2.
    EXPECT_TRUE(down(Qt::Key_Enter));
    EXPECT_EQ(confirmedCrops, 2);
    keys->setProcessing(true);
    EXPECT_FALSE(down(Qt::Key_Return));
}

TEST_F(EditorKeyboardCommandsTest, CtrlReturnPlacesADefaultAnnotationAtTheCentre)
{
    // No location is given and no stroke exists yet; the current tool decides what is placed.
    // Select has nothing to place, so the same keys are refused below.
    model.setTool(Stroke::Tool::arrow);
    EXPECT_TRUE(down(Qt::Key_Return, Qt::ControlModifier));
    ASSERT_EQ(model.strokes().size(), 1u);
    EXPECT_EQ(model.strokes()[0].tool, Stroke::Tool::arrow);
    model.setTool(Stroke::Tool::select);
    EXPECT_FALSE(down(Qt::Key_Return, Qt::ControlModifier));
}

TEST_F(EditorKeyboardCommandsTest, UndoAndRedoIgnoreTheEditingGuardButNotSubjectSelection)
{
    // An empty history refuses the key instead of swallowing it.
    EXPECT_FALSE(down(Qt::Key_Z, Qt::ControlModifier));
    model.addStrokes({ namedStroke("a") });
    keys->setSubjectSelectionActive(true);
    EXPECT_FALSE(down(Qt::Key_Z, Qt::ControlModifier));
    keys->setSubjectSelectionActive(false);
    // The crop size guard stays on for the rest of the test, so the undo and both redo attempts
    // run under it.
    keys->setEditingCropSize(true);
    EXPECT_TRUE(down(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_TRUE(model.strokes().empty());
    EXPECT_FALSE(down(Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_TRUE(down(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(namesOf(model.strokes()), QStringLiteral("a"));
    // The single undone step has already been redone, so redo is refused as well.
    EXPECT_FALSE(down(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
}

TEST_F(EditorKeyboardCommandsTest, UndoWinsOverAShortcutElsewhere)
{
    model.addStrokes({ namedStroke("a") });
    // Qt sends this event before it matches shortcuts; accepting it makes the key arrive as an
    // ordinary press instead. It starts out ignored so that acceptance can only come from the
    // handler.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Z, Qt::ControlModifier);
    override.ignore();
    QCoreApplication::sendEvent(content.get(), &override);
    EXPECT_TRUE(override.isAccepted());
    // Answering the override changes nothing by itself.
    EXPECT_EQ(model.strokes().size(), 1u);
}

// One row: the width before the key, whether the key is taken, and the width after it.
struct WidthCase {
    Stroke::Tool tool;
    double from;
    int key;
    bool handled;
    double to;
};

TEST_F(EditorKeyboardCommandsTest, BracketsStepTheWidthOfDrawingTools)
{
    using T = Stroke::Tool;
    // Widths stay within 1 and 12. At a limit the key is still taken, so 12 with the right bracket
    // gives true and 12, whereas select and crop refuse it and keep 4.
    const WidthCase cases[] = {
        { T::pen, 4, Qt::Key_BracketRight, true, 5 },
        { T::pen, 12, Qt::Key_BracketRight, true, 12 },
        { T::arrow, 1, Qt::Key_BracketLeft, true, 1 },
        { T::redact, 4, Qt::Key_BracketLeft, true, 3 },
        { T::select, 4, Qt::Key_BracketRight, false, 4 },
        { T::crop, 4, Qt::Key_BracketLeft, false, 4 },
    };
    for (const WidthCase &c : cases) {
        model.setTool(c.tool);
        model.setLineWidth(c.from);
        EXPECT_EQ(down(c.key), c.handled) << toString(c.tool).toStdString();
        EXPECT_EQ(model.lineWidth(), c.to) << toString(c.tool).toStdString();
        model.cancelCrop();
    }
}

TEST_F(EditorKeyboardCommandsTest, CtrlBracketsWalkTheAnnotations)
{
    model.setTool(Stroke::Tool::pen);
    EXPECT_FALSE(down(Qt::Key_BracketRight, Qt::ControlModifier));
    model.addStrokes({ namedStroke("a"), namedStroke("b") });
    // With nothing selected the walk starts at the first stroke and switches from the pen to
    // select, so that the selection can be worked on.
    EXPECT_TRUE(down(Qt::Key_BracketRight, Qt::ControlModifier));
    EXPECT_EQ(model.tool(), Stroke::Tool::select);
    EXPECT_EQ(model.selectedStrokeID(), model.strokes()[0].id());
    // Stepping back from the first stroke wraps round to the last.
    EXPECT_TRUE(down(Qt::Key_BracketLeft, Qt::ControlModifier));
    EXPECT_EQ(model.selectedStrokeID(), model.strokes()[1].id());
}

struct ArrowCase {
    int key;
    Qt::KeyboardModifiers modifiers;
    bool handled;
    QPointF firstPointMove; // of a move; a resize leaves the first point
};

TEST_F(EditorKeyboardCommandsTest, ArrowsMoveAndResizeTheSelection)
{
    // A plain arrow moves by 0.01 and Alt makes it 0.1. The keypad flag is disregarded, so Alt
    // with a keypad Up still gives -0.1. Shift resizes, but Shift with Alt is no combination at
    // all and is refused.
    const ArrowCase cases[] = {
        { Qt::Key_Left, Qt::NoModifier, true, { -0.01, 0 } },
        { Qt::Key_Down, Qt::NoModifier, true, { 0, 0.01 } },
        { Qt::Key_Left, Qt::AltModifier, true, { -0.1, 0 } },
        { Qt::Key_Up, Qt::AltModifier | Qt::KeypadModifier, true, { 0, -0.1 } },
        { Qt::Key_Right, Qt::ShiftModifier, true, { 0, 0 } },
        { Qt::Key_Right, Qt::ControlModifier, false, { 0, 0 } },
        { Qt::Key_Right, Qt::MetaModifier, false, { 0, 0 } },
        { Qt::Key_Right, Qt::ShiftModifier | Qt::AltModifier, false, { 0, 0 } },
    };
    for (const ArrowCase &c : cases) {
        // A new model for each row keeps moves from adding up, so each result can be measured from
        // 0.4, and starts the undo stack empty.
        AnnotationEditorModel fresh;
        fresh.setCanvasSize(QSizeF(400, 300));
        EditorKeyboardCommands freshKeys(fresh, *content, {});
        Stroke a = namedStroke("a", Stroke::Tool::pen, { { 0.4, 0.4 }, { 0.5, 0.5 } });
        fresh.addStrokes({ a });
        fresh.setTool(Stroke::Tool::select);
        fresh.selectStroke(a.id());
        EXPECT_EQ(freshKeys.handleKey(c.key, c.modifiers, EditorKeyboardCommands::Phase::down), c.handled)
            << c.key << " " << int(c.modifiers);
        EXPECT_TRUE(test::near(test::at(fresh.strokes()[0].points[0]), QPointF(0.4, 0.4) + c.firstPointMove))
            << c.key << " " << int(c.modifiers);
        // A resize keeps the first point, so the position check alone would also pass if nothing
        // happened. The undo stack shows the change: one entry for adding the stroke and one for
        // the resize.
        if (c.modifiers == Qt::ShiftModifier) {
            EXPECT_EQ(fresh.undoStack().size(), 2u);
        }
    }
}

TEST_F(EditorKeyboardCommandsTest, ArrowsMoveThePendingCropAndNeedSomethingToMove)
{
    model.setTool(Stroke::Tool::pen);
    EXPECT_FALSE(down(Qt::Key_Left));
    model.setTool(Stroke::Tool::crop);
    model.setPendingCrop(StrokePoint { 0.2, 0.2, 1 }, StrokePoint { 0.6, 0.6, 1 });
    EXPECT_TRUE(down(Qt::Key_Right));
    // One step from 0.2 gives 0.21; the tolerance allows for binary rounding.
    EXPECT_NEAR(model.pendingCrop()->topLeft.x, 0.21, 1e-9);
    keys->setProcessing(true);
    EXPECT_FALSE(down(Qt::Key_Right));
    keys->setProcessing(false);
    // The arrows belong to the size fields while these are edited, unlike Escape, which still
    // cancels the crop.
    keys->setEditingCropSize(true);
    EXPECT_FALSE(down(Qt::Key_Right));
}

TEST_F(EditorKeyboardCommandsTest, TheContentTakesTheFocusWhenShown)
{
    QWidget window;
    auto *canvas = new QWidget(&window);
    EditorKeyboardCommands windowKeys(model, *canvas, {});
    window.show();
    // A widget can only have the focus inside the active window, so the window is activated and
    // the posted events are delivered before hasFocus is read.
    QApplication::setActiveWindow(&window);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(canvas->focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(canvas->hasFocus());
}

} // namespace
} // namespace tessaly

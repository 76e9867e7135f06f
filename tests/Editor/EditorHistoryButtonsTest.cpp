/*
 * Checks that the undo, redo and clear-all buttons mirror an AnnotationEditorModel and drive it
 * when clicked. Tests change the model directly or click a button, then compare enabled state,
 * opacity and tooltip with an expected Look. Analytics calls land in the fixture's Events, which
 * shows which clicks are reported. The buttons must be shown before a look is compared, since
 * expectLook also requires visibility.
 */
#include "tessaly/Editor/EditorHistoryButtons.h"
#include "tessaly/Editor/EditorPaletteButton.h"

#include "tests/Drawing/EditorModelTestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using test::namedStroke;

// Collects the properties of reported events. The callback from track() captures this, so the
// Events object must outlive the buttons; as a fixture member it outlives the locals of a test
// body.
struct Events {
    std::vector<QMap<QString, QString>> undo;
    EditorTrack track()
    {
        return [this](const QString &name, const QMap<QString, QString> &properties) {
            EXPECT_EQ(name, QStringLiteral("editor_tool_selected"));
            undo.push_back(properties);
        };
    }
};

struct Look {
    bool enabled;
    qreal opacity;
    QString tooltip;
};

// The trace puts the button's accessible name into a failure message, as the checks below are
// shared by all three buttons. A Qt widget counts as visible only once its ancestors are shown
// too.
void expectLook(const EditorPaletteButton *button, const Look &look)
{
    SCOPED_TRACE(button->accessibleName().toStdString());
    EXPECT_EQ(button->isEnabled(), look.enabled);
    EXPECT_DOUBLE_EQ(button->opacity(), look.opacity);
    EXPECT_EQ(button->toolTip(), look.tooltip);
    EXPECT_TRUE(button->isVisible());
}

class EditorHistoryButtonsTest : public ::testing::Test {
protected:
    void show(EditorHistoryButtons &buttons) { buttons.show(); }
    Events events;
};

TEST_F(EditorHistoryButtonsTest, EmptyModelShowsWhyEachButtonWaits)
{
    AnnotationEditorModel model;
    EditorHistoryButtons buttons(model, events.track());
    show(buttons);
    expectLook(buttons.undoButton(), { false, 0.35, "Nothing to undo" });
    expectLook(buttons.redoButton(), { false, 0.35, "Nothing to redo" });
    expectLook(buttons.clearAllButton(), { false, 0.35, "Nothing to clear" });
    // The accessible name stays the action's name while the tooltip gives the reason for waiting.
    EXPECT_EQ(buttons.undoButton()->accessibleName(), QStringLiteral("Undo"));
    EXPECT_EQ(buttons.redoButton()->accessibleName(), QStringLiteral("Redo"));
    EXPECT_EQ(buttons.clearAllButton()->accessibleName(), QStringLiteral("Clear all"));
    EXPECT_GE(buttons.undoButton()->width(), 44);
}

TEST_F(EditorHistoryButtonsTest, FollowsTheHistoryAndTheLock)
{
    AnnotationEditorModel model;
    EditorHistoryButtons buttons(model, events.track());
    show(buttons);
    // One added stroke enables undo and clear, while redo still waits because nothing has been
    // undone.
    model.addStrokes({ namedStroke("a") });
    expectLook(buttons.undoButton(), { true, 1.0, "Undo" });
    expectLook(buttons.redoButton(), { false, 0.35, "Nothing to redo" });
    expectLook(buttons.clearAllButton(), { true, 1.0, "Clear all" });

    // Ends with the stroke undone and one step to redo. Redo would therefore be enabled here, and
    // its disabled look below comes from the lock alone.
    model.undo();
    model.redo();
    model.undo();
    buttons.setLocked(true);
    expectLook(buttons.undoButton(), { false, 0.35, "Choose Crop or Redact first" });
    expectLook(buttons.redoButton(), { false, 0.35, "Choose Crop or Redact first" });
    // Clearing is not held by the lock; here there is nothing left to clear.
    expectLook(buttons.clearAllButton(), { false, 0.35, "Nothing to clear" });
    // Calls the model, not the button, so the lock does not stop it. The stroke returns and
    // clear-all becomes enabled while the lock is still on.
    model.redo();
    expectLook(buttons.clearAllButton(), { true, 1.0, "Clear all" });
}

TEST_F(EditorHistoryButtonsTest, AnEditedBaseImageAloneCanBeCleared)
{
    // No strokes and no history, just base image data, so the image alone must enable clearing.
    AnnotationEditorModel model({}, QByteArray("png bytes"));
    EditorHistoryButtons buttons(model, events.track());
    show(buttons);
    expectLook(buttons.clearAllButton(), { true, 1.0, "Clear all" });
}

TEST_F(EditorHistoryButtonsTest, ClearThenUndoRestoresAndOnlyUndoIsReported)
{
    AnnotationEditorModel model({ namedStroke("a") }, QByteArray("base"));
    EditorHistoryButtons buttons(model, events.track());
    show(buttons);
    QTest::mouseClick(buttons.clearAllButton(), Qt::LeftButton);
    EXPECT_TRUE(model.strokes().empty());
    EXPECT_FALSE(model.baseImageData().has_value());
    // One undo must bring back both the stroke and the base image, so clearing has to be a single
    // history step.
    QTest::mouseClick(buttons.undoButton(), Qt::LeftButton);
    EXPECT_EQ(test::namesOf(model.strokes()), QStringLiteral("a"));
    EXPECT_EQ(model.baseImageData(), QByteArray("base"));
    QTest::mouseClick(buttons.redoButton(), Qt::LeftButton);
    EXPECT_TRUE(model.strokes().empty());
    // Three buttons were clicked: clear, undo, redo. A single event means that clear and redo stay
    // silent.
    ASSERT_EQ(events.undo.size(), 1u);
    EXPECT_EQ(events.undo[0], (QMap<QString, QString> { { "tool", "undo" } }));
    // The model's own undo (as the keyboard's) reports nothing.
    model.undo();
    EXPECT_EQ(events.undo.size(), 1u);
}

} // namespace
} // namespace tessaly

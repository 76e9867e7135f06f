// The one "Edit Screenshot" window: reuse for the shown screenshot, the swap question while the
// edit can be undone, the close control that always asks, the close paths of a save and a cancel,
// and the mend that each content closes only its own window.

#include "tessaly/Editor/ScreenshotEditorWindow.h"

#include "Core/ManualClock.h"
#include "Drawing/AnnotationEditorModel.h"
#include "tessaly/Editor/ScreenshotEditorView.h"
#include "tessaly/UIKit/ConfirmationDialog.h"
#include "tests/support/TaskWait.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// The id is random on each call, so two calls with the same number still give two different
// screenshots. A test that must reopen the same screenshot has to keep the returned value, as the
// first test does with its constant.
Screenshot shotNamed(int n)
{
    Screenshot shot(QUuid::createUuid());
    shot.width = 64;
    shot.height = 48;
    shot.generatedName = QStringLiteral("shot %1").arg(n);
    return shot;
}

Stroke pen()
{
    return Stroke(QUuid::createUuid(), { { 0.1, 0.1, 1 }, { 0.3, 0.2, 1 } }, CodableColor { 1, 0, 0, 1 }, 4,
        Stroke::Tool::pen);
}

// The fixture owns whatever the editor is handed by raw pointer. A save only records what it was
// given, so each test decides when it ends and whether it fails or succeeds.
class ScreenshotEditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        settings = std::make_unique<QSettings>(folder.filePath("Tessaly.conf"), QSettings::IniFormat);
        image = QImage(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ScreenshotEditorWindow::Dependencies deps;
        // The clock and settings go in as plain pointers into the fixture, so both must outlive
        // the editor.
        deps.clock = &clock;
        deps.settings = settings.get();
        deps.editorSettings = settings.get();
        deps.track = [](const QString &, const QMap<QString, QString> &) {};
        // Runs when the editor makes a window, so the size of this list tells a reused window
        // (still 1) from a new one (2). Use only the count: entries stay in the list after their
        // window has closed.
        deps.trackWindow = [this](QWidget *window) { tracked.push_back(window); };
        editor = std::make_unique<ScreenshotEditorWindow>(std::move(deps));
    }
    void TearDown() override
    {
        // The editor goes first, while the clock and settings it points to still exist. The event
        // pass then runs whatever its destruction left queued, before the next test starts.
        editor.reset();
        QApplication::processEvents();
    }
    FeedEditorCallbacks callbacks()
    {
        FeedEditorCallbacks c;
        // Nothing is stored here. Calling lastAbandon plays a failed save and lastFinish a
        // completed one; until then the save stays in progress. Each new save overwrites both.
        c.onSave = [this](std::vector<Stroke> strokes, bool, std::optional<QString>,
                       std::function<void()> abandon, std::function<void()> finish) {
            savedStrokes = std::move(strokes);
            lastAbandon = std::move(abandon);
            lastFinish = std::move(finish);
        };
        c.onSaveFinished = [this] { ++saveFinished; };
        return c;
    }
    // Looked up afresh on every call, because a switch to another screenshot brings a new
    // coordinator and a kept pointer would belong to the old one.
    ConfirmationDialog *discardDialog() { return editor->coordinator()->discard().dialog(); }

    QTemporaryDir folder;
    std::unique_ptr<QSettings> settings;
    ManualClock clock;
    QImage image;
    std::unique_ptr<ScreenshotEditorWindow> editor;
    std::vector<QWidget *> tracked;
    std::vector<Stroke> savedStrokes;
    std::function<void()> lastAbandon;
    std::function<void()> lastFinish;
    int saveFinished = 0;
};

TEST_F(ScreenshotEditorWindowTest, OpeningTheShownScreenshotOnlyBringsTheWindowForward)
{
    const Screenshot a = shotNamed(1);
    editor->open(a, image, callbacks());
    ASSERT_TRUE(editor->window());
    EXPECT_TRUE(editor->window()->isVisible());
    EXPECT_EQ(editor->window()->windowTitle(), QStringLiteral("Edit Screenshot"));
    EXPECT_EQ(tracked.size(), 1u);
    ScreenshotEditorView *view = editor->view();
    // The stroke is a marker: had the second open rebuilt the content, the count would fall from 1
    // to 0. It also shows that an undoable edit raises no obstacle when the same screenshot is
    // opened again.
    view->model().addStrokes({ pen() });
    editor->open(a, image, callbacks());
    EXPECT_EQ(editor->view(), view);
    EXPECT_EQ(view->model().strokes().size(), 1u);
    EXPECT_EQ(tracked.size(), 1u);
}

TEST_F(ScreenshotEditorWindowTest, ASwapAsksWhileTheEditCanBeUndoneAndOnlyThen)
{
    const Screenshot a = shotNamed(1);
    const Screenshot b = shotNamed(2);
    const Screenshot c = shotNamed(3);
    editor->open(a, image, callbacks());
    editor->view()->model().addStrokes({ pen() });
    editor->open(b, image, callbacks());
    ASSERT_TRUE(discardDialog());
    EXPECT_EQ(discardDialog()->titleLabel()->text(), QStringLiteral("Discard Changes?"));
    EXPECT_EQ(discardDialog()->messageLabel()->text(), EditorDiscardConfirmation::swapMessage());
    // Until the question is answered, the first screenshot stays the current one.
    EXPECT_EQ(editor->shotID(), a.id());
    // Keep Editing: nothing changes.
    EXPECT_EQ(discardDialog()->cancelButton()->text(), QStringLiteral("Keep Editing"));
    EXPECT_EQ(discardDialog()->cancelButton()->accessibleName(), QStringLiteral("Keep Editing"));
    discardDialog()->cancelButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(editor->shotID(), a.id());
    EXPECT_EQ(editor->view()->model().strokes().size(), 1u);
    // Asked again, Discard Changes switches.
    editor->open(b, image, callbacks());
    ASSERT_TRUE(discardDialog());
    discardDialog()->destructiveButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(editor->shotID(), b.id());
    EXPECT_TRUE(editor->view()->model().strokes().empty());
    // Everything undone (redo not empty): no question.
    editor->view()->model().addStrokes({ pen() });
    // One stroke added and one undone leaves nothing to undo but one step to redo, which separates
    // "can be undone" from "was ever touched".
    editor->view()->model().undo();
    editor->open(c, image, callbacks());
    EXPECT_EQ(editor->shotID(), c.id());
    EXPECT_EQ(tracked.size(), 1u); // the same window throughout
}

TEST_F(ScreenshotEditorWindowTest, TheCloseControlAlwaysAsksWithoutAMessage)
{
    editor->open(shotNamed(1), image, callbacks());
    QWidget *window = editor->window();
    // QWidget::close() returns false when the close event is refused. Nothing has been drawn here,
    // so the question cannot depend on there being an edit.
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(discardDialog());
    EXPECT_TRUE(
        discardDialog()->messageLabel()->text().isEmpty() || discardDialog()->messageLabel()->isHidden());
    EXPECT_EQ(discardDialog()->cancelButton()->text(), QStringLiteral("Keep Editing"));
    discardDialog()->cancelButton()->click();
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    // Keep Editing must not count as consent for later: the second attempt is refused and asks
    // again.
    EXPECT_FALSE(window->close());
    discardDialog()->destructiveButton()->click();
    QApplication::processEvents();
    EXPECT_FALSE(editor->window());
    EXPECT_FALSE(editor->shotID());
}

TEST_F(ScreenshotEditorWindowTest,
    ASaveThatFinishesClosesTheWindowThenRunsOnSaveFinishedAndTheNextOpenMakesANewOne)
{
    editor->open(shotNamed(1), image, callbacks());
    editor->view()->model().addStrokes({ pen() });
    [[maybe_unused]] auto finishing = editor->view()->finishEditing();
    // The save callback may arrive only after events have run, so the test waits for it and stops
    // if it never comes.
    ASSERT_TRUE(test::processEventsUntil([&] { return lastFinish != nullptr; }));
    // A failed save: the editor stays, leaves its saving state and keeps its strokes.
    lastAbandon();
    EXPECT_TRUE(editor->window());
    EXPECT_FALSE(editor->view()->isSaving());
    EXPECT_EQ(editor->view()->model().strokes().size(), 1u);
    // Without this reset the next wait would succeed at once on the callback left from the failed
    // save, and the test would finish the wrong save.
    lastFinish = nullptr;
    [[maybe_unused]] auto again = editor->view()->finishEditing();
    ASSERT_TRUE(test::processEventsUntil([&] { return lastFinish != nullptr; }));
    lastFinish();
    EXPECT_FALSE(editor->window());
    EXPECT_FALSE(editor->shotID());
    EXPECT_FALSE(editor->model());
    // Exactly one: the abandoned save added nothing, the completed one added 1.
    EXPECT_EQ(saveFinished, 1);
    QApplication::processEvents();
    editor->open(shotNamed(2), image, callbacks());
    EXPECT_EQ(tracked.size(), 2u);
}

TEST_F(ScreenshotEditorWindowTest, AHiddenWindowIsClosedNotDroppedAndItsContentClosesOnlyItsOwnWindow)
{
    editor->open(shotNamed(1), image, callbacks());
    // QPointer turns null when its object is destroyed, so the check at the end proves the window
    // was deleted, not merely hidden.
    QPointer<QWidget> first = editor->window();
    ScreenshotEditorView *firstView = editor->view();
    firstView->model().addStrokes({ pen() });
    [[maybe_unused]] auto finishing = firstView->finishEditing();
    ASSERT_TRUE(test::processEventsUntil([&] { return lastFinish != nullptr; }));
    // A copy, so this stays tied to the first content even if a later save replaces the member.
    const std::function<void()> finishFirst = lastFinish;
    // Hiding sends no close request, so no question appears. The open that follows gets a
    // different window at once, despite the undoable stroke and the unfinished save.
    first->hide();
    editor->open(shotNamed(2), image, callbacks());
    QPointer<QWidget> second = editor->window();
    ASSERT_NE(first, second);
    // The late save of the first content closes its own window, not the new one.
    finishFirst();
    QApplication::processEvents();
    // processEvents() does not carry out deleteLater() requests, so they are delivered explicitly;
    // a null receiver means for all objects.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(editor->window(), second.data());
}

TEST_F(ScreenshotEditorWindowTest, ASealQuestionIsShownInTheOpenWindowOnly)
{
    PendingSealConfirmation seal;
    // With no window open there is nowhere to show the question, and the false result tells the
    // caller so.
    EXPECT_FALSE(editor->presentSeal(seal));
    editor->open(shotNamed(1), image, callbacks());
    int cancelled = 0;
    seal.onCancel = [&] { ++cancelled; };
    EXPECT_TRUE(editor->presentSeal(seal));
    ASSERT_TRUE(editor->coordinator()->seal().dialog());
    // A switch makes a new coordinator: the old question does not follow.
    editor->open(shotNamed(2), image, callbacks());
    QApplication::processEvents();
    EXPECT_FALSE(editor->coordinator()->seal().pending());
}

} // namespace
} // namespace tessaly

// The annotation editor in the program's own composition root (TrayApplication and its
// services, offscreen, with the real library): the feed's edit action opens the one "Edit
// Screenshot" window, and Done with a stroke stores it in the row and closes the window; the
// editor the program opens offers the image actions, which work on the row's stored text.

#include "Drawing/AnnotationEditorModel.h"
#include "Persistence/AppFileLocations.h"
#include "tessaly/Editor/EditorImageActionsMenu.h"
#include "tessaly/Editor/EditorPaletteButton.h"
#include "tessaly/Editor/EditorToolPalette.h"
#include "tessaly/Editor/ScreenshotEditorView.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/App/TrayRootSupport.h"
#include "tests/Persistence/AppDatabaseTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

using namespace tessaly;
using tessaly::test::sampleScreenshot;

namespace {

class ShellEditorRoot : public tessaly::test::SharedTrayRootSuite {
protected:
    // A 320 × 200 picture of one colour in the library's originals folder, as row n (not stored yet).
    Screenshot pictureShot(int n, const QString &fileName, QColor colour)
    {
        EXPECT_TRUE(QDir().mkpath(AppFileLocations::originalsDirectory()));
        const QString path = AppFileLocations::originalsDirectory() + QLatin1Char('/') + fileName;
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(path));
        Screenshot shot = sampleScreenshot(n);
        shot.originalPath = path;
        shot.width = 320;
        shot.height = 200;
        return shot;
    }
    // The feed's edit action on the stored row; the view of the window it opens.
    ScreenshotEditorView *openFromFeed(const Screenshot &shot);
};

QWidget *editorWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowTitle() == QStringLiteral("Edit Screenshot"))
            return widget;
    }
    return nullptr;
}

ScreenshotEditorView *ShellEditorRoot::openFromFeed(const Screenshot &shot)
{
    HistoryPanel *panel = app->historyPanel();
    if (!panel->createWindow())
        return nullptr;
    [[maybe_unused]] auto editing = panel->window()->feed()->editShot(shot, false);
    if (!test::waitUntil([] { return editorWindow() != nullptr; }))
        return nullptr;
    return editorWindow()->findChild<ScreenshotEditorView *>();
}

OCRLine storedLine(double y, const char *text)
{
    OCRLine line;
    line.text = QString::fromLatin1(text);
    line.boundingBox = Rect { 0.1, y, 0.5, 0.08 };
    return line;
}

TEST_F(ShellEditorRoot, TheProgramsEditorOffersTheImageActionsAndRedactsTheStoredText)
{
    ScreenshotStore &store = *app->services()->store();
    Screenshot shot = pictureShot(952, QStringLiteral("editor-actions.png"), QColor(200, 90, 30));
    // Already indexed, so the program leaves its lines as they are.
    shot.ocrIndexed = true;
    shot.ocrLines = std::vector<OCRLine> { storedLine(0.8, "alpha"), storedLine(0.5, "beta"),
        storedLine(0.2, "gamma") };
    test::wait(store.batchUpsert({ shot }));
    ScreenshotEditorView *view = openFromFeed(shot);
    ASSERT_TRUE(view);
    // The program hands the editor its vision engine: the palette offers the image actions.
    ASSERT_TRUE(view->imageActions());
    EXPECT_TRUE(view->palette()->imageActionsButton()->isVisibleTo(view));
    ASSERT_TRUE(test::waitUntil([&] { return view->model().textRegions().size() == 3; }));

    QAction *redactText = nullptr;
    for (QAction *action : view->palette()->imageActionsMenu()->actions()) {
        if (action->text() == QStringLiteral("Redact all text"))
            redactText = action;
    }
    ASSERT_TRUE(redactText);
    redactText->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return view->model().strokes().size() == 3; }));
    for (const Stroke &stroke : view->model().strokes())
        EXPECT_EQ(stroke.tool, Stroke::Tool::redact);

    // Back to nothing to undo: Cancel closes without asking.
    view->model().undo();
    EXPECT_TRUE(view->model().strokes().empty());
    view->handleCancel();
    ASSERT_TRUE(test::waitUntil([] { return editorWindow() == nullptr; }));
}

TEST_F(ShellEditorRoot, TheFeedsEditActionOpensTheEditorAndDoneStoresTheStrokeAndClosesIt)
{
    ScreenshotStore &store = *app->services()->store();
    const Screenshot shot = pictureShot(951, QStringLiteral("editor-root.png"), QColor(30, 90, 160));
    test::wait(store.batchUpsert({ shot }));
    ScreenshotEditorView *view = openFromFeed(shot);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->screenshot().id(), shot.id());
    EXPECT_EQ(view->displayBase().size(), QSize(320, 200));

    const Stroke pen(QUuid::createUuid(), { { 0.1, 0.1, 1 }, { 0.4, 0.3, 1 } }, CodableColor { 1, 0, 0, 1 },
        4, Stroke::Tool::pen);
    view->model().addStrokes({ pen });
    [[maybe_unused]] auto finishing = view->finishEditing();
    ASSERT_TRUE(test::waitUntil([&] {
        const std::optional<Screenshot> row = test::wait(store.screenshot(shot.id()));
        return row && row->annotations && row->annotations->size() == 1;
    }));
    ASSERT_TRUE(test::waitUntil([] { return editorWindow() == nullptr; }));
    // The program indexes the edited screenshot anew; it finishes before the program is taken down.
    EXPECT_TRUE(test::waitUntil([&] {
        const std::optional<Screenshot> row = test::wait(store.screenshot(shot.id()));
        return row && row->ocrIndexed;
    }));
}

} // namespace

// The annotation editor in the program's own composition root (TrayApplication and its
// services, offscreen, with the real library): the feed's edit action opens the one "Edit
// Screenshot" window, and Done with a stroke stores it in the row and closes the window.

#include "Drawing/AnnotationEditorModel.h"
#include "Persistence/AppFileLocations.h"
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

class ShellEditorRoot : public tessaly::test::SharedTrayRootSuite { };

QWidget *editorWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowTitle() == QStringLiteral("Edit Screenshot"))
            return widget;
    }
    return nullptr;
}

TEST_F(ShellEditorRoot, TheFeedsEditActionOpensTheEditorAndDoneStoresTheStrokeAndClosesIt)
{
    ScreenshotStore &store = *app->services()->store();
    ASSERT_TRUE(QDir().mkpath(AppFileLocations::originalsDirectory()));
    const QString path = AppFileLocations::originalsDirectory() + QStringLiteral("/editor-root.png");
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 160));
    ASSERT_TRUE(image.save(path));
    Screenshot shot = sampleScreenshot(951);
    shot.originalPath = path;
    shot.width = 320;
    shot.height = 200;
    test::wait(store.batchUpsert({ shot }));

    HistoryPanel *panel = app->historyPanel();
    ASSERT_TRUE(panel->createWindow());
    FeedScreen *feed = panel->window()->feed();
    [[maybe_unused]] auto editing = feed->editShot(shot, false);
    ASSERT_TRUE(test::waitUntil([] { return editorWindow() != nullptr; }));
    QWidget *window = editorWindow();
    auto *view = window->findChild<ScreenshotEditorView *>();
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

// A row of the program's own panel dragged onto another program on a real X server: the panel,
// its feed and the drag are the ones the composition root makes for the user, and the receiver is
// a second process that takes the drop over XDND as any other program would.

#include "../Persistence/AppDatabaseTestSupport.h"
#include "Persistence/AppFileLocations.h"
#include "tessaly/Feed/FeedDragSource.h"
#include "tessaly/Feed/FeedListModel.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/App/DropReceiverSupport.h"
#include "tests/App/QuickLookTestSupport.h"
#include "tests/App/TrayRootSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListView>
#include <QSignalSpy>
#include <QWindow>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(FeedDragOutRoot, ARowOfTheProgramsPanelReachesAnotherProgramAsItsPngFile)
{
    std::unique_ptr<TrayApplication> app(test::launchTrayApplicationWithoutBus());
    ASSERT_TRUE(test::waitUntilServicesReady(app.get()));
    ScreenshotStore &store = *app->services()->store();

    // A stored PNG in the library's folder, with a name the drag gives the file.
    ASSERT_TRUE(QDir().mkpath(AppFileLocations::originalsDirectory()));
    const QString path = AppFileLocations::originalsDirectory() + QStringLiteral("/drag-root.png");
    QImage picture(160, 100, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, (x + y) % 256));
    }
    ASSERT_TRUE(picture.save(path, "png"));
    Screenshot shot = test::sampleScreenshot(983);
    shot.originalPath = path;
    shot.width = picture.width();
    shot.height = picture.height();
    shot.generatedName = QStringLiteral("Receipt");
    test::wait(store.batchUpsert({ shot }));

    // The other program is open before the panel comes (a window of another program that takes
    // the focus sends the panel away), left of it: the panel lies along the right edge.
    test::Receiver receiver(QStringLiteral("100,200"));
    ASSERT_TRUE(receiver.waitReady()) << receiver.output.toStdString();

    HistoryPanel *panel = app->historyPanel();
    ASSERT_TRUE(panel->createWindow());
    panel->slideIn(false);
    ASSERT_TRUE(test::waitUntil([&] {
        return panel->isPanelShown() && !panel->isAnimating() && panel->window()->windowHandle()->isExposed();
    }));
    FeedViewModel *feed = panel->viewModel();
    ASSERT_TRUE(test::waitUntil([&] { return test::feedRow(*feed, shot.id()).has_value(); }));
    FeedScreen *screen = panel->window()->feed();
    QSignalSpy finished(screen->dragSource(), &FeedDragSource::dragFinished);

    const std::optional<int> row = screen->feedModel()->rowOfScreenshot(shot.id());
    ASSERT_TRUE(row);
    const QModelIndex index = screen->feedModel()->index(*row);
    QListView *view = screen->feedView();
    view->scrollTo(index);
    ASSERT_TRUE(
        test::waitUntil([&] { return view->viewport()->rect().contains(view->visualRect(index).center()); }));
    const QPoint from = view->viewport()->mapToGlobal(view->visualRect(index).center());
    ASSERT_LT(receiver.centre.x(), panel->window()->geometry().left()) << "the receiver lies under the panel";

    std::unique_ptr<QProcess> tool(
        test::dragGesture(from, receiver.centre, { QStringLiteral("mouseup"), QStringLiteral("1") }));
    ASSERT_TRUE(receiver.waitDrop()) << receiver.output.toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return !finished.isEmpty(); })) << "no drag ended";
    test::waitUntil([&] { return tool->state() == QProcess::NotRunning; });

    ASSERT_EQ(receiver.files().size(), 1) << receiver.output.toStdString();
    EXPECT_EQ(QFileInfo(receiver.files()[0]).fileName(), QStringLiteral("Receipt.png"));
    EXPECT_EQ(bytesOf(receiver.files()[0]), bytesOf(path));
    EXPECT_EQ(receiver.pngSize(), bytesOf(path).size());
}

} // namespace

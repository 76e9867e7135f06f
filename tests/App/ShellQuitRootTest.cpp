// Quitting the program as the tray's Quit does, while the panel's feed is still working on a new
// capture: the windows that read the library (the panel and its feed) are gone before the library
// store is freed, so no late feed result or destructor reaches a store that is gone.

#include "TrayRootSupport.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/CaptureUI/CaptureService.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/Panel/HistoryPanel.h"

#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

QImage captured(int n)
{
    QImage image(140 + n, 90, QImage::Format_RGB32);
    image.fill(QColor(30 * n, 200 - 20 * n, 90));
    return image;
}

} // namespace

TEST(ShellQuitRoot, ThePanelsFeedGoesBeforeTheLibraryStoreWhileACaptureIsLanding)
{
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    HistoryPanel *panel = root.tray->historyPanel();
    ASSERT_TRUE(panel->window() || panel->createWindow());
    auto *capture = dynamic_cast<CaptureService *>(root.tray->delegate()->captureService.get());
    ASSERT_NE(capture, nullptr);
    ASSERT_TRUE(wait(capture->ingestCapturedImage(
        captured(1), std::nullopt, CaptureMode::fullScreen, CaptureTrigger::hotkey)));
    ASSERT_TRUE(
        waitUntil([panel] { return panel->viewModel() && panel->viewModel()->filtered().size() == 1; }));

    QPointer<FeedViewModel> feed = panel->viewModel();
    QPointer<ScreenshotStore> store = root.tray->services()->store();
    bool feedOutlivedStore = false;
    QObject::connect(
        store, &QObject::destroyed, [&feed, &feedOutlivedStore] { feedOutlivedStore = !feed.isNull(); });

    // The second capture's feed pass is under way on the pool when Quit comes.
    ASSERT_TRUE(wait(capture->ingestCapturedImage(
        captured(2), std::nullopt, CaptureMode::fullScreen, CaptureTrigger::hotkey)));
    root.tray->quit();
    ASSERT_TRUE(waitUntil([&store] { return store.isNull(); })) << "the quit frees the library store";
    EXPECT_FALSE(feedOutlivedStore) << "the panel's feed was still there when its store went";
    EXPECT_EQ(root.tray->historyPanel(), nullptr);
    // Whatever the feed left on the pool ends and delivers nothing.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

// Once Quit has taken the windows down, the desktop may still report the program active (a
// window of another program closing hands the focus back) or a setting changed: neither reaches
// the panel or the commands, which are gone. A SIGTERM quit crashed this way.
TEST(ShellQuitRoot, ActivationAndSettingChangesAfterQuitReachNothingThatIsGone)
{
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    root.tray->quit();
    ASSERT_TRUE(waitUntil([&root] { return root.tray->historyPanel() == nullptr; }));
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    Q_EMIT AppSettings::shared().captureFullScreenKeyCodeChanged(
        AppSettings::shared().captureFullScreenKeyCode());
    QCoreApplication::processEvents();
}

// The feed's cloud indicator as the program keeps it: each change of the cloud account (signed
// in, out, switched) makes the panel's feed ask the account again.

#include "TrayRootSupport.h"

#include "Platform/Cloud/CloudService.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

TEST(ShellCloudAccountRoot, EachAccountChangeMakesTheFeedAskTheAccountAgain)
{
    QTemporaryDir dir;
    {
        QSettings settings(QStringLiteral("halvrn7"), QStringLiteral("Tessaly"));
        settings.setValue(QStringLiteral("cloud.containerPath"), dir.filePath(QStringLiteral("cloud")));
    }
    {
        TrayRoot root;
        root.launch();
        ASSERT_TRUE(root.waitUntilStarted());
        AppServices *services = root.tray->services();
        ASSERT_NE(services->cloudService(), nullptr);
        HistoryPanel *panel = root.tray->historyPanel();
        ASSERT_TRUE(panel->window() || panel->createWindow()) << "the panel the program makes, with its feed";
        ScreenshotStore *store = services->store();
        ASSERT_NE(store, nullptr);

        // What the store believed before the change; the folder's account is there.
        for (const std::optional<bool> before : { std::optional<bool>(false), std::optional<bool>() }) {
            store->setICloudAvailable(before);
            Q_EMIT services->cloudService()->accountChanged();
            EXPECT_TRUE(waitUntil([&] { return store->iCloudAvailable() == true; }))
                << (before ? int(*before) : -1);
        }
    }
    QSettings settings(QStringLiteral("halvrn7"), QStringLiteral("Tessaly"));
    settings.remove(QStringLiteral("cloud.containerPath"));
}

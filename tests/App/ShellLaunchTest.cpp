// The launch of the application delegate as a recorded call sequence.

#include "ShellTestSupport.h"

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;

TEST(ShellLaunch, AFirstLaunchRunsEveryStepInOrderAndEndsWithTheOnboarding)
{
    ShellFixture f;
    AppDelegate &delegate = f.makeDelegate();
    delegate.finishLaunching();
    drainEvents();

    EXPECT_TRUE(inOrder(f.log.calls(),
        { QStringLiteral("platform.enforceSingleInstance"), QStringLiteral("platform.registerNotificationCategories"),
            QStringLiteral("platform.setupStatusItem"), QStringLiteral("platform.installUpdater"),
            QStringLiteral("hotKeys.register(19/0x120000)"), QStringLiteral("hotKeys.register(20/0x120000)"),
            QStringLiteral("hotKeys.register(21/0x120000)"), QStringLiteral("hotKeys.register(23/0x120000)"),
            QStringLiteral("platform.registerForRemoteNotifications"), QStringLiteral("platform.installHotSideTracking"),
            QStringLiteral("platform.syncLoginItem(0)"), QStringLiteral("platform.systemShortcutsConflict"),
            QStringLiteral("platform.presentOnboarding") }));
    EXPECT_FALSE(f.log.contains(QStringLiteral("platform.presentHistoryPanel(1)")));
    // The desktop's own shortcuts do not collide here: the capture shortcuts count as freed.
    EXPECT_TRUE(f.settings->captureShortcutsFreed());
    // Notice pictures an earlier run left are purged off the GUI thread, once this copy is the one.
    EXPECT_TRUE(processEventsUntil([&] { return f.log.contains(QStringLiteral("platform.purgeLeftoverNotificationImages")); }));
    EXPECT_EQ(f.log.count(QStringLiteral("platform.purgeLeftoverNotificationImages")), 1);
}

TEST(ShellLaunch, AnotherRunningCopyEndsTheLaunchBeforeTheStatusItem)
{
    ShellFixture f;
    f.platform.singleInstanceGoesOn = false;
    f.makeDelegate().finishLaunching();
    EXPECT_EQ(f.log.calls(), QStringList { QStringLiteral("platform.enforceSingleInstance") });
}

TEST(ShellLaunch, UnderATestHostTheLaunchDoesNothing)
{
    ShellFixture f;
    AppDelegate::Dependencies d;
    d.sharedSettings = f.settings.get();
    d.clock = &f.clock;
    d.platform = f.platform.make();
    d.isTestHost = true;
    AppDelegate delegate(std::move(d));
    delegate.finishLaunching();
    EXPECT_TRUE(f.log.calls().isEmpty());
}

TEST(ShellLaunch, APinnedPanelIsShownOnceTheServicesAreReady)
{
    ShellFixture f;
    f.settings->setDesktopOnboardingDone(true);
    f.settings->setPanelPinned(true);
    f.services = std::make_unique<AppServices>(f.dependencies());
    AppDelegate &delegate = f.makeDelegate();
    delegate.services = f.services.get();

    delegate.finishLaunching();
    drainEvents();
    EXPECT_FALSE(f.log.contains(QStringLiteral("platform.presentHistoryPanel(1)")));
    EXPECT_FALSE(f.log.contains(QStringLiteral("platform.presentOnboarding")));

    wait(f.services->start(&delegate));
    ASSERT_TRUE(processEventsUntil([&] { return f.log.contains(QStringLiteral("platform.presentHistoryPanel(1)")); }));
}

TEST(ShellLaunch, ANewScreenshotRevealsThePanelOnlyAfterTheFirstScanAndWhenHidden)
{
    ShellFixture f;
    f.settings->setDesktopOnboardingDone(true);
    AppDelegate &delegate = f.makeDelegate();
    delegate.importCoordinator = &f.importer;
    delegate.observeInProcessNotifications();

    f.importer.scanComplete = false;
    f.notifications.post(QString::fromLatin1(ScreenshotStore::newScreenshotNotification));
    EXPECT_EQ(f.log.count(QStringLiteral("platform.presentHistoryPanel(1)")), 0);

    f.importer.scanComplete = true;
    f.platform.panelShown = true;
    f.notifications.post(QString::fromLatin1(ScreenshotStore::newScreenshotNotification));
    EXPECT_EQ(f.log.count(QStringLiteral("platform.presentHistoryPanel(1)")), 0);

    f.platform.panelShown = false;
    f.notifications.post(QString::fromLatin1(ScreenshotStore::newScreenshotNotification));
    EXPECT_EQ(f.log.count(QStringLiteral("platform.presentHistoryPanel(1)")), 1);
}

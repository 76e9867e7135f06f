// The settings window's notice switches in the running program on a real X server, with a private
// session bus whose notification service records what it is told: the "Recognized codes and links"
// switch decides whether a code found in a screenshot reaches the desktop's notification service.

#include "RecognisedScreenshotSupport.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/App/LaunchArguments.h"
#include "tessaly/Notifications/NotificationForegroundState.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Settings/SettingsView.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/support/RecordingNotificationServer.h"
#include "tests/support/TaskWait.h"

#include <QApplication>
#include <QCheckBox>

#include <gtest/gtest.h>

using namespace tessaly;
using tessaly::test::PrivateSessionBus;
using tessaly::test::RecordingNotificationServer;

namespace {

bool waitFor(const std::function<bool()> &condition)
{
    return test::processEventsUntil(condition, test::eventDeadlineMs);
}

SettingsView *settingsView()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *found = widget->findChild<SettingsView *>())
            return found;
    return nullptr;
}

class SettingsNotificationsX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display";
        if (!PrivateSessionBus::available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(bus.start());
        // The program's session bus is the private one, with the recording service on it.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        server = std::make_unique<RecordingNotificationServer>(bus.connect(QStringLiteral("notices")));
        ASSERT_TRUE(server->start());
        AppSettings::shared().setDesktopOnboardingDone(true);
        AppSettings::shared().setOnboardingDone(true);
        QApplication::setQuitOnLastWindowClosed(false);
        app = std::make_unique<TrayApplication>(QStringLiteral("tessaly"));
        [[maybe_unused]] auto launching = app->launch(LaunchArguments {});
        ASSERT_TRUE(waitFor(
            [this] { return app->services() && app->services()->isReady() && app->services()->store(); }));
        // The panel a returning user meets at launch counts as the program in front.
        ASSERT_TRUE(waitFor([this] { return app->historyPanel()->isPanelShown(); }));
        app->historyPanel()->hidePanel();
    }
    void TearDown() override
    {
        app.reset();
        server.reset();
    }

    // Sets the switch in the settings window as the user does, then closes the window: a notice
    // is never posted while a window of the program is in front.
    void setSwitch(const char *name, bool on)
    {
        app->delegate()->openSettings();
        SettingsView *view = nullptr;
        ASSERT_TRUE(waitFor([&] { return (view = settingsView()) && view->isVisible(); }));
        auto *toggle = view->findChild<QCheckBox *>(QLatin1String(name));
        ASSERT_NE(toggle, nullptr) << name;
        if (toggle->isChecked() != on)
            toggle->click();
        ASSERT_EQ(toggle->isChecked(), on);
        view->window()->close();
        ASSERT_TRUE(waitFor([] { return NotificationForegroundState::noAppWindowVisible(); }));
    }

    ScreenshotStore &store() { return *app->services()->store(); }

    PrivateSessionBus bus;
    std::unique_ptr<RecordingNotificationServer> server;
    std::unique_ptr<TrayApplication> app;
};

TEST_F(SettingsNotificationsX11, TheRecognizedCodesSwitchDecidesWhetherACodeIsAnnounced)
{
    setSwitch("detectedDataNotificationsToggle", false);
    const qsizetype before = server->notices.size();
    // Switched off, the code is passed over as the recognition lands (waited for in there) ...
    test::recognisedScreenshot(store(), 811, QStringLiteral("Your verification code is 604417"));

    // ... so that once switched on again, the next code is the only notice.
    setSwitch("detectedDataNotificationsToggle", true);
    test::recognisedScreenshot(store(), 812, QStringLiteral("Your verification code is 390552"));
    ASSERT_TRUE(waitFor([&] { return server->notices.size() > before; }));
    ASSERT_TRUE(waitFor([] { return NotificationForegroundState::noAppWindowVisible(); }));
    EXPECT_EQ(server->notices.size(), before + 1);
    EXPECT_TRUE(server->notices.back().body.contains(QStringLiteral("390552")))
        << server->notices.back().body.toStdString();
    for (const RecordingNotificationServer::Notify &notice : server->notices)
        EXPECT_FALSE(notice.body.contains(QStringLiteral("604417"))) << "a code found while switched off";
}

} // namespace

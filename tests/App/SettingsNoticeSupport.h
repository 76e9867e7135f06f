#pragma once

// The running program for tests of the settings window's notice switches on a real X server: its
// session bus is a private one whose notification service records what it is told.

#include "Platform/Cloud/ContainerCloudService.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/App/LaunchArguments.h"
#include "tessaly/Notifications/NotificationForegroundState.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Settings/SettingsView.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tests/support/RecordingNotificationServer.h"
#include "tests/support/TaskWait.h"

#include <QApplication>
#include <QCheckBox>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

namespace tessaly::test {

class SettingsNoticeTest : public ::testing::Test {
protected:
    // Starts the bus, its recording service and the program, as a returning user meets it; the
    // program's own settings (a cloud folder, an account) are written before this.
    void startProgram()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display";
        if (!PrivateSessionBus::available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(bus.start());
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
    // Starts the program syncing through the container folder, as `account` when one is named;
    // the settings go again at the end.
    void startProgramOnCloudFolder(const QString &folder, const QString &account = {})
    {
        QSettings settings(QStringLiteral("halvrn7"), QStringLiteral("Tessaly"));
        settings.setValue(QStringLiteral("cloud.containerPath"), folder);
        if (!account.isEmpty())
            settings.setValue(ContainerCloudService::accountSettingKey(), account);
        settings.sync();
        m_cloudConfigured = true;
        ASSERT_NO_FATAL_FAILURE(startProgram());
        if (IsSkipped())
            return;
        ASSERT_NE(app->services()->cloudService(), nullptr);
    }
    void TearDown() override
    {
        app.reset();
        server.reset();
        if (m_cloudConfigured) {
            QSettings settings(QStringLiteral("halvrn7"), QStringLiteral("Tessaly"));
            settings.remove(QStringLiteral("cloud.containerPath"));
            settings.remove(ContainerCloudService::accountSettingKey());
        }
    }

    static bool waitFor(const std::function<bool()> &condition, int ms = eventDeadlineMs)
    {
        return processEventsUntil(condition, ms);
    }

    static SettingsView *settingsView()
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *found = widget->findChild<SettingsView *>())
                return found;
        return nullptr;
    }

    // Sets the switch (by object name) in the settings window as the user does, then closes the
    // window: a notice is never posted while a window of the program is in front.
    void setSwitch(const QString &name, bool on)
    {
        app->delegate()->openSettings();
        SettingsView *view = nullptr;
        ASSERT_TRUE(waitFor([&] { return (view = settingsView()) && view->isVisible(); }));
        auto *toggle = view->findChild<QCheckBox *>(name);
        ASSERT_NE(toggle, nullptr) << name.toStdString();
        if (toggle->isChecked() != on)
            toggle->click();
        ASSERT_EQ(toggle->isChecked(), on);
        view->window()->close();
        ASSERT_TRUE(waitFor([] { return NotificationForegroundState::noAppWindowVisible(); }));
    }

    QList<RecordingNotificationServer::Notify> noticesTitled(const QString &title) const
    {
        QList<RecordingNotificationServer::Notify> found;
        for (const RecordingNotificationServer::Notify &notice : server->notices)
            if (notice.title == title)
                found.append(notice);
        return found;
    }

    PrivateSessionBus bus;
    std::unique_ptr<RecordingNotificationServer> server;
    std::unique_ptr<TrayApplication> app;

private:
    bool m_cloudConfigured = false;
};

} // namespace tessaly::test

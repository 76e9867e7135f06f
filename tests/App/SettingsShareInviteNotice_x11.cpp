// The settings window's "Share invitations" switch in the running program on a real X server:
// someone else on the same cloud folder (alice) shares screenshots with this program's account
// (bob) and sends him the links; bob opens each as the desktop does, by starting `tessaly <link>`,
// which hands it to the copy that runs. The program accepts the share and opens the screenshot.
// Switched off, the acceptance posts nothing; switched on, it is confirmed by a notice on the
// private session bus's recording notification service.

#include "CloudConfig/CloudConfig.h"
#include "Core/Uuid.h"
#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/ContainerCloudService.h"
#include "Sharing/ShareLink.h"
#include "Sync/ScreenshotRecordBuilder.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/App/LaunchArguments.h"
#include "tessaly/Notifications/NotificationForegroundState.h"
#include "tessaly/Notifications/ShareInviteNotifier.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/QuickLook/QuickLookWindow.h"
#include "tessaly/Settings/SettingsView.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tests/support/RecordedLogLines.h"
#include "tests/support/RecordingNotificationServer.h"
#include "tests/support/TessalyProcess.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;
using tessaly::test::PrivateSessionBus;
using tessaly::test::RecordingNotificationServer;
using tessaly::test::TessalyProcess;

namespace {

const QString kAlice = QStringLiteral("alice");
const QString kBob = QStringLiteral("bob");

QSettings programSettings()
{
    return QSettings(QStringLiteral("halvrn7"), QStringLiteral("Tessaly"));
}

SettingsView *settingsView()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *found = widget->findChild<SettingsView *>())
            return found;
    return nullptr;
}

// Alice's side, as her own machine does it: her screenshot in her zone of the shared cloud
// folder, shared with bob by name. Answers the link she sends him; empty when something failed.
QUrl aliceSharesAScreenshotWithBob(const QString &cloud, const QTemporaryDir &files, const QString &name)
{
    auto opened = CloudContainer::open(cloud);
    EXPECT_TRUE(opened.ok()) << opened.error().message.toStdString();
    if (!opened)
        return {};
    std::unique_ptr<CloudContainer> container = std::move(opened).value();
    ContainerCloudService alice(*container, Clock::system());
    EXPECT_TRUE(alice.signInAs(kAlice).ok());
    const CloudZoneID zone = CloudConfig::screenshotsZoneID();
    EXPECT_TRUE(test::wait(alice.privateDatabase().saveZone(zone)).ok());

    Screenshot shot(QUuid::createUuid());
    shot.createdAt = QDateTime::currentDateTimeUtc().addSecs(-600);
    shot.width = 320;
    shot.height = 200;
    QImage image(shot.width, shot.height, QImage::Format_RGB32);
    image.fill(QColor(qHash(name) & 0xffffff));
    shot.originalPath = files.filePath(name + QStringLiteral(".png"));
    shot.thumbnailPath = files.filePath(name + QStringLiteral(".jpg"));
    EXPECT_TRUE(image.save(*shot.originalPath, "PNG") && image.save(*shot.thumbnailPath, "JPG"));
    QFile original(*shot.originalPath);
    EXPECT_TRUE(original.open(QIODevice::ReadOnly));
    shot.sha256 = QCryptographicHash::hash(original.readAll(), QCryptographicHash::Sha256);

    const CloudRecord record = makeRecord(shot, zone, true, std::nullopt, std::nullopt, 0);
    CloudModifyRequest save;
    save.recordsToSave = { record };
    const auto saved = test::wait(alice.privateDatabase().modifyRecords(save));
    EXPECT_TRUE(saved.ok()) << saved.error().description().toStdString();
    auto created = test::wait(alice.privateDatabase().createShare(
        record.recordID(), QStringLiteral("Tessaly Screenshot"), CloudSharePermission::none));
    EXPECT_TRUE(created.ok()) << created.error().description().toStdString();
    if (!created)
        return {};
    CloudShare share = created.value();
    share.participants.push_back({ kBob, CloudParticipantRole::privateUser, CloudSharePermission::readOnly,
        CloudParticipantAcceptance::pending });
    const auto invited = test::wait(alice.privateDatabase().saveShare(share));
    EXPECT_TRUE(invited.ok()) << invited.error().description().toStdString();
    return invited ? ShareLink::fromShareURL(invited.value().url) : QUrl();
}

class SettingsShareInviteNoticeX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display";
        if (!PrivateSessionBus::available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(cloudRoot.isValid() && aliceFiles.isValid() && linkOpenerHome.isValid());
        cloud = cloudRoot.filePath(QStringLiteral("cloud"));
        ASSERT_TRUE(bus.start());
        // The program's session bus is the private one, with the recording service on it.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        server = std::make_unique<RecordingNotificationServer>(bus.connect(QStringLiteral("notices")));
        ASSERT_TRUE(server->start());
        AppSettings::shared().setDesktopOnboardingDone(true);
        AppSettings::shared().setOnboardingDone(true);
        programSettings().setValue(QStringLiteral("cloud.containerPath"), cloud);
        programSettings().setValue(ContainerCloudService::accountSettingKey(), kBob);
        programSettings().sync();
        QApplication::setQuitOnLastWindowClosed(false);
        app = std::make_unique<TrayApplication>(QStringLiteral("tessaly"));
        [[maybe_unused]] auto launching = app->launch(LaunchArguments {});
        ASSERT_TRUE(test::waitUntil(
            [this] { return app->services() && app->services()->isReady() && app->services()->store(); }));
        ASSERT_NE(app->services()->cloudService(), nullptr);
        // The panel a returning user meets at launch counts as the program in front.
        ASSERT_TRUE(test::waitUntil([this] { return app->historyPanel()->isPanelShown(); }));
        app->historyPanel()->hidePanel();
    }
    void TearDown() override
    {
        app.reset();
        server.reset();
        programSettings().remove(QStringLiteral("cloud.containerPath"));
        programSettings().remove(ContainerCloudService::accountSettingKey());
    }

    // Sets the switch in the settings window as the user does, then closes the window: a notice
    // is never posted while a window of the program is in front.
    void setSwitch(bool on)
    {
        app->delegate()->openSettings();
        SettingsView *view = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (view = settingsView()) && view->isVisible(); }));
        auto *toggle = view->findChild<QCheckBox *>(QStringLiteral("shareInviteNotificationsToggle"));
        ASSERT_NE(toggle, nullptr);
        if (toggle->isChecked() != on)
            toggle->click();
        ASSERT_EQ(toggle->isChecked(), on);
        view->window()->close();
        ASSERT_TRUE(test::waitUntil([] { return NotificationForegroundState::noAppWindowVisible(); }));
    }

    // Bob opens the link: the desktop starts another `tessaly` with it, which hands it over to
    // the copy that runs (on the same session bus) and ends.
    void openLink(const QUrl &link)
    {
        TessalyProcess opener(linkOpenerHome.path());
        QProcessEnvironment env = opener.process.processEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        opener.process.setProcessEnvironment(env);
        opener.start({ link.toString() });
        ASSERT_TRUE(test::waitUntil([&] { return opener.process.state() == QProcess::NotRunning; }))
            << opener.log.toStdString();
        opener.mark();
        EXPECT_EQ(opener.process.exitCode(), 0) << opener.log.toStdString();
    }

    // Bob's acceptance ends by opening the shared screenshot in the panel with its preview; both
    // go again so that the next notice is not held back by a window in front.
    void waitForTheSharedScreenshotThenPutItAway()
    {
        ASSERT_TRUE(
            test::waitUntil([this] { return app->historyPanel()->isPanelShown(); }, 2 * test::processWaitMs));
        app->historyPanel()->hidePanel();
        if (QuickLookWindow *preview = app->quickLook(); preview && preview->isShown())
            preview->closeByProgram();
        ASSERT_TRUE(test::waitUntil([] { return NotificationForegroundState::noAppWindowVisible(); }));
    }

    QList<RecordingNotificationServer::Notify> noticesTitled(const QString &title) const
    {
        QList<RecordingNotificationServer::Notify> found;
        for (const RecordingNotificationServer::Notify &notice : server->notices)
            if (notice.title == title)
                found.append(notice);
        return found;
    }

    QTemporaryDir cloudRoot;
    QTemporaryDir aliceFiles;
    QTemporaryDir linkOpenerHome;
    QString cloud;
    PrivateSessionBus bus;
    std::unique_ptr<RecordingNotificationServer> server;
    std::unique_ptr<TrayApplication> app;
};

TEST_F(SettingsShareInviteNoticeX11, TheSwitchDecidesWhetherAnAcceptedShareIsConfirmed)
{
    const QUrl first = aliceSharesAScreenshotWithBob(cloud, aliceFiles, QStringLiteral("first"));
    const QUrl second = aliceSharesAScreenshotWithBob(cloud, aliceFiles, QStringLiteral("second"));
    ASSERT_FALSE(first.isEmpty() || second.isEmpty());
    const QString title = ShareInviteNotifier::noticeTitle();
    test::RecordedLogLines log;

    // Switched off, the first share is accepted and opened without a word ...
    setSwitch(false);
    ASSERT_NO_FATAL_FAILURE(openLink(first));
    ASSERT_NO_FATAL_FAILURE(waitForTheSharedScreenshotThenPutItAway());

    // ... so that once switched on again, the second share's confirmation is the only notice. It
    // is logged once the notification service answered, after anything posted earlier.
    setSwitch(true);
    const qsizetype mark = log.mark();
    ASSERT_NO_FATAL_FAILURE(openLink(second));
    ASSERT_TRUE(log.waitForSince(mark, QStringLiteral("share-invite notice fired"), 2 * test::processWaitMs));
    const QList<RecordingNotificationServer::Notify> notices = noticesTitled(title);
    ASSERT_EQ(notices.size(), 1) << "a share accepted while switched off was confirmed";
    EXPECT_EQ(notices[0].body, ShareInviteNotifier::noticeBody());
    ASSERT_NO_FATAL_FAILURE(waitForTheSharedScreenshotThenPutItAway());
}

} // namespace

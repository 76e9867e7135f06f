// The settings window's "Share invitations" switch in the running program on a real X server:
// someone else on the same cloud folder (alice) shares screenshots with this program's account
// (bob) and sends him the links; bob opens each as the desktop does, by starting `tessaly <link>`,
// which hands it to the copy that runs. The program accepts the share and opens the screenshot.
// Switched off, the acceptance posts nothing; switched on, it is confirmed by a notice on the
// private session bus's recording notification service.

#include "CloudConfig/CloudConfig.h"
#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/ContainerCloudService.h"
#include "SettingsNoticeSupport.h"
#include "Sharing/ShareLink.h"
#include "Sync/ScreenshotRecordBuilder.h"
#include "tessaly/Notifications/ShareInviteNotifier.h"
#include "tessaly/QuickLook/QuickLookWindow.h"
#include "tests/support/RecordedLogLines.h"
#include "tests/support/TessalyProcess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;
using tessaly::test::RecordingNotificationServer;
using tessaly::test::TessalyProcess;

namespace {

const QString kAlice = QStringLiteral("alice");
const QString kBob = QStringLiteral("bob");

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

class SettingsShareInviteNoticeX11 : public test::SettingsNoticeTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cloudRoot.isValid() && aliceFiles.isValid() && linkOpenerHome.isValid());
        cloud = cloudRoot.filePath(QStringLiteral("cloud"));
        ASSERT_NO_FATAL_FAILURE(startProgramOnCloudFolder(cloud, kBob));
    }

    void setSwitch(bool on)
    {
        SettingsNoticeTest::setSwitch(QStringLiteral("shareInviteNotificationsToggle"), on);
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
        ASSERT_TRUE(waitFor([&] { return opener.process.state() == QProcess::NotRunning; }))
            << opener.log.toStdString();
        opener.mark();
        EXPECT_EQ(opener.process.exitCode(), 0) << opener.log.toStdString();
    }

    // Bob's acceptance ends by opening the shared screenshot in the panel with its preview; both
    // go again so that the next notice is not held back by a window in front.
    void waitForTheSharedScreenshotThenPutItAway()
    {
        ASSERT_TRUE(
            waitFor([this] { return app->historyPanel()->isPanelShown(); }, 2 * test::eventDeadlineMs));
        app->historyPanel()->hidePanel();
        if (QuickLookWindow *preview = app->quickLook(); preview && preview->isShown())
            preview->closeByProgram();
        ASSERT_TRUE(waitFor([] { return NotificationForegroundState::noAppWindowVisible(); }));
    }

    QTemporaryDir cloudRoot;
    QTemporaryDir aliceFiles;
    QTemporaryDir linkOpenerHome;
    QString cloud;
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
    ASSERT_TRUE(
        log.waitForSince(mark, QStringLiteral("share-invite notice fired"), 2 * test::eventDeadlineMs));
    const QList<RecordingNotificationServer::Notify> notices = noticesTitled(title);
    ASSERT_EQ(notices.size(), 1) << "a share accepted while switched off was confirmed";
    EXPECT_EQ(notices[0].body, ShareInviteNotifier::noticeBody());
    ASSERT_NO_FATAL_FAILURE(waitForTheSharedScreenshotThenPutItAway());
}

} // namespace

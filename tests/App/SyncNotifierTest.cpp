// The sync notices on the manual clock: bursts settle into one notice, a kind is posted at most
// once a minute and replaces its last notice, values dealt with are not announced again (also
// after a relaunch), nothing is posted while a window is in use, and the full-storage notice is
// tried once per run. Without authorization nothing is posted; a refused notice counts as shown;
// an upload notice names the first uploaded screenshot of the library's list.

#include "tessaly/Notifications/SyncNotifier.h"
#include "Core/ManualClock.h"
#include "Platform/Notifications/FakeDesktopNotifications.h"
#include "Platform/Notifications/FakeNotificationAuthorization.h"
#include "tessaly/Notifications/NotificationActionHandler.h"
#include "tessaly/Notifications/NotificationSettings.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

using namespace tessaly;
using namespace std::chrono_literals;

namespace {

class SyncNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings
            = std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        NotificationActionHandler::Delegate answers;
        answers.openScreenshot = [this](QUuid id, bool) { opened << id; };
        handler = std::make_unique<NotificationActionHandler>(desktop, std::move(answers));
        relaunch();
    }
    void relaunch()
    {
        SyncNotifier::Dependencies deps;
        deps.notifications = handler.get();
        deps.defaults = settings.get();
        deps.clock = &clock;
        deps.noAppWindowVisible = [this] { return !windowVisible; };
        deps.authorization = &authorization;
        notifier = std::make_unique<SyncNotifier>(std::move(deps));
    }
    Screenshot shot(int minutesAgo)
    {
        Screenshot s(QUuid::createUuid());
        s.createdAt = clock.now().addSecs(-60 * minutesAgo);
        return s;
    }
    QStringList bodies() const
    {
        QStringList out;
        for (const auto &notice : desktop.posted)
            out << notice.body;
        return out;
    }
    // One progress snapshot, as the composition root applies it.
    void progress(int64_t total, int64_t uploaded, int64_t pending, int64_t failed)
    {
        notifier->noteFailedCount(failed);
        notifier->noteUploadProgress(total, uploaded, pending, failed, library);
    }

    QTemporaryDir dir;
    ManualClock clock;
    std::unique_ptr<QSettings> settings;
    FakeDesktopNotifications desktop;
    FakeNotificationAuthorization authorization;
    std::unique_ptr<NotificationActionHandler> handler;
    std::unique_ptr<SyncNotifier> notifier;
    bool windowVisible = false;
    // The library store's list, newest first.
    std::vector<Screenshot> library;
    QList<QUuid> opened;
};

} // namespace

TEST_F(SyncNotifierTest, ArrivalsSettleIntoOneNoticeOnlyWhileCrossDeviceNoticesAreOff)
{
    notifier->noteDownloadedScreenshots({ shot(1) });
    clock.advance(5s);
    EXPECT_TRUE(desktop.posted.isEmpty()) << "cross-device notices are on when never set";

    settings->setValue(QLatin1String(NotificationSettings::crossDeviceKey), false);
    const Screenshot newest = shot(0);
    notifier->noteDownloadedScreenshots({ shot(5), shot(3) });
    clock.advance(3s);
    notifier->noteDownloadedScreenshots({ shot(9), newest, shot(2) });
    clock.advance(3s);
    notifier->noteDownloadedScreenshots({ shot(4) });
    clock.advance(3900ms);
    EXPECT_TRUE(desktop.posted.isEmpty());
    clock.advance(100ms);
    ASSERT_EQ(bodies(), QStringList { QStringLiteral("6 screenshots downloaded") });
    EXPECT_EQ(desktop.posted.front().title, QStringLiteral("Synced from the Cloud"));
    EXPECT_EQ(desktop.posted.front().actions, NotificationActionHandler::actionsOf(QStringLiteral("SYNC_DOWNLOADED")));
    desktop.invoke(1, QString::fromLatin1(NotificationActionHandler::openScreenshot)); // user info held in the handler
    EXPECT_EQ(handler->liveCount(), 0);

    // Within the minute: skipped; while a window is in use: dropped, not held for later.
    notifier->noteDownloadedScreenshots({ shot(1) });
    clock.advance(4s);
    clock.advance(60s);
    windowVisible = true;
    notifier->noteDownloadedScreenshots({ shot(1) });
    clock.advance(4s);
    windowVisible = false;
    clock.advance(10s);
    EXPECT_EQ(desktop.posted.size(), 1);
    notifier->noteDownloadedScreenshots({ shot(1) });
    clock.advance(4s);
    EXPECT_EQ(bodies().value(1), QStringLiteral("1 screenshot downloaded"));
}

TEST_F(SyncNotifierTest, AnUploadPassOfTenOrMoreIsAnnouncedOnceAndReplacesTheLastNotice)
{
    progress(200, 100, 5, 0);
    progress(200, 109, 0, 0);
    clock.advance(3s);
    EXPECT_TRUE(desktop.posted.isEmpty()) << "nine new uploads";

    progress(200, 109, 5, 0);
    progress(200, 119, 0, 0);
    clock.advance(2s);
    EXPECT_EQ(bodies(), QStringList { QStringLiteral("10 screenshots uploaded") });
    EXPECT_EQ(notifier->lastNotifiedUploadedTotal(), 119);

    // A pass that ends with failures gives no upload notice; the same total after a relaunch neither.
    progress(300, 119, 5, 0);
    notifier->noteUploadProgress(300, 140, 0, 1, library);
    clock.advance(61s);
    relaunch();
    progress(300, 100, 5, 0);
    progress(300, 119, 0, 0);
    clock.advance(3s);
    EXPECT_EQ(desktop.posted.size(), 1);

    // The next announced pass replaces the notice still shown.
    progress(300, 119, 5, 0);
    progress(300, 140, 0, 0);
    clock.advance(2s);
    EXPECT_EQ(bodies().value(1), QStringLiteral("21 screenshots uploaded"));
    EXPECT_EQ(desktop.closedIds, QList<uint32_t> { 1 });
}

TEST_F(SyncNotifierTest, AFailedCountIsDealtWithOnceUntilFailuresClear)
{
    progress(10, 0, 10, 1);
    clock.advance(2s);
    ASSERT_EQ(bodies(), QStringList { QStringLiteral("Couldn't sync 1 screenshot") });
    EXPECT_EQ(desktop.posted.front().actions, NotificationActionHandler::actionsOf(QStringLiteral("SYNC_FAILED")));
    relaunch();
    progress(10, 0, 10, 1);
    clock.advance(61s);
    EXPECT_EQ(desktop.posted.size(), 1);

    // A count first met by a visible window is recorded, never announced later.
    windowVisible = true;
    progress(10, 0, 10, 3);
    clock.advance(2s);
    windowVisible = false;
    progress(10, 0, 10, 3);
    clock.advance(61s);
    EXPECT_EQ(desktop.posted.size(), 1);
    EXPECT_EQ(notifier->lastNotifiedFailedCount(), 3);

    // Failures clear: the same count is announced again.
    progress(10, 0, 10, 0);
    EXPECT_EQ(notifier->lastNotifiedFailedCount(), -1);
    progress(10, 0, 10, 3);
    clock.advance(2s);
    EXPECT_EQ(bodies().value(1), QStringLiteral("Couldn't sync 3 screenshots"));

    // Within the minute nothing is recorded, so a report after it is announced.
    progress(10, 0, 10, 4);
    clock.advance(2s);
    EXPECT_EQ(desktop.posted.size(), 2);
    EXPECT_EQ(notifier->lastNotifiedFailedCount(), 3);
    clock.advance(60s);
    progress(10, 0, 10, 4);
    clock.advance(2s);
    EXPECT_EQ(bodies().value(2), QStringLiteral("Couldn't sync 4 screenshots"));
}

TEST_F(SyncNotifierTest, TheFullStorageNoticeIsTriedOncePerRun)
{
    windowVisible = true;
    notifier->notifyQuotaExceeded();
    clock.advance(0ms);
    windowVisible = false;
    notifier->notifyQuotaExceeded();
    clock.advance(0ms);
    EXPECT_TRUE(desktop.posted.isEmpty());
    relaunch();
    notifier->notifyQuotaExceeded();
    notifier->notifyQuotaExceeded();
    clock.advance(0ms);
    ASSERT_EQ(desktop.posted.size(), 1);
    EXPECT_EQ(desktop.posted.front().title, QStringLiteral("Cloud Storage Is Full"));
    EXPECT_EQ(desktop.posted.front().actions, NotificationActionHandler::actionsOf(QStringLiteral("ICLOUD_FULL")));
}

// A notice the notification service refuses counts as shown: its value is dealt with and the
// minute between notices of its kind runs from it.
TEST_F(SyncNotifierTest, ARefusedNoticeCountsAsDeliveredForTheMinuteAndItsValue)
{
    desktop.refuse = true;
    progress(10, 0, 10, 2);
    clock.advance(2s);
    ASSERT_EQ(desktop.posted.size(), 1);
    EXPECT_EQ(notifier->lastNotifiedFailedCount(), 2) << "dealt with as if shown";
    progress(10, 0, 10, 3);
    clock.advance(2s);
    EXPECT_EQ(desktop.posted.size(), 1) << "within the minute of the refused one";
    progress(20, 0, 20, 0);
    progress(20, 0, 20, 0); // a pass starts at 0 uploaded
    progress(20, 20, 0, 0);
    clock.advance(2s);
    ASSERT_EQ(desktop.posted.size(), 2) << "the upload notice keeps its own minute";
    EXPECT_EQ(notifier->lastNotifiedUploadedTotal(), 20);

    desktop.refuse = false;
    clock.advance(60s);
    progress(10, 0, 10, 3);
    clock.advance(2s);
    EXPECT_EQ(bodies().value(2), QStringLiteral("Couldn't sync 3 screenshots"));
    EXPECT_EQ(notifier->lastNotifiedFailedCount(), 3);
}

// The notice names the first screenshot of the library's list (newest first) that is uploaded
// when the pass ends.
TEST_F(SyncNotifierTest, TheUploadNoticeNamesTheFirstUploadedScreenshotOfTheList)
{
    const auto row = [this](int minutesAgo, Screenshot::SyncState state) {
        Screenshot s = shot(minutesAgo);
        s.syncState = state;
        return s;
    };
    using State = Screenshot::SyncState;
    library = { row(1, State::pending), row(5, State::uploaded), row(9, State::pending) };
    progress(30, 10, 2, 0);
    library[2].syncState = State::uploaded;
    progress(30, 20, 0, 0);
    clock.advance(2s);
    ASSERT_EQ(bodies(), QStringList { QStringLiteral("10 screenshots uploaded") });
    desktop.invoke(1, QString::fromLatin1(NotificationActionHandler::openScreenshot));
    EXPECT_EQ(opened, QList<QUuid> { library[1].id() }) << "the first uploaded one, not the pending newest";

    // Once the newest is uploaded too, it is the one named.
    clock.advance(60s);
    progress(30, 20, 1, 0);
    library[0].syncState = State::uploaded;
    progress(30, 30, 0, 0);
    clock.advance(2s);
    ASSERT_EQ(desktop.posted.size(), 2);
    desktop.invoke(2, QString::fromLatin1(NotificationActionHandler::openScreenshot));
    EXPECT_EQ(opened.value(1), library[0].id());
}

// Not authorized: nothing is posted and no fired time is kept; the arrival count is dropped, and
// a failed count or uploaded total is passed over as the notifier's rules say.
TEST_F(SyncNotifierTest, WithoutAuthorizationNothingIsPosted)
{
    authorization.authorized = false;
    settings->setValue(QLatin1String(NotificationSettings::crossDeviceKey), false);
    notifier->noteDownloadedScreenshots({ shot(1), shot(2) });
    clock.advance(4s);
    progress(10, 0, 10, 2);
    clock.advance(2s);
    EXPECT_EQ(notifier->lastNotifiedFailedCount(), 2);
    progress(20, 0, 20, 0);
    progress(20, 20, 0, 0);
    clock.advance(2s);
    notifier->notifyQuotaExceeded();
    clock.advance(0ms);
    EXPECT_TRUE(desktop.posted.isEmpty());
    EXPECT_EQ(notifier->lastNotifiedUploadedTotal(), 20);
    EXPECT_EQ(authorization.asked, 4);

    // Authorized again: the next notice of each kind is not held back by the skipped ones.
    authorization.authorized = true;
    notifier->noteDownloadedScreenshots({ shot(1) });
    clock.advance(4s);
    progress(10, 0, 10, 3);
    clock.advance(2s);
    EXPECT_EQ(bodies(),
        QStringList(
            { QStringLiteral("1 screenshot downloaded"), QStringLiteral("Couldn't sync 3 screenshots") }));
}

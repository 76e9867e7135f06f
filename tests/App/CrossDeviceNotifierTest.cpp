// The arrivals of other devices on the manual clock: batches settle into one notice that counts
// every arrival since the program was last brought forward and replaces the last notice; a
// single arrival is named by its cleaned generated name unless it is private or redacted.

#include "tessaly/Notifications/CrossDeviceNotifier.h"
#include "Core/ManualClock.h"
#include "NotifierTestSupport.h"
#include "Platform/Notifications/FakeDesktopNotifications.h"
#include "tessaly/Notifications/NotificationActionHandler.h"
#include "tessaly/Notifications/NotificationSettings.h"
#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

using namespace tessaly;
using namespace std::chrono_literals;

namespace {

class CrossDeviceNotifierTest : public ::testing::Test, protected test::NotifierTestBench {
protected:
    void SetUp() override
    {
        CrossDeviceNotifier::Dependencies deps;
        static_cast<NotifierContext &>(deps) = context();
        notifier = std::make_unique<CrossDeviceNotifier>(std::move(deps));
        QObject::connect(notifier.get(), &CrossDeviceNotifier::noticePosted, [this](int64_t) { ++posted; });
    }
    Screenshot shot(int minutesAgo, const QString &name = {})
    {
        Screenshot s(QUuid::createUuid());
        s.createdAt = clock.now().addSecs(-60 * minutesAgo);
        if (!name.isEmpty())
            s.generatedName = name;
        return s;
    }
    // Lets the settle delay pass and waits for the notice it leads to.
    void settle(int expectedPosts)
    {
        clock.advance(CrossDeviceNotifier::settle);
        test::processEventsUntil([&] { return posted >= expectedPosts; }, 1000);
    }

    std::unique_ptr<CrossDeviceNotifier> notifier;
    int posted = 0;
};

} // namespace

TEST_F(CrossDeviceNotifierTest, BatchesSettleIntoOneNoticeCountingSinceTheLastActivation)
{
    const Screenshot a = shot(3), b = shot(1), c = shot(1), d = shot(5);
    notifier->noteArrivals({ a, b, c }); // b and c equally new: b, the earlier, is the candidate
    clock.advance(2s);
    notifier->noteArrivals({ d });
    clock.advance(3900ms);
    EXPECT_TRUE(desktop.posted.isEmpty());
    settle(1);
    ASSERT_EQ(desktop.posted.size(), 1);
    EXPECT_EQ(desktop.posted[0].title, QStringLiteral("New Screenshots"));
    EXPECT_EQ(desktop.posted[0].body, QStringLiteral("4 screenshots downloaded"));
    EXPECT_EQ(desktop.posted[0].actions, NotificationActionHandler::actionsOf(QStringLiteral("CROSS_DEVICE_ARRIVAL")));

    desktop.invoke(1, QString::fromLatin1(DesktopNotifications::defaultActionKey));
    EXPECT_EQ(opened, QList<QUuid> { b.id() });

    // A second burst before activation replaces the notice and adds up; the newest is opened.
    const Screenshot newest = shot(0);
    notifier->noteArrivals({ newest });
    settle(2);
    ASSERT_EQ(desktop.posted.size(), 2);
    EXPECT_EQ(desktop.posted[1].body, QStringLiteral("5 screenshots downloaded"));
    notifier->noteArrivals({ shot(4) });
    settle(3);
    EXPECT_EQ(desktop.closedIds, QList<uint32_t> { 2 });
    desktop.invoke(3, QString::fromLatin1(DesktopNotifications::defaultActionKey));
    EXPECT_EQ(opened.value(1), newest.id());

    // After the user brings the program forward, counting starts again.
    notifier->applicationDidBecomeActive();
    notifier->noteArrivals({ shot(0, QStringLiteral("sunset_over_lake.png")) });
    settle(4);
    EXPECT_EQ(desktop.posted[3].title, QStringLiteral("New Screenshot"));
    EXPECT_EQ(desktop.posted[3].body, QStringLiteral("Sunset over lake downloaded"));

    // A flush while a window is in use posts nothing and resets the count.
    windowVisible = true;
    notifier->noteArrivals({ shot(0) });
    clock.advance(CrossDeviceNotifier::settle);
    EXPECT_EQ(notifier->cumulativeCount(), 0);
    windowVisible = false;
    EXPECT_EQ(desktop.posted.size(), 4);
}

TEST_F(CrossDeviceNotifierTest, NamesOnlyWhatMayBeShownAndKeepsQuietWhenSwitchedOff)
{
    Screenshot privateOne = shot(0, QStringLiteral("bank_statement.png"));
    privateOne.isPrivate = true;
    EXPECT_EQ(CrossDeviceNotifier::notificationDisplayName(privateOne), std::nullopt);
    EXPECT_EQ(CrossDeviceNotifier::notificationDisplayName(shot(0)), std::nullopt);
    EXPECT_EQ(CrossDeviceNotifier::notificationDisplayName(shot(0, QStringLiteral("terminal_session.jpg"))),
        std::optional<QString>(QStringLiteral("Terminal session")));
    EXPECT_EQ(CrossDeviceNotifier::noticeBody(1, std::nullopt), QStringLiteral("Screenshot downloaded"));

    notifier->noteArrivals({ privateOne });
    settle(1);
    ASSERT_EQ(desktop.posted.size(), 1);
    EXPECT_EQ(desktop.posted[0].body, QStringLiteral("Screenshot downloaded"));

    settings->setValue(QLatin1String(NotificationSettings::crossDeviceKey), false);
    notifier->noteArrivals({ shot(0) });
    clock.advance(10s);
    EXPECT_EQ(desktop.posted.size(), 1);
}

// Not authorized: no notice, and the arrivals stay counted, so the next notice once notices are
// authorized announces them all.
TEST_F(CrossDeviceNotifierTest, WithoutAuthorizationTheCountWaitsForTheNextNotice)
{
    int skipped = 0;
    QObject::connect(notifier.get(), &CrossDeviceNotifier::noticeSkipped, [&](int64_t) { ++skipped; });
    authorization.authorized = false;
    notifier->noteArrivals({ shot(2), shot(3) });
    clock.advance(CrossDeviceNotifier::settle);
    ASSERT_TRUE(test::processEventsUntil([&] { return skipped == 1; }));
    EXPECT_TRUE(desktop.posted.isEmpty());
    EXPECT_EQ(notifier->cumulativeCount(), 2);

    authorization.authorized = true;
    notifier->noteArrivals({ shot(1) });
    settle(1);
    ASSERT_EQ(desktop.posted.size(), 1);
    EXPECT_EQ(desktop.posted[0].body, QStringLiteral("3 screenshots downloaded"));
}

// The freedesktop notification service over a private session bus: a notice reaches the
// service, and answers count only from the service's owner and only for our notices.

#include "Platform/Notifications/FreedesktopNotifications.h"
#include "tests/support/RecordingNotificationServer.h"
#include "tests/support/TaskWait.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

using namespace tessaly;
using tessaly::test::processEventsUntil;

namespace {

// Signals sent by the tests must carry this path and interface, or the class under test would not
// match them to the notification service.
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Gives each test its own message bus, so notices never reach the real desktop and no other
// program can answer them.
class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp() also keeps the test body from running, so the bodies can rely on a
        // started bus.
        if (!test::PrivateSessionBus::available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(bus.start());
    }
    // Each name opens a separate connection, which the bus treats as a different sender. That is
    // how one process can play the service, the app and a stranger.
    QDBusConnection connect(const QString &name) { return bus.connect(name); }
    // Sends a service signal from any connection. The bus itself adds the sender's unique name, so
    // the stranger cannot pass for the service.
    static void signal(QDBusConnection &from, const QString &member, const QList<QVariant> &arguments)
    {
        QDBusMessage message = QDBusMessage::createSignal(kPath, kInterface, member);
        message.setArguments(arguments);
        // This returns without waiting for delivery; the tests must process events until the
        // effect shows.
        from.send(message);
    }

    test::PrivateSessionBus bus;
};

QStringList titles(const test::RecordingNotificationServer &server)
{
    QStringList out;
    for (const auto &notice : server.notices)
        out << notice.title;
    return out;
}

} // namespace

TEST_F(PrivateBus, AnswersCountOnlyFromTheServiceAndOnlyForOurNotices)
{
    QDBusConnection service = connect(QStringLiteral("service"));
    QDBusConnection stranger = connect(QStringLiteral("stranger"));
    ASSERT_TRUE(service.isConnected() && stranger.isConnected());
    test::RecordingNotificationServer server(service);
    ASSERT_TRUE(server.start());

    FreedesktopNotifications notifications(QStringLiteral("Tessaly"), connect(QStringLiteral("app")));
    QList<QPair<uint32_t, QString>> answers;
    QList<uint32_t> closed;
    QObject::connect(&notifications, &DesktopNotifications::actionInvoked,
        [&](uint32_t id, const QString &key) { answers.append({ id, key }); });
    QObject::connect(&notifications, &DesktopNotifications::closed, [&](uint32_t id, uint32_t) { closed << id; });
    notifications.start();
    // Answers are judged by their sender, so the owner has to be known before the first one is
    // sent.
    ASSERT_TRUE(processEventsUntil([&] { return notifications.serviceOwner() == service.baseService(); }));

    DesktopNotifications::Notice notice;
    notice.title = QStringLiteral("Upload failed");
    notice.actions = { { QStringLiteral("RETRY_SYNC"), QStringLiteral("Retry") } };
    std::optional<uint32_t> id;
    // Kept apart from id because a post may also be answered without an id; waiting on id alone
    // could not tell that from no answer yet.
    bool answered = false;
    notifications.post(notice, [&](std::optional<uint32_t> given) {
        id = given;
        answered = true;
    });
    ASSERT_TRUE(processEventsUntil([&] { return answered; }));
    ASSERT_EQ(id, 7u);
    EXPECT_EQ(titles(server), QStringList { QStringLiteral("Upload failed") });
    // Actions travel as a flat list of key and label pairs. The default action comes first with an
    // empty label, although the notice names just RETRY_SYNC.
    EXPECT_EQ(server.notices.value(0).actions,
        QStringList(
            { QStringLiteral("default"), QString(), QStringLiteral("RETRY_SYNC"), QStringLiteral("Retry") }));

    // A stranger's answer and one for a notice that is not ours are dropped; the service's is
    // taken. Signals of one sender arrive in order, so the last one shows the earlier are done.
    signal(stranger, QStringLiteral("ActionInvoked"), { uint(7), QStringLiteral("RETRY_SYNC") });
    // The id 99 was not given to any notice here, so the right sender alone must not be enough.
    signal(service, QStringLiteral("ActionInvoked"), { uint(99), QStringLiteral("RETRY_SYNC") });
    signal(service, QStringLiteral("ActionInvoked"), { uint(7), QStringLiteral("RETRY_SYNC") });
    ASSERT_TRUE(processEventsUntil([&] { return !answers.isEmpty(); }));
    signal(stranger, QStringLiteral("NotificationClosed"), { uint(7), uint(2) });
    signal(service, QStringLiteral("NotificationClosed"), { uint(7), uint(2) });
    ASSERT_TRUE(processEventsUntil([&] { return !closed.isEmpty(); }));
    // Three ActionInvoked signals were sent up to here, and the one with both the right sender and
    // a known id was recorded.
    EXPECT_EQ(answers, (QList<QPair<uint32_t, QString>> { { 7u, QStringLiteral("RETRY_SYNC") } }));
    EXPECT_EQ(closed, QList<uint32_t> { 7u });

    // Closed: later answers for it are dropped too.
    signal(service, QStringLiteral("ActionInvoked"), { uint(7), QStringLiteral("RETRY_SYNC") });
    notifications.post(notice, [&](std::optional<uint32_t> given) { id = given; });
    // The recording server hands out 7 and then 8, so the value 8 shows that the second notice was
    // accepted.
    ASSERT_TRUE(processEventsUntil([&] { return id == 8u; }));
    signal(service, QStringLiteral("ActionInvoked"), { uint(8), QStringLiteral("default") });
    // The late answer for 7 was sent before this one by the same sender, so it has been handled by
    // now. Had it counted, the list would end with 7 or already hold three entries, and one of the
    // two checks would fail.
    ASSERT_TRUE(processEventsUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers.last(), (QPair<uint32_t, QString> { 8u, QStringLiteral("default") }));
}

// A service that quits takes its notices along: each of ours is reported closed, so what is kept
// for it goes too, and nothing is accepted for it afterwards.
TEST_F(PrivateBus, NoticesCloseWhenTheServiceQuits)
{
    // Held by pointer so that the test can end the service while the notifications object lives
    // on.
    auto server = std::make_unique<test::RecordingNotificationServer>(connect(QStringLiteral("service")));
    ASSERT_TRUE(server->start());
    FreedesktopNotifications notifications(QStringLiteral("Tessaly"), connect(QStringLiteral("app")));
    QList<QPair<uint32_t, uint32_t>> closed;
    QObject::connect(&notifications, &DesktopNotifications::closed, [&](uint32_t id, uint32_t reason) {
        closed.append({ id, reason });
    });
    notifications.start();
    std::optional<uint32_t> id;
    // Posted right after start() without waiting for serviceOwner(), unlike in the test above; the
    // wait below covers the whole exchange.
    notifications.post({ QStringLiteral("Sync failed"), {}, {}, true, {} },
        [&](std::optional<uint32_t> given) { id = given; });
    ASSERT_TRUE(processEventsUntil([&] { return id.has_value(); }));

    // The test sends no NotificationClosed itself: the loss of the service has to be enough to
    // close the notice.
    server.reset();
    ASSERT_TRUE(processEventsUntil([&] { return !closed.isEmpty(); }));
    // The separate reason lets receivers tell a vanished service from a notice that was closed in
    // the usual way, and the single entry shows that it is reported once.
    EXPECT_EQ(
        closed, (QList<QPair<uint32_t, uint32_t>> { { *id, DesktopNotifications::closedWithService } }));
    // With the owner cleared, no sender is taken for the service until a new one appears.
    EXPECT_TRUE(notifications.serviceOwner().isEmpty());
}

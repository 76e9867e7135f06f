// The freedesktop notification service over a private session bus: a notice reaches the
// service, and answers count only from the service's owner and only for our notices.

#include "Platform/Notifications/FreedesktopNotifications.h"
#include "tests/support/TaskWait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace tessaly;
using tessaly::test::processEventsUntil;

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// A notification service that answers Notify with 7, 8, ... and records what it was told.
class FakeService : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() == QLatin1String("Notify")) {
            const QList<QVariant> args = message.arguments();
            titles << args.value(3).toString();
            actions << args.value(5).toStringList();
            connection.send(message.createReply(QVariant::fromValue(uint(nextId++))));
            return true;
        }
        if (message.member() == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QVariant::fromValue(QStringList { QStringLiteral("actions") })));
            return true;
        }
        connection.send(message.createReply());
        return true;
    }
    uint nextId = 7;
    QStringList titles;
    QList<QStringList> actions;
};

class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        daemon.start(QStringLiteral("dbus-daemon"), { QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                          QStringLiteral("--print-address=1") });
        ASSERT_TRUE(daemon.waitForStarted());
        QByteArray line;
        ASSERT_TRUE(processEventsUntil([&] {
            daemon.waitForReadyRead(50);
            line += daemon.readAllStandardOutput();
            return line.contains('\n');
        }));
        address = QString::fromUtf8(line.trimmed());
    }
    void TearDown() override
    {
        for (const QString &name : { QStringLiteral("app"), QStringLiteral("service"), QStringLiteral("stranger") })
            QDBusConnection::disconnectFromBus(name);
        daemon.kill();
        daemon.waitForFinished();
    }
    QDBusConnection connect(const QString &name) { return QDBusConnection::connectToBus(address, name); }
    static void signal(QDBusConnection &from, const QString &member, const QList<QVariant> &arguments)
    {
        QDBusMessage message = QDBusMessage::createSignal(kPath, kInterface, member);
        message.setArguments(arguments);
        from.send(message);
    }

    QProcess daemon;
    QString address;
};

} // namespace

TEST_F(PrivateBus, AnswersCountOnlyFromTheServiceAndOnlyForOurNotices)
{
    QDBusConnection service = connect(QStringLiteral("service"));
    QDBusConnection stranger = connect(QStringLiteral("stranger"));
    ASSERT_TRUE(service.isConnected() && stranger.isConnected());
    FakeService server;
    ASSERT_TRUE(service.registerVirtualObject(kPath, &server));
    ASSERT_TRUE(service.registerService(QString::fromLatin1(FreedesktopNotifications::service)));

    FreedesktopNotifications notifications(QStringLiteral("Tessaly"), connect(QStringLiteral("app")));
    QList<QPair<uint32_t, QString>> answers;
    QList<uint32_t> closed;
    QObject::connect(&notifications, &DesktopNotifications::actionInvoked,
        [&](uint32_t id, const QString &key) { answers.append({ id, key }); });
    QObject::connect(&notifications, &DesktopNotifications::closed, [&](uint32_t id, uint32_t) { closed << id; });
    notifications.start();
    ASSERT_TRUE(processEventsUntil([&] { return notifications.serviceOwner() == service.baseService(); }));

    DesktopNotifications::Notice notice;
    notice.title = QStringLiteral("Upload failed");
    notice.actions = { { QStringLiteral("RETRY_SYNC"), QStringLiteral("Retry") } };
    std::optional<uint32_t> id;
    bool answered = false;
    notifications.post(notice, [&](std::optional<uint32_t> given) {
        id = given;
        answered = true;
    });
    ASSERT_TRUE(processEventsUntil([&] { return answered; }));
    ASSERT_EQ(id, 7u);
    EXPECT_EQ(server.titles, QStringList { QStringLiteral("Upload failed") });
    EXPECT_EQ(server.actions.value(0),
        QStringList({ QStringLiteral("default"), QString(), QStringLiteral("RETRY_SYNC"), QStringLiteral("Retry") }));

    // A stranger's answer and one for a notice that is not ours are dropped; the service's is
    // taken. Signals of one sender arrive in order, so the last one shows the earlier are done.
    signal(stranger, QStringLiteral("ActionInvoked"), { uint(7), QStringLiteral("RETRY_SYNC") });
    signal(service, QStringLiteral("ActionInvoked"), { uint(99), QStringLiteral("RETRY_SYNC") });
    signal(service, QStringLiteral("ActionInvoked"), { uint(7), QStringLiteral("RETRY_SYNC") });
    ASSERT_TRUE(processEventsUntil([&] { return !answers.isEmpty(); }));
    signal(stranger, QStringLiteral("NotificationClosed"), { uint(7), uint(2) });
    signal(service, QStringLiteral("NotificationClosed"), { uint(7), uint(2) });
    ASSERT_TRUE(processEventsUntil([&] { return !closed.isEmpty(); }));
    EXPECT_EQ(answers, (QList<QPair<uint32_t, QString>> { { 7u, QStringLiteral("RETRY_SYNC") } }));
    EXPECT_EQ(closed, QList<uint32_t> { 7u });

    // Closed: later answers for it are dropped too.
    signal(service, QStringLiteral("ActionInvoked"), { uint(7), QStringLiteral("RETRY_SYNC") });
    notifications.post(notice, [&](std::optional<uint32_t> given) { id = given; });
    ASSERT_TRUE(processEventsUntil([&] { return id == 8u; }));
    signal(service, QStringLiteral("ActionInvoked"), { uint(8), QStringLiteral("default") });
    ASSERT_TRUE(processEventsUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers.last(), (QPair<uint32_t, QString> { 8u, QStringLiteral("default") }));
}

#include "Platform/SingleInstance/DBusSingleInstanceChannel.h"

#include "Core/Logging.h"
#include "Platform/DBus/DBusReply.h"
#include "Platform/SingleInstance/DBusCallerCheck.h"

#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <deque>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcInstance, "launch")

namespace {
constexpr int forwardTimeoutMs = 5000;
// Calls held at once, waiting for their turn or for their sender's user; one more is refused
// at once, so that a flood of calls neither grows memory nor waits for minutes in line.
constexpr qsizetype maxHeldCalls = 512;
// The main thread's time for one turn through the held calls: a flood is served in slices,
// with the event loop running in between.
constexpr std::chrono::milliseconds turnBudget { 5 };
// Senders whose user is known. A unique bus name is never given out twice on one bus, so the
// answer holds for as long as the name; the list starts over once it is this long.
constexpr qsizetype maxKnownSenders = 256;
} // namespace

// Serves Forward(as) on the object path; every call is answered after its sender's uid is known.
class DBusSingleInstanceChannel::Endpoint : public QDBusVirtualObject {
public:
    explicit Endpoint(DBusSingleInstanceChannel *channel)
        : m_channel(channel)
    {
    }

    QString introspect(const QString &) const override
    {
        return QStringLiteral("<interface name=\"%1\"><method name=\"Forward\">"
                              "<arg name=\"arguments\" type=\"as\" direction=\"in\"/>"
                              "<arg name=\"accepted\" type=\"b\" direction=\"out\"/>"
                              "</method></interface>")
            .arg(QLatin1String(interfaceName));
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage
            || message.interface() != QLatin1String(interfaceName)
            || message.member() != QLatin1String("Forward"))
            return false;
        message.setDelayedReply(true);
        if (m_held >= maxHeldCalls) {
            if (!std::exchange(m_refusingBusy, true))
                qCWarning(lcInstance) << "singleInstance: too many forwards waiting, refusing more for now";
            connection.send(message.createErrorReply(QDBusError::LimitsExceeded, QStringLiteral("busy")));
            return true;
        }
        ++m_held;
        m_queue.push_back({ message, connection });
        scheduleTurn();
        return true;
    }

private:
    struct Call {
        QDBusMessage message;
        QDBusConnection connection;
    };

    void scheduleTurn()
    {
        if (std::exchange(m_turnScheduled, true))
            return;
        QTimer::singleShot(0, this, [this] {
            m_turnScheduled = false;
            takeTurn();
        });
    }

    void takeTurn()
    {
        QElapsedTimer turn;
        turn.start();
        while (!m_queue.empty() && turn.elapsed() < turnBudget.count()) {
            Call call = std::move(m_queue.front());
            m_queue.pop_front();
            const QString sender = call.message.service();
            const auto known = m_senders.constFind(sender);
            if (known == m_senders.cend()) {
                QList<Call> &waiting = m_waiting[sender];
                waiting.append(std::move(call));
                if (waiting.size() == 1) [[maybe_unused]]
                    auto asking = askUser(sender, waiting.constFirst().connection);
                continue;
            }
            --m_held;
            answer(call, *known);
        }
        if (m_held < maxHeldCalls)
            m_refusingBusy = false;
        if (!m_queue.empty())
            scheduleTurn();
    }

    QCoro::Task<> askUser(QString sender, QDBusConnection connection)
    {
        QPointer<Endpoint> self = this;
        const bool sameUser = co_await DBusCallerCheck::isOwnUser(connection, sender);
        if (!self)
            co_return;
        if (m_senders.size() >= maxKnownSenders)
            m_senders.clear();
        m_senders.insert(sender, sameUser);
        // Their turn comes again, ahead of calls that came after them.
        const QList<Call> waiting = m_waiting.take(sender);
        for (auto call = waiting.crbegin(); call != waiting.crend(); ++call)
            m_queue.push_front(*call);
        scheduleTurn();
    }

    void answer(const Call &call, bool sameUser)
    {
        const QDBusMessage &message = call.message;
        QDBusConnection connection = call.connection;
        if (!sameUser) {
            qCWarning(lcInstance) << "singleInstance: refused a forward from another user's connection";
            connection.send(
                message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("not this user")));
            return;
        }
        const QVariantList arguments = message.arguments();
        if (arguments.size() != 1 || arguments.constFirst().userType() != QMetaType::QStringList) {
            qCWarning(lcInstance) << "singleInstance: refused a forward with malformed arguments";
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("expected as")));
            return;
        }
        const QStringList list = arguments.constFirst().toStringList();
        if (list.size() > maxArguments) {
            qCWarning(lcInstance) << "singleInstance: refused a forward of" << list.size() << "arguments";
            connection.send(
                message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("too many arguments")));
            return;
        }
        connection.send(message.createReply(true));
        if (m_channel)
            Q_EMIT m_channel->argumentsReceived(list);
    }

    QPointer<DBusSingleInstanceChannel> m_channel;
    std::deque<Call> m_queue;
    // Calls whose sender's user is being asked, by sender.
    QHash<QString, QList<Call>> m_waiting;
    QHash<QString, bool> m_senders;
    qsizetype m_held = 0;
    bool m_turnScheduled = false;
    bool m_refusingBusy = false;
};

DBusSingleInstanceChannel::DBusSingleInstanceChannel(QDBusConnection connection, QObject *parent)
    : SingleInstanceChannel(parent)
    , m_connection(std::move(connection))
    , m_endpoint(std::make_unique<Endpoint>(this))
{
}

DBusSingleInstanceChannel::~DBusSingleInstanceChannel()
{
    if (m_connection.isConnected())
        m_connection.unregisterObject(QLatin1String(objectPath));
}

QCoro::Task<SingleInstanceChannel::Claim> DBusSingleInstanceChannel::claim()
{
    if (!m_connection.isConnected()) {
        qCWarning(lcInstance) << "singleInstance: no session bus, running without the single-copy check";
        co_return Claim::unavailable;
    }
    // Serve the object before the name is ours, so the first forward finds it.
    if (!m_connection.registerVirtualObject(QLatin1String(objectPath), m_endpoint.get())) {
        qCWarning(lcInstance) << "singleInstance: cannot register the channel object";
        co_return Claim::unavailable;
    }
    constexpr uint doNotQueue = 0x4;
    const QDBusMessage request = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                     QStringLiteral("/org/freedesktop/DBus"),
                                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"))
        << QString::fromLatin1(serviceName) << doNotQueue;
    const QDBusMessage reply = co_await dbusReply(m_connection.asyncCall(request));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCWarning(lcInstance) << "singleInstance: name request failed:" << reply.errorMessage();
        m_connection.unregisterObject(QLatin1String(objectPath));
        co_return Claim::unavailable;
    }
    // 1 primary owner, 3 exists (not queued), 4 already owner.
    const uint result = reply.arguments().constFirst().toUInt();
    if (result == 1 || result == 4)
        co_return Claim::primary;
    m_connection.unregisterObject(QLatin1String(objectPath));
    co_return Claim::secondary;
}

QCoro::Task<bool> DBusSingleInstanceChannel::forward(QStringList arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName),
        QLatin1String(objectPath), QLatin1String(interfaceName), QStringLiteral("Forward"));
    call << arguments;
    const QDBusMessage reply = co_await dbusReply(m_connection.asyncCall(call, forwardTimeoutMs));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCWarning(lcInstance) << "singleInstance: the running copy did not take the arguments:"
                              << reply.errorMessage();
        co_return false;
    }
    co_return reply.arguments().constFirst().toBool();
}

} // namespace tessaly

#include "Platform/SingleInstance/DBusSingleInstanceChannel.h"

#include "Core/Logging.h"
#include "Platform/DBus/DBusReply.h"
#include "Platform/SingleInstance/DBusCallerCheck.h"

#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusVirtualObject>
#include <QPointer>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcInstance, "launch")

namespace {
constexpr int forwardTimeoutMs = 5000;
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
        serve(message, connection);
        return true;
    }

private:
    QCoro::Task<> serve(QDBusMessage message, QDBusConnection connection)
    {
        QPointer<DBusSingleInstanceChannel> channel = m_channel;
        const bool sameUser = co_await DBusCallerCheck::isOwnUser(connection, message.service());
        if (!sameUser) {
            qCWarning(lcInstance) << "singleInstance: refused a forward from another user's connection";
            connection.send(
                message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("not this user")));
            co_return;
        }
        const QVariantList arguments = message.arguments();
        if (arguments.size() != 1 || arguments.constFirst().userType() != QMetaType::QStringList) {
            qCWarning(lcInstance) << "singleInstance: refused a forward with malformed arguments";
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("expected as")));
            co_return;
        }
        const QStringList list = arguments.constFirst().toStringList();
        if (list.size() > maxArguments) {
            qCWarning(lcInstance) << "singleInstance: refused a forward of" << list.size() << "arguments";
            connection.send(
                message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("too many arguments")));
            co_return;
        }
        connection.send(message.createReply(true));
        if (channel)
            Q_EMIT channel->argumentsReceived(list);
    }

    DBusSingleInstanceChannel *m_channel;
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

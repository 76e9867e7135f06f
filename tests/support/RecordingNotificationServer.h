#pragma once

// A private session bus (its own dbus-daemon) and a notification service on it that records what
// it is told, for tests of the desktop notifications end to end.

#include "tests/support/TaskWait.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace tessaly::test {

// `dbus-daemon --session` on a private address, stopped when this goes.
class PrivateSessionBus {
public:
    static bool available()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty();
    }

    // Starts the daemon; false when it did not print its address.
    bool start()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
        if (!m_daemon.waitForStarted())
            return false;
        QByteArray line;
        const bool printed = processEventsUntil([&] {
            m_daemon.waitForReadyRead(50);
            line += m_daemon.readAllStandardOutput();
            return line.contains('\n');
        });
        m_address = QString::fromUtf8(line.trimmed());
        return printed;
    }
    ~PrivateSessionBus()
    {
        for (const QString &name : std::as_const(m_names))
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    // A connection of its own, under a name unique to this bus.
    QDBusConnection connect(const QString &name)
    {
        const QString unique = name + QLatin1Char('@') + m_address;
        m_names << unique;
        return QDBusConnection::connectToBus(m_address, unique);
    }
    // The address the daemon listens on, for a program to use as its session bus.
    QString address() const { return m_address; }
    void disconnect(const QString &name)
    {
        QDBusConnection::disconnectFromBus(name + QLatin1Char('@') + m_address);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

// A notification service: owns org.freedesktop.Notifications on its connection, answers Notify
// with 7, 8, ..., GetCapabilities, GetServerInformation (unless told to fail it) and
// CloseNotification, records every Notify with its hints, and sends ActionInvoked and
// NotificationClosed when the test asks.
class RecordingNotificationServer : public QDBusVirtualObject {
public:
    static constexpr const char *service = "org.freedesktop.Notifications";
    static constexpr const char *path = "/org/freedesktop/Notifications";

    struct Notify {
        uint id = 0;
        QString title;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    explicit RecordingNotificationServer(QDBusConnection connection)
        : m_connection(std::move(connection))
    {
    }
    ~RecordingNotificationServer() override { quit(); }

    // Registers the object and takes the service's name; false when either was refused.
    bool start()
    {
        return m_connection.registerVirtualObject(QString::fromLatin1(path), this)
            && m_connection.registerService(QString::fromLatin1(service));
    }
    // Gives the name up and stops answering, as a service that quits.
    void quit()
    {
        if (!m_connection.isConnected())
            return;
        m_connection.unregisterService(QString::fromLatin1(service));
        m_connection.unregisterObject(QString::fromLatin1(path));
    }

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QList<QVariant> args = message.arguments();
        if (message.member() == QLatin1String("Notify")) {
            Notify notify;
            notify.id = nextId++;
            notify.title = args.value(3).toString();
            notify.body = args.value(4).toString();
            notify.actions = args.value(5).toStringList();
            notify.hints = qdbus_cast<QVariantMap>(args.value(6));
            notices << notify;
            connection.send(message.createReply(QVariant::fromValue(notify.id)));
        } else if (message.member() == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(
                QVariant::fromValue(QStringList { QStringLiteral("actions"), QStringLiteral("body") })));
        } else if (message.member() == QLatin1String("GetServerInformation")) {
            ++informationAsked;
            if (refuseInformation) {
                connection.send(
                    message.createErrorReply(QDBusError::NotSupported, QStringLiteral("not today")));
                return true;
            }
            QDBusMessage reply = message.createReply();
            reply << QStringLiteral("recording") << QStringLiteral("tessaly tests") << QStringLiteral("1.0")
                  << QStringLiteral("1.2");
            connection.send(reply);
        } else if (message.member() == QLatin1String("CloseNotification")) {
            closeRequests << args.value(0).toUInt();
            connection.send(message.createReply());
        } else {
            connection.send(message.createReply());
        }
        return true;
    }

    void invoke(uint id, const QString &action) { signal(QStringLiteral("ActionInvoked"), { id, action }); }
    void close(uint id, uint reason) { signal(QStringLiteral("NotificationClosed"), { id, reason }); }

    QString uniqueName() const { return m_connection.baseService(); }

    uint nextId = 7;
    bool refuseInformation = false;
    int informationAsked = 0;
    QList<Notify> notices;
    QList<uint> closeRequests;

private:
    void signal(const QString &member, const QList<QVariant> &arguments)
    {
        QDBusMessage message
            = QDBusMessage::createSignal(QString::fromLatin1(path), QString::fromLatin1(service), member);
        message.setArguments(arguments);
        m_connection.send(message);
    }

    QDBusConnection m_connection;
};

} // namespace tessaly::test

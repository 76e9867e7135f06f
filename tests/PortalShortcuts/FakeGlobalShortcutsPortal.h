/*
 * Answers GlobalShortcuts and Screenshot calls in a single handler, handleMessage(), and records
 * what it was asked so that tests can wait on it. A request is first noted in the public lists or
 * counter, then answer() sends the handle and the Response, with the code taken from the matching
 * public field at that moment. Tests steer it by setting those fields before the client calls, and
 * play the user's key press with activate(). start() has to succeed before a client can reach it;
 * quit() takes it off the bus again and is also run by the destructor.
 */
#pragma once

#include "Platform/HotKeys/PortalGlobalShortcuts.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>

namespace tessaly::test {

// A stand-in for xdg-desktop-portal on a connection of its own: it owns
// org.freedesktop.portal.Desktop and serves, at /org/freedesktop/portal/desktop and below, the
// GlobalShortcuts interface (its version property, CreateSession, BindShortcuts, the sessions'
// Close) and a Screenshot that answers as told. Each request is answered with its handle, then
// its Response from that handle, as the real portal does. With `offersShortcuts` off it is a
// portal of an older desktop: no GlobalShortcuts at all.
class FakeGlobalShortcutsPortal : public QDBusVirtualObject {
public:
    static constexpr const char *service = "org.freedesktop.portal.Desktop";
    static constexpr const char *path = "/org/freedesktop/portal/desktop";
    static constexpr const char *shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";

    // One BindShortcuts call as it arrived, kept whatever the answer was.
    struct Bind {
        QString session;
        PortalShortcutEntries shortcuts;
        QVariantMap options;
        // id -> preferred_trigger
        QMap<QString, QString> triggers() const
        {
            // An entry without a trigger maps to an empty string, and of two entries with the same
            // id the later one stays.
            QMap<QString, QString> map;
            for (const PortalShortcutEntry &entry : shortcuts)
                map.insert(entry.id, entry.properties.value(QStringLiteral("preferred_trigger")).toString());
            return map;
        }
    };

    explicit FakeGlobalShortcutsPortal(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
        PortalGlobalShortcuts::registerTypes();
    }
    // The connection must not keep a pointer to an object that is gone, so the registration ends
    // here at the latest.
    ~FakeGlobalShortcutsPortal() override { quit(); }

    bool start()
    {
        // SubPath also brings in calls to the paths below, which is where the sessions' Close
        // arrives. The object is registered before the name, so whoever sees the name taken finds
        // the object in place; if the object fails, the name is not requested.
        return m_bus.registerVirtualObject(QString::fromLatin1(path), this, QDBusConnection::SubPath)
            && m_bus.registerService(QString::fromLatin1(service));
    }
    void quit()
    {
        // Once the connection is closed there is nothing left to withdraw.
        if (!m_bus.isConnected())
            return;
        m_bus.unregisterService(QString::fromLatin1(service));
        m_bus.unregisterObject(QString::fromLatin1(path), QDBusConnection::UnregisterTree);
    }

    // Sends Activated (or Deactivated) for `id` in `session` from the portal's object.
    void activate(
        const QString &session, const QString &id, const QString &member = QStringLiteral("Activated"))
    {
        send(m_bus, session, id, member);
    }
    // The same signal from any connection (a stranger's, say).
    static void send(QDBusConnection bus, const QString &session, const QString &id,
        const QString &member = QStringLiteral("Activated"))
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            QString::fromLatin1(path), QString::fromLatin1(shortcutsInterface), member);
        // The types make up the signature osta{sv}: the session has to travel as an object path
        // rather than a string, and the number as an unsigned 64-bit value.
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1) << QVariantMap();
        bus.send(signal);
    }

    // Introspection describes nothing; what is served is decided by the comparisons in
    // handleMessage().
    QString introspect(const QString &) const override { return {}; }
    // Returning true tells QtDBus that the message has been dealt with, error replies included; on
    // false QtDBus produces the error itself. Arguments are read with value(), so a missing one
    // becomes an empty QVariant instead of an out-of-range access.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString at = message.path();
        const QList<QVariant> args = message.arguments();
        if (at != QLatin1String(path)) {
            if (message.interface() == QLatin1String("org.freedesktop.portal.Session")
                && message.member() == QLatin1String("Close")) {
                closedSessions << at;
                connection.send(message.createReply());
                return true;
            }
            return false;
        }
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")
            && message.member() == QLatin1String("Get")) {
            if (offersShortcuts && args.value(0).toString() == QLatin1String(shortcutsInterface)
                && args.value(1).toString() == QLatin1String("version")) {
                // Properties.Get returns a variant, so the number is wrapped in a QDBusVariant; a
                // bare uint would give the reply another signature.
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(version))));
            } else {
                connection.send(
                    message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                        QStringLiteral("No such interface")));
            }
            return true;
        }
        if (offersShortcuts && message.interface() == QLatin1String(shortcutsInterface)) {
            if (message.member() == QLatin1String("CreateSession")) {
                // The options carry two tokens: session_handle_token names the session, and
                // handle_token, read in answer(), names the request. The session is added to
                // `sessions` even when createResponse makes the request fail.
                const QVariantMap options = qdbus_cast<QVariantMap>(args.value(0));
                const QString session = objectPath(QStringLiteral("session"), message.service(),
                    options.value(QStringLiteral("session_handle_token")).toString());
                sessions << session;
                answer(message, connection, options, createResponse,
                    { { QStringLiteral("session_handle"), session } });
                return true;
            }
            if (message.member() == QLatin1String("BindShortcuts")) {
                // Argument 2, the parent window, is not read. The bind is recorded before it is
                // answered, so a test that sees it in `binds` cannot yet assume that the client
                // has handled the Response.
                Bind bind;
                bind.session = qvariant_cast<QDBusObjectPath>(args.value(0)).path();
                bind.shortcuts = qdbus_cast<PortalShortcutEntries>(args.value(1));
                bind.options = qdbus_cast<QVariantMap>(args.value(3));
                binds << bind;
                answer(message, connection, bind.options, bindResponse, {});
                return true;
            }
        }
        if (message.interface() == QLatin1String("org.freedesktop.portal.Screenshot")
            && message.member() == QLatin1String("Screenshot")) {
            // Served whether or not offersShortcuts is set. The results are empty, so even a
            // response of 0 would carry no uri.
            ++screenshots;
            answer(message, connection, qdbus_cast<QVariantMap>(args.value(1)), screenshotResponse, {});
            return true;
        }
        // Calls to GlobalShortcuts end up here too while offersShortcuts is off.
        connection.send(message.createErrorReply(
            QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("Not served here")));
        return true;
    }

    QString lastSession() const { return sessions.isEmpty() ? QString() : sessions.last(); }

    // Read on each call, so it can be switched while the portal is running.
    bool offersShortcuts = true;
    uint version = 1;
    // What the next requests answer: 0 success, 1 cancelled, 2 ended otherwise.
    uint createResponse = 0;
    uint bindResponse = 0;
    uint screenshotResponse = 1;

    QStringList sessions;
    QStringList closedSessions;
    QList<Bind> binds;
    int screenshots = 0;

private:
    // Follows the portal's rule for handles, so a client can work out the path before it calls:
    // sender ":1.42" with token "t1" and kind "request" gives
    // /org/freedesktop/portal/desktop/request/1_42/t1.
    static QString objectPath(const QString &kind, QString sender, const QString &token)
    {
        sender.remove(0, 1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        return QStringLiteral("/org/freedesktop/portal/desktop/%1/%2/%3").arg(kind, sender, token);
    }
    // The request's handle as the reply, then its Response from that handle.
    static void answer(const QDBusMessage &message, const QDBusConnection &connection,
        const QVariantMap &options, uint response, const QVariantMap &results)
    {
        const QString handle = objectPath(QStringLiteral("request"), message.service(),
            options.value(QStringLiteral("handle_token")).toString());
        // Both messages leave on the same connection, so the handle arrives before the Response.
        // The Response follows at once, without waiting for the client, which therefore has to be
        // subscribed to the handle before it makes the call.
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
        QDBusMessage signal = QDBusMessage::createSignal(
            handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << response << results;
        connection.send(signal);
    }

    QDBusConnection m_bus;
};

} // namespace tessaly::test

#include "Platform/SingleInstance/DBusCallerCheck.h"

#include <QCoro/QCoroSignal>
#include <QDBusPendingCallWatcher>

#include <unistd.h>

namespace tessaly {

QCoro::Task<QDBusMessage> DBusCallerCheck::awaitCall(QDBusPendingCall call)
{
    auto *watcher = new QDBusPendingCallWatcher(call);
    // A finished call still emits finished() once, from the event loop.
    co_await qCoro(watcher, &QDBusPendingCallWatcher::finished);
    QDBusMessage reply = watcher->reply();
    watcher->deleteLater();
    co_return reply;
}

QCoro::Task<std::optional<uint>> DBusCallerCheck::busUid(QDBusConnection connection, QString sender)
{
    const QDBusMessage query
        = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
              QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
              QStringLiteral("GetConnectionUnixUser"))
        << sender;
    const QDBusMessage reply = co_await awaitCall(connection.asyncCall(query));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;
    bool ok = false;
    const uint uid = reply.arguments().constFirst().toUInt(&ok);
    co_return ok ? std::optional<uint>(uid) : std::nullopt;
}

QCoro::Task<bool> DBusCallerCheck::isOwnUser(QDBusConnection connection, QString sender, UidResolver resolver)
{
    const std::optional<uint> uid
        = resolver ? co_await resolver(connection, sender) : co_await busUid(connection, sender);
    co_return uid &&*uid == uint(::getuid());
}

} // namespace tessaly

#include "Platform/SingleInstance/DBusCallerCheck.h"

#include "Platform/DBus/DBusReply.h"

#include <unistd.h>

namespace tessaly {

QCoro::Task<std::optional<uint>> DBusCallerCheck::busUid(QDBusConnection connection, QString sender)
{
    const QDBusMessage query
        = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
              QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
              QStringLiteral("GetConnectionUnixUser"))
        << sender;
    const QDBusMessage reply = co_await dbusReply(connection.asyncCall(query));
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

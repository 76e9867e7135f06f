/*
 * Builds the object paths of portal requests and sessions locally from the connection's own bus
 * name and a token, without any call on the bus.
 */
#include "Platform/DBus/PortalRequest.h"

#include <QRandomGenerator>

namespace tessaly::PortalRequest {

namespace {
QString senderElement(const QDBusConnection &bus)
{
    QString sender = bus.baseService();
    // Neither ':' nor '.' may stand in an object path element: ":1.42" becomes "1_42".
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return sender;
}
} // namespace

QString requestPath(const QDBusConnection &bus, const QString &token)
{
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(senderElement(bus), token);
}

QString sessionPath(const QDBusConnection &bus, const QString &token)
{
    return QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2").arg(senderElement(bus), token);
}

QString token(const QString &prefix, int serial)
{
    // Prefix "shot" and serial 3 give "shot3_" and a random 32-bit decimal; the prefix itself must
    // hold only letters, digits and underscores.
    return QStringLiteral("%1%2_%3").arg(prefix).arg(serial).arg(QRandomGenerator::global()->generate());
}

bool meansNoPortal(const QString &errorName)
{
    // Other errors, a timeout among them, answer false.
    return errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")
        || errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface")
        || errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")
        || errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

} // namespace tessaly::PortalRequest

#pragma once

#include <QDBusConnection>
#include <QString>

namespace tessaly {

// What every call to the desktop portal (org.freedesktop.portal.Desktop) shares: the object
// paths the portal gives a request or a session made with our token, and the errors that mean
// no portal (or no portal with the interface) answers on the bus.
namespace PortalRequest {

inline constexpr const char *service = "org.freedesktop.portal.Desktop";
inline constexpr const char *objectPath = "/org/freedesktop/portal/desktop";

// /org/freedesktop/portal/desktop/request/SENDER/TOKEN, SENDER being the caller's unique name
// without its ':' and with '.' as '_'.
QString requestPath(const QDBusConnection &bus, const QString &token);
// The same below .../desktop/session/.
QString sessionPath(const QDBusConnection &bus, const QString &token);
// A fresh token, a valid object path element: `prefix`, a running number and a random part.
QString token(const QString &prefix, int serial);
// Whether a call's error means that nobody serves the portal, or the portal lacks the interface.
bool meansNoPortal(const QString &errorName);

} // namespace PortalRequest

} // namespace tessaly

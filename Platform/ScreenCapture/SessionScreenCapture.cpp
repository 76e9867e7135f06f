/*
 * Picks the capture layer from the environment and from what can be reached. make() gathers the
 * facts, choose() decides on them alone without touching the system, and make() then builds the
 * layer. It never returns null: where nothing works, the layer it returns throws the reason at
 * each request.
 */
#include "Platform/ScreenCapture/SessionScreenCapture.h"

#include "Core/Logging.h"
#include "Platform/ScreenCapture/PortalScreenCapture.h"
#include "Platform/ScreenCapture/UnavailableScreenCapture.h"
#include "Platform/ScreenCapture/X11ScreenCapture.h"

#include <QDBusConnection>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcPortalCapture)

SessionScreenCapture::Kind SessionScreenCapture::choose(bool waylandSession, bool x11Opens, bool sessionBusConnected)
{
    if (waylandSession)
        return sessionBusConnected ? Kind::portal : Kind::unavailable;
    return x11Opens ? Kind::x11 : Kind::unavailable;
}

bool SessionScreenCapture::isWaylandSession(const QProcessEnvironment &environment)
{
    // Either variable is enough, and the session type is compared without regard to case.
    return !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()
        || environment.value(QStringLiteral("XDG_SESSION_TYPE")).compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

std::unique_ptr<ScreenCapture> SessionScreenCapture::make()
{
    const bool wayland = isWaylandSession(QProcessEnvironment::systemEnvironment());
    const bool bus = QDBusConnection::sessionBus().isConnected();
    // A Wayland session's X server (Xwayland) is never opened for captures.
    auto x11 = wayland ? nullptr : std::make_unique<X11ScreenCapture>();
    // In a Wayland session x11 is null, so the test gives false without a call on it.
    switch (choose(wayland, x11 && x11->isAvailable(), bus)) {
    case Kind::x11:
        return x11;
    case Kind::portal:
        qCInfo(lcPortalCapture) << "session: Wayland; captures go through the desktop portal";
        return std::make_unique<PortalScreenCapture>();
    case Kind::unavailable:
        break;
    }
    // The message depends on the session, since only the Wayland one advises installing a portal.
    const QString message = wayland ? UnavailableScreenCapture::waylandMessage() : UnavailableScreenCapture::message();
    qCWarning(lcPortalCapture).noquote() << "session:" << message;
    return std::make_unique<UnavailableScreenCapture>(message);
}

} // namespace tessaly

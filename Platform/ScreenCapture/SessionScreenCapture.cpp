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
    if (waylandSession && sessionBusConnected)
        return Kind::portal;
    if (x11Opens)
        return Kind::x11;
    return Kind::unavailable;
}

bool SessionScreenCapture::isWaylandSession(const QProcessEnvironment &environment)
{
    return !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()
        || environment.value(QStringLiteral("XDG_SESSION_TYPE")).compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

std::unique_ptr<ScreenCapture> SessionScreenCapture::make()
{
    const bool wayland = isWaylandSession(QProcessEnvironment::systemEnvironment());
    const bool bus = QDBusConnection::sessionBus().isConnected();
    // Xwayland is opened only when the portal cannot be reached.
    auto x11 = wayland && bus ? nullptr : std::make_unique<X11ScreenCapture>();
    switch (choose(wayland, x11 && x11->isAvailable(), bus)) {
    case Kind::x11:
        return x11;
    case Kind::portal:
        qCInfo(lcPortalCapture) << "session: Wayland; captures go through the desktop portal";
        return std::make_unique<PortalScreenCapture>();
    case Kind::unavailable:
        break;
    }
    qCWarning(lcPortalCapture).noquote() << "session:" << UnavailableScreenCapture::message();
    return std::make_unique<UnavailableScreenCapture>();
}

} // namespace tessaly

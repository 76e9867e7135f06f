/*
 * Decides from Qt's platform name alone: "wayland" or "wayland-egl", in any letter case, gives
 * false.
 */
#include "Platform/Windowing/WindowPositions.h"

#include <QGuiApplication>

namespace tessaly {

bool WindowPositions::granted(const QString &platformName)
{
    return !platformName.startsWith(QLatin1String("wayland"), Qt::CaseInsensitive);
}

bool WindowPositions::granted()
{
    // Without an application object the answer is true.
    return !qGuiApp || granted(QGuiApplication::platformName());
}

} // namespace tessaly

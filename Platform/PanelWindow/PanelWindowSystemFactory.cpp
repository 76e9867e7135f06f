/*
 * Chooses the panel's windowing layer from the platform name: where window positions are not
 * granted the Wayland layer is made, otherwise the X11 one. The caller owns the result.
 */
#include "Platform/PanelWindow/PanelWindowSystemFactory.h"

#include "Platform/PanelWindow/WaylandPanelWindowSystem.h"
#include "Platform/PanelWindow/X11PanelWindowSystem.h"
#include "Platform/Windowing/WindowPositions.h"

#include <QGuiApplication>

namespace tessaly {

std::unique_ptr<PanelWindowSystem> makePanelWindowSystem(const QString &platformName)
{
    if (!WindowPositions::granted(platformName))
        return std::make_unique<WaylandPanelWindowSystem>();
    return std::make_unique<X11PanelWindowSystem>();
}

std::unique_ptr<PanelWindowSystem> makePanelWindowSystem()
{
    // Without an application object an empty name is passed on.
    return makePanelWindowSystem(qGuiApp ? QGuiApplication::platformName() : QString());
}

} // namespace tessaly

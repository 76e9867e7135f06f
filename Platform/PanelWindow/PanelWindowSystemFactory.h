#pragma once

#include <QString>

#include <memory>

namespace tessaly {

class PanelWindowSystem;

// The panel's desktop layer for Qt's platform plugin of that name: the Wayland one under a
// Wayland compositor, the X11 one otherwise (X11, Xwayland, and the offscreen plugin, where
// the X11 layer finds no server and does without hints).
std::unique_ptr<PanelWindowSystem> makePanelWindowSystem(const QString &platformName);
// For this run's platform plugin.
std::unique_ptr<PanelWindowSystem> makePanelWindowSystem();

} // namespace tessaly

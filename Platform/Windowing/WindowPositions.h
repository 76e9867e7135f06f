#pragma once

#include <QString>

namespace tessaly {

// Whether the desktop lets the program place its own windows. An X11 window manager honours the
// position a program asks for; a Wayland compositor places every window itself and tells the
// program nothing of where, so edge placement, slides and parking out of sight mean nothing there.
struct WindowPositions {
    // For Qt's platform plugin of that name ("xcb", "wayland", "wayland-egl", "offscreen").
    static bool granted(const QString &platformName);
    // For this run's platform plugin; granted while no application exists.
    static bool granted();
};

} // namespace tessaly

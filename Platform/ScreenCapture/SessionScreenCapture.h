#pragma once

#include "Platform/ScreenCapture/ScreenCapture.h"

#include <QProcessEnvironment>

#include <memory>

namespace tessaly {

// Chooses the capture layer for the session we run in, once at start.
class SessionScreenCapture {
public:
    enum class Kind { x11, portal, unavailable };

    // A Wayland session captures through the portal and never through X11, also without a
    // session bus to reach the portal (an X11 server there is Xwayland, whose root window shows
    // none of the Wayland windows); any other session with an X11 display through X11; else
    // nothing.
    static Kind choose(bool waylandSession, bool x11Opens, bool sessionBusConnected);
    // Whether the environment describes a Wayland session (WAYLAND_DISPLAY, or
    // XDG_SESSION_TYPE "wayland").
    static bool isWaylandSession(const QProcessEnvironment &environment);
    // The layer for this process's session.
    static std::unique_ptr<ScreenCapture> make();
};

} // namespace tessaly

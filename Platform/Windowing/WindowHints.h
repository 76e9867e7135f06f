#pragma once

class QWindow;

namespace tessaly {

// Hints to the window manager that Qt has no window flag for.
struct WindowHints {
    // Shows `window` on every virtual desktop (EWMH: _NET_WM_DESKTOP = 0xFFFFFFFF, "sticky").
    // Creates the native window when needed; call before the window is first shown. Does
    // nothing where the session is not X11.
    static void setOnAllDesktops(QWindow &window);
};

} // namespace tessaly

#pragma once

class QColor;
class QWindow;

namespace tessaly {

// Hints to the window manager that Qt has no window flag for.
struct WindowHints {
    // Shows `window` on every virtual desktop (EWMH: _NET_WM_DESKTOP = 0xFFFFFFFF, "sticky").
    // Creates the native window when needed; call before the window is first shown. Does
    // nothing where the session is not X11.
    static void setOnAllDesktops(QWindow &window);
    // Whether the X server can fill windows itself (an X11 session).
    static bool serverFillsBackgrounds();
    // Has the X server fill `window` with the opaque `color` (its background pixel) whenever it
    // is mapped or exposed, so that the toolkit never needs to paint it: a window filled this
    // way costs the program no pixel memory, no drawing and no transfer, whatever its size.
    // Creates the native window when needed. Returns false (and does nothing) where the session
    // is not X11.
    static bool setServerBackground(QWindow &window, const QColor &color);
};

} // namespace tessaly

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
    // Whether windows can be filled by the X server (an X11 session).
    static bool serverFillsBackgrounds();
    // Has the X server fill `window` with `color` (its background pixel) whenever it is shown or
    // exposed, so that the toolkit never paints it: a full-screen window then costs the program
    // no drawing and no transfer of its pixels. Creates the native window when needed. Returns
    // false (and does nothing) where the session is not X11.
    static bool setServerBackground(QWindow &window, const QColor &color);
};

} // namespace tessaly

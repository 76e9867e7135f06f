#pragma once

#include <xcb/xcb.h>

namespace tessaly::xcb {

// The X connection of the Qt application, or null outside an X11 session.
xcb_connection_t *qtConnection();

// The atom of `name`, interned on `connection`; XCB_ATOM_NONE when the server gives none.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name);

// The selection a compositing manager owns for `screen` (_NET_WM_CM_S<screen>); XCB_ATOM_NONE
// when the server gives no atom.
xcb_atom_t compositingManagerSelection(xcb_connection_t *connection, int screen);

// Whether some client owns `selection` now.
bool selectionOwned(xcb_connection_t *connection, xcb_atom_t selection);

// Whether a compositing manager runs on the Qt application's X screen (it owns the selection
// _NET_WM_CM_S<screen>). Without one, the transparent parts of a window show black. True outside
// an X11 session: every Wayland desktop composites.
bool compositingManagerRunning();

// Gives `window` its screen's default colormap when it uses the screen's own visual, and tells
// whether it now has it. Qt gives each window a colormap of its own, and the X server draws a
// window whose colormap is not the default as its whole rectangle, its shape ignored: without a
// compositing manager a shaped window then sits in a black box.
bool useDefaultColormap(xcb_connection_t *connection, xcb_window_t window);

} // namespace tessaly::xcb

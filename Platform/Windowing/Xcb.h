#pragma once

#include <xcb/xcb.h>

namespace tessaly::xcb {

// The X connection of the Qt application, or null outside an X11 session.
xcb_connection_t *qtConnection();

// The atom of `name`, interned on `connection`; XCB_ATOM_NONE when the server gives none.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name);

} // namespace tessaly::xcb

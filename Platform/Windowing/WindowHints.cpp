#include "Platform/Windowing/WindowHints.h"

#include "Platform/Windowing/Xcb.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

namespace tessaly {

using xcb::internAtom;

void WindowHints::setOnAllDesktops(QWindow &window)
{
    xcb_connection_t *connection = xcb::qtConnection();
    if (!connection)
        return;
    const auto id = xcb_window_t(window.winId());
    const xcb_atom_t desktop = internAtom(connection, "_NET_WM_DESKTOP");
    if (desktop == XCB_ATOM_NONE)
        return;
    const uint32_t allDesktops = 0xFFFFFFFF;
    // Read by the window manager when it maps the window.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    if (window.isVisible()) {
        // A mapped window asks the window manager instead.
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = desktop;
        event.data.data32[0] = allDesktops;
        event.data.data32[1] = 1; // from a normal application
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_send_event(connection, 0, root,
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char *>(&event));
    }
    xcb_flush(connection);
}

} // namespace tessaly

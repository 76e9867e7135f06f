#include "Platform/Windowing/WindowHints.h"

#include "Platform/Windowing/Xcb.h"

#include <QColor>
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

bool WindowHints::serverFillsBackgrounds()
{
    return xcb::qtConnection() != nullptr;
}

bool WindowHints::setServerBackground(QWindow &window, const QColor &color)
{
    xcb_connection_t *connection = xcb::qtConnection();
    if (!connection)
        return false;
    const auto id = xcb_window_t(window.winId());
    // A TrueColor pixel: the server keeps the bits of the window's depth (the alpha byte only
    // where the window has one, and there opaque).
    const uint32_t pixel = 0xFF000000u | (uint32_t(color.red()) << 16) | (uint32_t(color.green()) << 8)
        | uint32_t(color.blue());
    xcb_change_window_attributes(connection, id, XCB_CW_BACK_PIXEL, &pixel);
    // A window on screen takes the new colour at once; an unmapped one when it is next mapped.
    xcb_clear_area(connection, 0, id, 0, 0, 0, 0);
    xcb_flush(connection);
    return true;
}

} // namespace tessaly

/*
 * Small helpers that ask the X server questions and wait for the answers. Most take the connection
 * as an argument; compositingManagerRunning fetches Qt's own and chains the atom, selection and
 * owner lookups on it. Every reply is allocated by xcb and freed here with std::free, and a
 * missing reply counts as a plain negative answer instead of an error.
 */
#include "Platform/Windowing/Xcb.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>
#include <string>

namespace tessaly::xcb {

xcb_connection_t *qtConnection()
{
    // Null both before the application exists and when Qt runs on another platform plugin, so
    // callers need one check for both.
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    // The 0 asks the server to create the atom if it does not exist yet, so looking up a name
    // nobody has used still gives a valid atom.
    auto *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

xcb_atom_t compositingManagerSelection(xcb_connection_t *connection, int screen)
{
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    return internAtom(connection, name.c_str());
}

bool selectionOwned(xcb_connection_t *connection, xcb_atom_t selection)
{
    // An atom that could not be interned ends here, so callers may pass the result of internAtom
    // unchecked.
    if (!connection || selection == XCB_ATOM_NONE)
        return false;
    auto *reply
        = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

bool compositingManagerRunning()
{
    xcb_connection_t *connection = qtConnection();
    if (!connection)
        return true;
    // For "host.example:0" the search for a dot starts at the last colon, so the dot in the host
    // name is ignored and the screen stays 0.
    int screen = 0;
    // The screen is what follows the display number: ":0.1", "host.example:0.1".
    if (const char *display = std::getenv("DISPLAY"))
        if (const char *colon = std::strrchr(display, ':'))
            if (const char *dot = std::strchr(colon, '.'))
                screen = std::atoi(dot + 1);
    return selectionOwned(connection, compositingManagerSelection(connection, screen));
}

bool useDefaultColormap(xcb_connection_t *connection, xcb_window_t window)
{
    if (!connection || window == XCB_NONE)
        return false;
    auto *attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr);
    // The geometry reply names the window's root, which is how its screen is found below.
    auto *geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    bool done = false;
    if (attributes && geometry) {
        for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it)) {
            const xcb_screen_t *screen = it.data;
            if (screen->root != geometry->root)
                continue;
            // Another visual (the translucent windows' 32-bit one) cannot take the default colormap.
            if (attributes->visual != screen->root_visual)
                break;
            done = attributes->colormap == screen->default_colormap;
            if (!done) {
                const uint32_t colormap = screen->default_colormap;
                // The checked form waits for the server's verdict: a null error means the change
                // was made.
                auto *error = xcb_request_check(connection,
                    xcb_change_window_attributes_checked(connection, window, XCB_CW_COLORMAP, &colormap));
                done = !error;
                std::free(error);
            }
            break;
        }
    }
    std::free(attributes);
    std::free(geometry);
    return done;
}

} // namespace tessaly::xcb

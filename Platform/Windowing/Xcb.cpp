#include "Platform/Windowing/Xcb.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>
#include <string>

namespace tessaly::xcb {

xcb_connection_t *qtConnection()
{
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    auto *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

bool compositingManagerRunning()
{
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return true;
    int screen = 0;
    // The screen is what follows the display number: ":0.1", "host.example:0.1".
    if (const char *display = std::getenv("DISPLAY"))
        if (const char *colon = std::strrchr(display, ':'))
            if (const char *dot = std::strchr(colon, '.'))
                screen = std::atoi(dot + 1);
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    const xcb_atom_t selection = internAtom(connection, name.c_str());
    if (selection == XCB_ATOM_NONE)
        return false;
    auto *reply
        = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

} // namespace tessaly::xcb

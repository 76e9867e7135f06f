#pragma once

// Whether another client holds the X keyboard grab. A program's pop-up (a completer's list, a
// menu) grabs the keyboard while it is open, and its release reaches the server only when the
// program next flushes: until then the window manager may already name another window active
// while every key still goes to the pop-up. A test that types into the window that got the
// focus waits for the grab to end first.

#include <xcb/xcb.h>

#include <memory>

namespace tessaly::test {

// Tries the grab itself on a connection of its own and lets it go at once: "already grabbed"
// means another client holds it. Without a display nothing is grabbed.
inline bool keyboardGrabbedElsewhere()
{
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, nullptr), &xcb_disconnect);
    if (!connection || xcb_connection_has_error(connection.get()))
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
    if (!screen)
        return false;
    const xcb_grab_keyboard_cookie_t cookie = xcb_grab_keyboard(connection.get(), 0, screen->root,
        XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&free)> reply(
        xcb_grab_keyboard_reply(connection.get(), cookie, nullptr), &free);
    if (!reply)
        return false;
    if (reply->status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_keyboard(connection.get(), XCB_CURRENT_TIME);
        xcb_flush(connection.get());
        return false;
    }
    return reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
}

} // namespace tessaly::test

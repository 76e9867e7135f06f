// The idle watch on a real X server: a pop-up menu another program maps keeps the user from
// counting as idle for as long as it stays mapped; windows of other kinds do not.

#include "Core/ManualClock.h"
#include "Platform/InputIdle/X11InputIdle.h"
#include "tests/support/TaskWait.h"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace std::chrono_literals;

namespace tessaly::test {
namespace {

// Another program's top-level override-redirect window with one EWMH window type (or none),
// made over a connection of its own.
class OtherProgramWindow {
public:
    explicit OtherProgramWindow(const char *type)
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t values[] = { screen->white_pixel, 1 };
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 40, 40, 120, 200, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
            values);
        if (type) {
            const xcb_atom_t typeAtom = atom("_NET_WM_WINDOW_TYPE");
            const xcb_atom_t value = atom(type);
            xcb_change_property(
                m_connection, XCB_PROP_MODE_REPLACE, m_window, typeAtom, XCB_ATOM_ATOM, 32, 1, &value);
        }
    }
    ~OtherProgramWindow() { xcb_disconnect(m_connection); }

    // Returns once the server has done it: its notices to every client have gone out.
    void map() { finish(xcb_map_window(m_connection, m_window)); }
    void unmap() { finish(xcb_unmap_window(m_connection, m_window)); }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }
    void finish(xcb_void_cookie_t)
    {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_window = 0;
};

TEST(InputIdleX11, AMappedPopUpMenuWaitsHalfASecondUntilItIsUnmapped)
{
    ManualClock clock;
    X11InputIdle idle(clock);
    if (!idle.isAvailable() || !idle.watchesRawInput())
        GTEST_SKIP() << "no X display with XInput 2";
    EXPECT_TRUE(idle.checkUserIdle().isIdle());

    struct Case {
        const char *type;
        bool keepsAwake;
    };
    for (const Case &c :
        { Case { "_NET_WM_WINDOW_TYPE_POPUP_MENU", true }, Case { "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", true },
            Case { "_NET_WM_WINDOW_TYPE_TOOLTIP", false }, Case { nullptr, false } }) {
        SCOPED_TRACE(c.type ? c.type : "no type");
        OtherProgramWindow window(c.type);
        window.map();
        if (c.keepsAwake) {
            EXPECT_TRUE(processEventsUntil([&] { return idle.popupMenuOpen(); }, eventDeadlineMs));
        }
        EXPECT_EQ(idle.checkUserIdle(), c.keepsAwake ? IdleCheck { InputIdle::recheck } : IdleCheck {});
        window.unmap();
        EXPECT_TRUE(processEventsUntil([&] { return idle.checkUserIdle().isIdle(); }, eventDeadlineMs));
    }
    // A menu that goes away for good (its program ends) counts no longer either.
    {
        OtherProgramWindow menu("_NET_WM_WINDOW_TYPE_POPUP_MENU");
        menu.map();
        EXPECT_TRUE(processEventsUntil([&] { return !idle.checkUserIdle().isIdle(); }, eventDeadlineMs));
    }
    EXPECT_TRUE(processEventsUntil([&] { return idle.checkUserIdle().isIdle(); }, eventDeadlineMs));
}

} // namespace
} // namespace tessaly::test

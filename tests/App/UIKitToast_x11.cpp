#include "Core/ManualClock.h"
#include "tessaly/UIKit/ToastHUD.h"
#include "tessaly/UIKit/ToastHUDCard.h"
#include "tessaly/UIKit/ToastHUDPanel.h"
#include "Platform/Windowing/Xcb.h"

#include "tests/support/TaskWait.h"
#include "tests/support/X11Screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstring>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace std::chrono_literals;

namespace tessaly {
namespace {

// Lets the X server and the window manager answer, however loaded the machine.
bool waitFor(const std::function<bool()> &condition)
{
    return test::processEventsUntil(condition, test::eventDeadlineMs);
}

class X11 {
public:
    X11()
    {
        auto *native = qApp->nativeInterface<QNativeInterface::QX11Application>();
        m_connection = native ? native->connection() : nullptr;
        if (m_connection)
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }

    bool available() const { return m_connection != nullptr; }

    xcb_atom_t atom(const char *name)
    {
        auto cookie = xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name);
        auto *reply = xcb_intern_atom_reply(m_connection, cookie, nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return result;
    }

    std::vector<uint32_t> property(xcb_window_t window, const char *name, xcb_atom_t type)
    {
        auto cookie = xcb_get_property(m_connection, 0, window, atom(name), type, 0, 1024);
        auto *reply = xcb_get_property_reply(m_connection, cookie, nullptr);
        std::vector<uint32_t> values;
        if (reply && reply->format == 32) {
            const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
        return values;
    }

    xcb_window_t activeWindow()
    {
        const auto values = property(m_root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
        return values.empty() ? xcb_window_t(XCB_WINDOW_NONE) : values.front();
    }

    // The colours the screen shows in `area` (root coordinates), row by row, as 0xRRGGBB.
    std::vector<uint32_t> screenPixels(QRect area) { return test::screenPixels(m_connection, m_root, area); }
    uint32_t screenPixel(QPoint point) { return test::screenPixel(m_connection, m_root, point); }

    // Waits until the server has handled every request sent before.
    void sync() { free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    void setDesktopColour(uint32_t rgb) { test::paintDesktop(m_connection, m_root, rgb); }

    bool hasWindowManager() { return !property(m_root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty(); }

    std::vector<uint32_t> stacking() { return property(m_root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW); }

    bool isViewable(xcb_window_t window)
    {
        auto *reply = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        free(reply);
        return viewable;
    }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

int indexOf(const std::vector<uint32_t> &list, uint32_t window)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == window)
            return int(i);
    }
    return -1;
}

TEST(UIKitToastX11, ShowsAboveTheFocusedWindowWithoutTakingFocusAndHidesAfterItsTime)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    X11 x11;
    ASSERT_TRUE(x11.available());
    // The runner starts the window manager next to the tests.
    ASSERT_TRUE(waitFor([&] { return x11.hasWindowManager(); }));

    QWidget focused;
    focused.setWindowTitle(QStringLiteral("Focused work"));
    focused.setGeometry(100, 100, 600, 400);
    focused.show();
    ASSERT_TRUE(waitFor([&] { return x11.isViewable(focused.winId()); }));
    // As a pager or the user would: the window manager refuses focus to a window that merely
    // asks for it without user input, and Xvfb has none.
    QProcess activate;
    activate.start(QStringLiteral("xdotool"), { QStringLiteral("windowactivate"), QString::number(focused.winId()) });
    ASSERT_TRUE(activate.waitForFinished(test::eventDeadlineMs));
    ASSERT_TRUE(waitFor([&] { return x11.activeWindow() == focused.winId() && focused.isActiveWindow(); }))
        << x11.activeWindow() << " " << focused.winId() << " " << focused.isActiveWindow();

    ManualClock clock;
    ToastHUD hud(clock, false);
    hud.show(ToastKind::trashed(2));
    ToastHUDPanel *panel = hud.panel();
    ASSERT_NE(panel, nullptr);
    const xcb_window_t toast = panel->winId();
    ASSERT_TRUE(waitFor([&] {
        const auto order = x11.stacking();
        return x11.isViewable(toast) && indexOf(order, toast) >= 0;
    }));
    // The window manager has managed the toast (and so decided about focus) once it has set
    // the toast's frame extents.
    ASSERT_TRUE(waitFor([&] { return !x11.property(toast, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL).empty(); }));
    QCoreApplication::processEvents();

    EXPECT_EQ(x11.activeWindow(), focused.winId());
    EXPECT_TRUE(focused.isActiveWindow());
    const auto order = x11.stacking();
    EXPECT_GT(indexOf(order, toast), indexOf(order, focused.winId()));
    const auto states = x11.property(toast, "_NET_WM_STATE", XCB_ATOM_ATOM);
    EXPECT_GE(indexOf(states, x11.atom("_NET_WM_STATE_ABOVE")), 0);
    // On every desktop.
    EXPECT_EQ(x11.property(toast, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL), std::vector<uint32_t>({ 0xFFFFFFFFu }));

    clock.advance(ToastHUDCard::lifetime);
    clock.advance(ToastHUD::hideDelay);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(waitFor([&] { return !x11.isViewable(toast); }));
    EXPECT_EQ(x11.activeWindow(), focused.winId());
}


// The toast shown whole (its card come in), and what the screen shows around and on its card:
// each corner of the toast's window shows `beneath`, the colour of what lies under it; the card
// itself is drawn.
void expectOnlyTheCardCovers(X11 &x11, uint32_t beneath)
{
    ManualClock clock;
    ToastHUD hud(clock, false);
    hud.show(ToastKind::trashed(2));
    ToastHUDPanel *panel = hud.panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(waitFor([&] { return x11.isViewable(panel->winId()); }));
    for (int frame = 0; frame < 30; ++frame)
        clock.advance(std::chrono::milliseconds(16));
    const QRect frame = panel->geometry();
    ASSERT_TRUE(waitFor([&] { return !panel->mask().isEmpty() && panel->mask() != QRegion(0, 0, 1, 1); }));
    const QRect card = panel->mask().boundingRect().translated(frame.topLeft());
    ASSERT_TRUE(frame.contains(card)) << "card outside its window";

    // The card is on the screen first. Without a compositing manager the window beneath repaints
    // what the toast uncovered only when it answers its expose, so its corners are waited for;
    // a toast that covered them for good would still fail here.
    const auto cardDrawn = [&] {
        const auto drawn = x11.screenPixels(card);
        return std::count_if(drawn.begin(), drawn.end(), [&](uint32_t pixel) { return pixel != beneath; })
            > std::ptrdiff_t(drawn.size() / 4);
    };
    ASSERT_TRUE(waitFor(cardDrawn)) << "the card is not drawn";
    for (const QPoint corner : { frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight() })
        EXPECT_TRUE(waitFor([&] { return x11.screenPixel(corner) == beneath; }))
            << "at " << corner.x() << "," << corner.y() << ": " << std::hex << x11.screenPixel(corner);
}

// A desktop without a compositing manager (the test runner's) shows the transparent parts of a
// window black: the toast is cut to its card, and around the card what lies beneath shows, be it
// another program's window or the bare desktop.
class UIKitToastUncompositedX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server";
        if (xcb::compositingManagerRunning())
            GTEST_SKIP() << "a compositing manager shows the soft edges itself";
        ASSERT_TRUE(x11.available());
        ASSERT_TRUE(waitFor([&] { return x11.hasWindowManager(); }));
    }
    X11 x11;
};

TEST_F(UIKitToastUncompositedX11, OnlyTheCardCoversTheWindowBeneath)
{
    QWidget beneath(nullptr, Qt::FramelessWindowHint);
    beneath.setAutoFillBackground(true);
    QPalette white = beneath.palette();
    white.setColor(QPalette::Window, Qt::white);
    beneath.setPalette(white);
    // Not the whole screen, which the window manager would take for a full-screen window and
    // stack above the toast.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    beneath.setGeometry(screen.adjusted(40, 40, -40, -10));
    beneath.show();
    ASSERT_TRUE(waitFor([&] { return x11.isViewable(beneath.winId()); }));
    ASSERT_TRUE(waitFor([&] { return x11.screenPixel(screen.center()) == 0xFFFFFF; }));

    expectOnlyTheCardCovers(x11, 0xFFFFFF);
}

TEST_F(UIKitToastUncompositedX11, OnlyTheCardCoversTheDesktop)
{
    // A desktop of one colour, as a wallpaper setter leaves it (the test server's own is black,
    // like the box this looks for).
    constexpr uint32_t desktop = 0x4A6A8A;
    x11.setDesktopColour(desktop);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(waitFor([&] { return x11.screenPixel(screen.center()) == desktop; }));

    expectOnlyTheCardCovers(x11, desktop);
    x11.setDesktopColour(0);
}

} // namespace
} // namespace tessaly

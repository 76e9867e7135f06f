// The panel on a real X server with openbox: where it appears, that it floats above a normal
// window with the desktop states it asks for, Escape while pinned, the hide when another
// window is activated (and the pin that holds it, and the moment with no window active, which
// does not count), the anchor drag's 80 px threshold, driven with xdotool, the parked panel's
// warm-up, mapped out of sight without taking the focus, and the panel on a layout of two
// displays side by side, where it opens on the display under the pointer.

#include "PanelTestSupport.h"

#include "Platform/PanelWindow/X11PanelWindowSystem.h"

#include "tests/support/TaskWait.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// Lets the X server and the window manager answer, however loaded the machine.
bool waitFor(const std::function<bool()> &condition)
{
    return test::processEventsUntil(condition, test::eventDeadlineMs);
}

QString run(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(test::eventDeadlineMs);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString xrandr(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xrandr"), arguments);
    process.waitForFinished(test::eventDeadlineMs);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Two displays side by side, 960x1080 each, made on Xvfb's single 1920x1080 output as RandR
// monitors, which Qt reports as two screens. Taken down again at the end, so that the tests after
// this one find the one screen they expect.
class TwoMonitors {
public:
    static constexpr const char *left = "TESSALY-LEFT";
    static constexpr const char *right = "TESSALY-RIGHT";

    TwoMonitors()
    {
        takeDown();
        // The output becomes part of the left monitor; otherwise the server keeps an automatic
        // monitor for it over the whole width.
        QString output;
        for (const QString &line : xrandr({ QStringLiteral("--query") }).split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral(" connected")))
                output = line.section(QLatin1Char(' '), 0, 0);
        xrandr({ QStringLiteral("--setmonitor"), QLatin1String(left), QStringLiteral("960/254x1080/286+0+0"),
            output.isEmpty() ? QStringLiteral("none") : output });
        xrandr({ QStringLiteral("--setmonitor"), QLatin1String(right), QStringLiteral("960/254x1080/286+960+0"),
            QStringLiteral("none") });
    }
    ~TwoMonitors()
    {
        takeDown();
        test::processEventsUntil([] { return QGuiApplication::screens().size() == 1; }, test::eventDeadlineMs);
    }
    static QScreen *screen(const char *name)
    {
        for (QScreen *screen : QGuiApplication::screens())
            if (screen->name() == QLatin1String(name))
                return screen;
        return nullptr;
    }
    static bool seen()
    {
        return QGuiApplication::screens().size() == 2 && screen(left) && screen(right)
            && screen(right)->geometry() == QRect(960, 0, 960, 1080);
    }

private:
    static void takeDown()
    {
        xrandr({ QStringLiteral("--delmonitor"), QLatin1String(right) });
        xrandr({ QStringLiteral("--delmonitor"), QLatin1String(left) });
    }
};

// Reads and writes root and window properties on a connection of the test's own.
class X11 {
public:
    X11()
        : m_c(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~X11() { xcb_disconnect(m_c); }
    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : 0;
        std::free(reply);
        return a;
    }
    std::vector<uint32_t> list(uint32_t window, const char *name, xcb_atom_t type)
    {
        auto *reply = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, window, atom(name), type, 0, 1024), nullptr);
        std::vector<uint32_t> values;
        if (reply && reply->format == 32) {
            const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }
    // Writes a property as the window manager does.
    void set(uint32_t window, const char *name, xcb_atom_t type, const std::vector<uint32_t> &values)
    {
        xcb_change_property(
            m_c, XCB_PROP_MODE_REPLACE, window, atom(name), type, 32, uint32_t(values.size()), values.data());
        xcb_flush(m_c);
    }
    uint32_t root() const { return m_root; }
    bool mapped(uint32_t window)
    {
        auto *reply = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

private:
    xcb_connection_t *m_c;
    uint32_t m_root;
};

class PanelX11Test : public ::testing::Test, public PanelFixture {
protected:
    PanelX11Test()
        : PanelFixture(&x11Windows)
    {
    }
    void SetUp() override
    {
        start({}, 0);
        // The real desktop reports this process as the owner of the panel's window when the
        // panel becomes active; that is no other program.
        customise = [](HistoryPanel::Dependencies &deps) { deps.ownPid = QCoreApplication::applicationPid(); };
        makePanel();
    }
    void TearDown() override
    {
        // The desktop layer is a member of this class: the panel goes before it.
        panel.reset();
        if (xmessage.state() != QProcess::NotRunning) {
            xmessage.kill();
            xmessage.waitForFinished(test::eventDeadlineMs);
        }
    }
    // A normal window of another program; its window id.
    QString openNormalWindow()
    {
        xmessage.start(QStringLiteral("xmessage"), { QStringLiteral("-name"), QStringLiteral("tessalypaneltest"),
                                                         QStringLiteral("a normal window") });
        EXPECT_TRUE(xmessage.waitForStarted(test::eventDeadlineMs));
        return run({ QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--classname"),
            QStringLiteral("tessalypaneltest") })
            .section(QLatin1Char('\n'), 0, 0);
    }
    // Whether `window` is the one the window manager names active.
    bool isActive(const QString &window)
    {
        return x11.list(x11.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW) == std::vector<uint32_t> { window.toUInt() };
    }
    // Makes `window` (another program's) the active one and waits until the panel's desktop layer
    // has heard so too: heard late, after a reveal, it would read as another program taking the
    // focus from the panel.
    bool activateAndHear(const QString &window)
    {
        bool heard = false;
        const QMetaObject::Connection hearing = QObject::connect(&x11Windows,
            &PanelWindowSystem::activeWindowChanged, [&] { heard = heard || isActive(window); });
        run({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), window });
        const bool done = waitFor([&] { return heard && isActive(window); });
        QObject::disconnect(hearing);
        return done;
    }
    ::testing::AssertionResult shownAndSettled()
    {
        if (waitFor([this] {
                return panel->isPanelShown() && !panel->isAnimating() && panel->window()->windowHandle()->isExposed();
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "shown " << panel->isPanelShown() << ", animating "
                                             << panel->isAnimating() << ", exposed "
                                             << panel->window()->windowHandle()->isExposed() << ", visible "
                                             << panel->window()->isVisible() << ", at "
                                             << panel->window()->geometry().x() << "," << panel->window()->geometry().y();
    }

    X11PanelWindowSystem x11Windows;
    X11 x11;
    QProcess xmessage;
};

TEST_F(PanelX11Test, AppearsAtTheRightEdgeWithTheVisibleHeight)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->geometry(), QRect(0, 0, 1920, 1080));
    panel->slideIn(false);
    ASSERT_TRUE(shownAndSettled());
    const QRect available = screen->availableGeometry();
    EXPECT_TRUE(waitFor([&] {
        return panel->window()->geometry() == QRect(1680, available.y(), 240, available.height());
    })) << panel->window()->geometry().x() << "," << panel->window()->geometry().y();
    // The anchor docks on the panel's inner side, centred on it.
    QWidget *anchor = panel->anchor().panel();
    EXPECT_TRUE(waitFor([&] { return anchor->geometry().x() == 1680 - 33; })) << anchor->geometry().x();

    panel->hidePanel();
    ASSERT_TRUE(waitFor([&] { return !panel->window()->isVisible(); }));
    settings->setPanelEdge(PanelEdge::left);
    panel->slideIn(false);
    ASSERT_TRUE(shownAndSettled());
    EXPECT_TRUE(waitFor([&] { return panel->window()->geometry().x() == 0; }));
}

TEST_F(PanelX11Test, FloatsAboveANormalWindowOnEveryDesktopOutOfTaskBarAndPager)
{
    const QString normal = openNormalWindow();
    ASSERT_FALSE(normal.isEmpty());
    bool activated = false;
    QObject::connect(&x11Windows, &PanelWindowSystem::activeWindowChanged, [&activated] { activated = true; });
    run({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), normal });
    // That activation is heard before the reveal, not as a reason to hide after it.
    ASSERT_TRUE(waitFor([&] { return activated; }));
    panel->slideIn(false);
    ASSERT_TRUE(shownAndSettled());
    X11 x;
    const uint32_t id = uint32_t(panel->window()->winId());
    EXPECT_TRUE(waitFor([&] {
        const std::vector<uint32_t> stacking = x.list(x.root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
        const auto mine = std::find(stacking.begin(), stacking.end(), id);
        const auto theirs = std::find(stacking.begin(), stacking.end(), normal.toUInt());
        return mine != stacking.end() && theirs != stacking.end() && mine > theirs;
    }));
    const std::vector<uint32_t> states = x.list(id, "_NET_WM_STATE", XCB_ATOM_ATOM);
    for (const char *state : { "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER" })
        EXPECT_NE(std::find(states.begin(), states.end(), x.atom(state)), states.end()) << state;
    // Every desktop: openbox keeps no sticky state and shows it as the desktop "all" instead.
    const bool sticky = std::find(states.begin(), states.end(), x.atom("_NET_WM_STATE_STICKY")) != states.end();
    EXPECT_TRUE(sticky || x.list(id, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL) == std::vector<uint32_t> { 0xFFFFFFFF });
}

TEST_F(PanelX11Test, EscapeHidesEvenWhenPinned)
{
    settings->setPanelPinned(true);
    panel->setPinned();
    panel->slideIn(false);
    ASSERT_TRUE(shownAndSettled());
    ASSERT_TRUE(waitFor([&] { return panel->window()->isActiveWindow(); }));
    run({ QStringLiteral("key"), QStringLiteral("Escape") });
    EXPECT_TRUE(waitFor([&] { return !panel->window()->isVisible(); }));
}

TEST_F(PanelX11Test, AnotherWindowActivatedHidesThePanelUnlessPinned)
{
    const QString normal = openNormalWindow();
    ASSERT_FALSE(normal.isEmpty());
    settings->setPanelPinned(true);
    panel->slideIn(false);
    ASSERT_TRUE(shownAndSettled());
    // Heard after the panel's own handler (connected when the panel was made), so once this
    // sees the other window active, the panel has made its decision.
    bool otherActive = false;
    QObject::connect(&x11Windows, &PanelWindowSystem::activeWindowChanged, [&] {
        otherActive = x11Windows.activeWindowPid() != QCoreApplication::applicationPid();
    });
    run({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), normal });
    ASSERT_TRUE(waitFor([&] { return otherActive; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->isPanelShown());
    EXPECT_FALSE(panel->isAnimating());
    EXPECT_TRUE(panel->window()->isVisible());

    settings->setPanelPinned(false);
    panel->slideIn(false);
    ASSERT_TRUE(shownAndSettled());
    ASSERT_TRUE(waitFor([&] { return x11Windows.activeWindowPid() == QCoreApplication::applicationPid(); }));
    run({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), normal });
    EXPECT_TRUE(waitFor([&] { return !panel->window()->isVisible(); }));
}

TEST_F(PanelX11Test, AMomentWithNoWindowActiveLeavesThePanelUpAndTheNextActivationDecides)
{
    // The other program's window is up and active before the panel comes.
    const QString normal = openNormalWindow();
    ASSERT_FALSE(normal.isEmpty());
    ASSERT_TRUE(activateAndHear(normal));
    panel->slideIn(false);
    ASSERT_TRUE(shownAndSettled());
    ASSERT_TRUE(waitFor([&] { return x11Windows.activeWindowPid() == QCoreApplication::applicationPid(); }));
    // What the window manager says while it moves the focus on from a window that closed: no
    // window is active. Once the panel's desktop layer has read that, the panel has decided.
    x11.set(x11.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, { 0 });
    ASSERT_TRUE(waitFor([&] { return !x11Windows.activeWindowPid().has_value(); }));
    EXPECT_TRUE(panel->isPanelShown());
    EXPECT_FALSE(panel->isAnimating());

    // Another program's window made active next is the user turning away.
    run({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), normal });
    EXPECT_TRUE(waitFor([&] { return !panel->window()->isVisible(); }));
}

TEST_F(PanelX11Test, AnAnchorDragOfEightyPixelsRevealsAndSeventyNineHides)
{
    QWidget *anchor = panel->anchor().panel();
    ASSERT_TRUE(waitFor([&] { return anchor->windowHandle() && anchor->windowHandle()->isExposed(); }));
    const auto drag = [&](int distance) {
        const QPoint at = anchor->geometry().center() + QPoint(10, 0);
        run({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()) });
        run({ QStringLiteral("mousedown"), QStringLiteral("1") });
        run({ QStringLiteral("mousemove"), QString::number(at.x() - 2), QString::number(at.y()) });
        run({ QStringLiteral("mousemove"), QString::number(at.x() - distance), QString::number(at.y()) });
        EXPECT_TRUE(waitFor([&] { return panel->window()->isVisible(); })) << distance;
        run({ QStringLiteral("mouseup"), QStringLiteral("1") });
    };
    drag(79);
    EXPECT_TRUE(waitFor([&] { return !panel->window()->isVisible() && !panel->isAnimating(); }));
    EXPECT_TRUE(reveals.isEmpty());
    run({ QStringLiteral("mousemove"), QStringLiteral("900"), QStringLiteral("500") });

    drag(80);
    EXPECT_TRUE(waitFor([&] { return reveals == QList<bool> { true }; }));
    EXPECT_TRUE(shownAndSettled());
}

TEST_F(PanelX11Test, AMouseDragOnThePanelFollowsThePointerAndHidesPastEightyPixels)
{
    panel->slideIn(false);
    ASSERT_TRUE(shownAndSettled());
    ASSERT_TRUE(waitFor([&] { return panel->window()->geometry().x() == 1680; }));
    // The pointer is grabbed by the window it was pressed in, which moves under it: the panel
    // stands off its shown place by the pointer's way on the screen.
    const auto drag = [&](int distance, bool release) {
        const int y = panel->window()->geometry().center().y();
        run({ QStringLiteral("mousemove"), QStringLiteral("1800"), QString::number(y) });
        run({ QStringLiteral("mousedown"), QStringLiteral("1") });
        run({ QStringLiteral("mousemove"), QString::number(1800 + distance / 2), QString::number(y) });
        run({ QStringLiteral("mousemove"), QString::number(1800 + distance), QString::number(y) });
        EXPECT_TRUE(waitFor([&] { return panel->window()->geometry().x() == 1680 + distance; }))
            << distance << ": " << panel->window()->geometry().x();
        if (release)
            run({ QStringLiteral("mouseup"), QStringLiteral("1") });
    };
    drag(60, true);
    EXPECT_TRUE(shownAndSettled());
    EXPECT_TRUE(waitFor([&] { return panel->window()->geometry().x() == 1680; }));

    drag(100, true);
    EXPECT_TRUE(waitFor([&] { return !panel->window()->isVisible() && !panel->isAnimating(); }));
    run({ QStringLiteral("mousemove"), QStringLiteral("900"), QStringLiteral("500") });
}

TEST_F(PanelX11Test, OnTwoDisplaysThePanelOpensAtTheEdgeOfTheOneUnderThePointer)
{
    TwoMonitors monitors;
    ASSERT_TRUE(waitFor(&TwoMonitors::seen)) << QGuiApplication::screens().size();
    const auto revealWithPointerAt = [&](int x) {
        run({ QStringLiteral("mousemove"), QString::number(x), QStringLiteral("500") });
        EXPECT_TRUE(waitFor([&] { return QCursor::pos().x() == x; }));
        panel->slideIn(false);
        EXPECT_TRUE(shownAndSettled());
    };
    const auto hide = [&] {
        panel->hidePanel();
        EXPECT_TRUE(waitFor([&] { return !panel->window()->isVisible() && !panel->isAnimating(); }));
    };
    const auto placedAt = [&](int x, const char *display) {
        const QRect available = TwoMonitors::screen(display)->availableGeometry();
        const QRect expected(x, available.y(), 240, available.height());
        return waitFor([&] { return panel->window()->geometry() == expected; });
    };

    // Right edge: the right display's edge is the desktop's; the left one's lies in the middle.
    revealWithPointerAt(1400);
    EXPECT_TRUE(placedAt(1920 - 240, TwoMonitors::right)) << panel->window()->geometry().x();
    hide();
    revealWithPointerAt(300);
    EXPECT_TRUE(placedAt(960 - 240, TwoMonitors::left)) << panel->window()->geometry().x();
    // The anchor docks beside the panel on the same display.
    EXPECT_TRUE(waitFor([&] { return panel->anchor().panel()->geometry().x() == 960 - 240 - 33; }))
        << panel->anchor().panel()->geometry().x();
    hide();

    // Left edge, pointer on the right display: the panel starts at that display's left side.
    settings->setPanelEdge(PanelEdge::left);
    revealWithPointerAt(1400);
    EXPECT_TRUE(placedAt(960, TwoMonitors::right)) << panel->window()->geometry().x();
    hide();
    run({ QStringLiteral("mousemove"), QStringLiteral("900"), QStringLiteral("500") });
}

TEST_F(PanelX11Test, TheWarmUpMapsThePanelOutOfSightWithoutTakingTheFocus)
{
    const QString normal = openNormalWindow();
    ASSERT_FALSE(normal.isEmpty());
    ASSERT_TRUE(activateAndHear(normal));

    controller().warmUpWindow();
    ASSERT_TRUE(controller().isWarmingUp());
    const uint32_t id = uint32_t(panel->window()->winId());
    // Mapped, yet nowhere on the screen.
    ASSERT_TRUE(waitFor([&] { return x11.mapped(id); }));
    EXPECT_TRUE(waitFor([&] { return panel->window()->frameGeometry().topLeft() == HistoryPanelController::parkedOrigin; }));
    const QRect where = panel->window()->frameGeometry();
    EXPECT_FALSE(where.intersects(QGuiApplication::primaryScreen()->geometry())) << where.x() << "," << where.y();
    EXPECT_EQ(where.topLeft(), HistoryPanelController::parkedOrigin);
    EXPECT_TRUE(isActive(normal));
    EXPECT_FALSE(panel->window()->isActiveWindow());

    clock.advance(HistoryPanelController::warmUpDuration);
    EXPECT_FALSE(panel->window()->isVisible());
    EXPECT_TRUE(waitFor([&] { return !x11.mapped(id); }));
    // The window manager hands the focus around after the unmap; the other window's activation is
    // heard once more before the reveal, so that the panel does not take a late report of it for
    // the user moving on.
    activateAndHear(normal);
    // The reveal afterwards shows it where it belongs, and takes the focus as a reveal does.
    panel->slideIn(false);
    ASSERT_TRUE(shownAndSettled());
    EXPECT_TRUE(waitFor([&] { return panel->window()->geometry().x() == 1680; }));
    EXPECT_TRUE(waitFor([&] { return x11Windows.activeWindowPid() == QCoreApplication::applicationPid(); }));
}

} // namespace

#include "Platform/PanelWindow/X11PanelWindowSystem.h"

#include "Core/Logging.h"
#include "Platform/Windowing/Xcb.h"

#include <QSocketNotifier>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcPanelWindow, "focus")

namespace {
using xcb::internAtom;
using xcb::qtConnection;

std::optional<uint32_t> cardinalProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t atom, xcb_atom_t type)
{
    auto *reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, type, 0, 1), nullptr);
    std::optional<uint32_t> value;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        value = *static_cast<const uint32_t *>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}


// The states the panel's windows carry: floating above normal windows, on every desktop, in
// neither task bar nor pager.
constexpr const char *panelStates[] = { "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_STATE_SKIP_PAGER" };
} // namespace

X11PanelWindowSystem::X11PanelWindowSystem(QObject *parent)
    : QtScreensPanelWindowSystem(parent)
{
    openActiveWindowWatch();
}

X11PanelWindowSystem::~X11PanelWindowSystem()
{
    m_notifier.reset();
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11PanelWindowSystem::internHintAtoms(xcb_connection_t *connection)
{
    if (!m_hintAtoms.empty())
        return true;
    // All requests first, then the replies: one wait for the server instead of one per atom.
    std::vector<const char *> names { "_NET_WM_DESKTOP", "_NET_WM_STATE" };
    names.insert(names.end(), std::begin(panelStates), std::end(panelStates));
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const char *name : names)
        cookies.push_back(xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name));
    std::vector<uint32_t> atoms;
    for (xcb_intern_atom_cookie_t cookie : cookies) {
        auto *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        atoms.push_back(reply ? reply->atom : uint32_t(XCB_ATOM_NONE));
        std::free(reply);
    }
    if (std::find(atoms.begin(), atoms.end(), uint32_t(XCB_ATOM_NONE)) != atoms.end())
        return false;
    m_hintAtoms = std::move(atoms);
    return true;
}

void X11PanelWindowSystem::preparePanelWindow(QWindow &window)
{
    xcb_connection_t *connection = qtConnection();
    // Called before every reveal: nothing here waits for the X server once the atoms are known.
    if (!connection || !internHintAtoms(connection))
        return;
    const auto id = xcb_window_t(window.winId());
    const xcb_atom_t desktopAtom = m_hintAtoms[0];
    const xcb_atom_t stateAtom = m_hintAtoms[1];
    const std::vector<xcb_atom_t> wanted(m_hintAtoms.begin() + 2, m_hintAtoms.end());
    const uint32_t allDesktops = 0xFFFFFFFF;
    if (!window.isVisible()) {
        // An unmapped window states its wishes in properties, which the window manager reads
        // when it maps the window (and drops when it is withdrawn). Qt adds the states it
        // manages itself to this property when it maps the window.
        xcb_change_property(
            connection, XCB_PROP_MODE_REPLACE, id, desktopAtom, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, stateAtom, XCB_ATOM_ATOM, 32,
            uint32_t(wanted.size()), wanted.data());
    } else {
        // A mapped window asks the window manager: the desktop, then two states per message.
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const auto send = [&](xcb_atom_t type, std::array<uint32_t, 4> data) {
            xcb_client_message_event_t event {};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = id;
            event.type = type;
            std::copy(data.begin(), data.end(), event.data.data32);
            xcb_send_event(connection, 0, root,
                XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                reinterpret_cast<const char *>(&event));
        };
        send(desktopAtom, { allDesktops, 1, 0, 0 }); // 1: from a normal application
        for (size_t i = 0; i < wanted.size(); i += 2)
            send(stateAtom, { 1 /* add */, wanted[i], i + 1 < wanted.size() ? wanted[i + 1] : 0, 1 });
    }
    xcb_flush(connection);
}

std::optional<qint64> X11PanelWindowSystem::activeWindowPid() const
{
    return m_activePid;
}

void X11PanelWindowSystem::openActiveWindowWatch()
{
    if (!qtConnection())
        return;
    // A connection of our own: selecting property changes on the root window through Qt's
    // connection would replace the event mask Qt chose for it.
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection)) {
        qCWarning(lcPanelWindow) << "activeWindowWatch: cannot connect to the X server";
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    m_activeAtom = internAtom(m_connection, "_NET_ACTIVE_WINDOW");
    m_pidAtom = internAtom(m_connection, "_NET_WM_PID");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11PanelWindowSystem::readEvents);
    readActiveWindow();
}

void X11PanelWindowSystem::readEvents()
{
    if (!m_connection)
        return;
    bool activeChanged = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
            if (notify->window == m_root && notify->atom == m_activeAtom)
                activeChanged = true;
        }
        std::free(event);
    }
    if (xcb_connection_has_error(m_connection)) {
        qCWarning(lcPanelWindow) << "activeWindowWatch: the X connection broke";
        m_notifier.reset();
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    // While it moves the focus on from a window that went away (a dialog that closed), the
    // window manager names no window active for a moment before it names the next one. Nobody
    // turned to anything then: only a window made active is news, the one that follows says
    // whose it is.
    if (activeChanged && readActiveWindow())
        Q_EMIT activeWindowChanged();
}

bool X11PanelWindowSystem::readActiveWindow()
{
    m_activePid.reset();
    const std::optional<uint32_t> window = cardinalProperty(m_connection, m_root, m_activeAtom, XCB_ATOM_WINDOW);
    if (!window || *window == 0)
        return false;
    if (const std::optional<uint32_t> pid = cardinalProperty(m_connection, *window, m_pidAtom, XCB_ATOM_CARDINAL))
        m_activePid = qint64(*pid);
    return true;
}

} // namespace tessaly

/*
 * Watches an X display for signs of a present user: raw key and button presses, held buttons and
 * open pop-up menus. The constructor selects the events, and readEvents() turns them into the time
 * of the last input and a set of menu windows. A newly mapped override-redirect window goes
 * through noteMapped(), which asks for its properties, and resolveMapped(), which judges the
 * answers; noteGone() drops it again. checkUserIdle() brings all this up to date, asks for the
 * pointer's buttons and leaves the verdict to decide().
 */
#include "Platform/InputIdle/X11InputIdle.h"

#include "Core/Clock.h"
#include "Core/Logging.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <cstring>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcInputIdle, "inputidle")

namespace {

// Raw events reach a client that selected them on the root window of a master device, whatever
// window has the focus, and are never consumed by it.
struct RawEventMask {
    // The 1 is the length of the mask in 32-bit words. The request reads those words from the
    // memory right behind the head, so `mask` must stay the next member.
    xcb_input_event_mask_t head { XCB_INPUT_DEVICE_ALL_MASTER, 1 };
    uint32_t mask = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS;
};

} // namespace

X11InputIdle::X11InputIdle(Clock &clock, const QByteArray &displayName, QObject *parent)
    : InputIdle(parent)
    , m_clock(clock)
{
    int screenNumber = 0;
    xcb_connection_t *connection
        = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        qCInfo(lcInputIdle) << "X11InputIdle: no X display";
        return;
    }
    // The early returns below keep the connection: buttonHeld() works without XInput, while input
    // times and menus are not tracked.
    m_connection = connection;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data ? screens.data->root : 0;
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_input_id);
    if (!extension || !extension->present) {
        qCInfo(lcInputIdle) << "X11InputIdle: the server has no XInput extension";
        return;
    }
    m_xinputOpcode = extension->major_opcode;
    // A client has to announce its XInput 2 version before it uses the extension's other requests.
    // The reply is null when the request fails, which counts as no XInput 2.
    xcb_input_xi_query_version_reply_t *version
        = xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr);
    const bool xi2 = version && version->major_version >= 2;
    std::free(version);
    if (!xi2) {
        qCInfo(lcInputIdle) << "X11InputIdle: the server has no XInput 2";
        return;
    }
    RawEventMask mask;
    // The checked form hands a refusal back here instead of leaving it in the event queue as an
    // error.
    xcb_generic_error_t *error = xcb_request_check(
        connection, xcb_input_xi_select_events_checked(connection, m_root, 1, &mask.head));
    if (error) {
        qCWarning(lcInputIdle) << "X11InputIdle: raw events refused, error" << error->error_code;
        std::free(error);
        return;
    }
    m_rawEvents = true;
    watchMappedWindows();
    m_notifier
        = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
}

X11InputIdle::~X11InputIdle()
{
    // Goes first, since it watches the descriptor that xcb_disconnect() closes.
    m_notifier.reset();
    if (m_connection)
        xcb_disconnect(m_connection);
}

namespace {

// The 0 asks the server to create the atom if nobody has yet, so XCB_ATOM_NONE comes back only
// when the request fails.
xcb_atom_t internedAtom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

void X11InputIdle::watchMappedWindows()
{
    // Menus are top-level override-redirect windows: the root's substructure tells of each one
    // as it is mapped and unmapped, without a walk over the window tree on every check.
    m_typeAtom = internedAtom(m_connection, "_NET_WM_WINDOW_TYPE");
    m_normalType = internedAtom(m_connection, "_NET_WM_WINDOW_TYPE_NORMAL");
    // Atoms that could not be had are left out, so that XCB_ATOM_NONE never counts as a menu type.
    for (const char *name : { "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU" })
        if (const xcb_atom_t atom = internedAtom(m_connection, name))
            m_menuTypes.insert(atom);
    // Event masks are kept per client, so this selection leaves the window manager's own one on
    // the root alone.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
}

void X11InputIdle::readEvents()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        switch (event->response_type & 0x7f) {
        case XCB_GE_GENERIC: {
            const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
            // Events of all extensions arrive as XCB_GE_GENERIC, and their type numbers overlap;
            // the opcode tells XInput's apart. The time noted is that of reading, from the same
            // clock checkUserIdle() compares it with.
            if (generic->extension == m_xinputOpcode
                && (generic->event_type == XCB_INPUT_RAW_KEY_PRESS
                    || generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS))
                m_lastInput = m_clock.elapsed();
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto *mapped = reinterpret_cast<const xcb_map_notify_event_t *>(event);
            if (mapped->override_redirect)
                noteMapped(mapped->window);
            break;
        }
        // A window destroyed while mapped is reported both here and as destroyed; noteGone() does
        // nothing for a window it no longer knows.
        case XCB_UNMAP_NOTIFY:
            noteGone(reinterpret_cast<const xcb_unmap_notify_event_t *>(event)->window);
            break;
        case XCB_DESTROY_NOTIFY:
            noteGone(reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window);
            break;
        default:
            break;
        }
        std::free(event);
    }
    // Polls only, as this also runs from the notifier and must not block the thread. Windows whose
    // answers are still under way stay in m_asked for a later pass.
    resolveMapped(false);
}

void X11InputIdle::noteMapped(uint32_t window)
{
    // Asking again for a pending window would lose the sequence numbers of its first requests, and
    // with them the way to collect or discard those replies.
    if (!m_typeAtom || m_asked.contains(window))
        return;
    AskedWindow asked;
    // Only the sequence numbers are kept, so nothing waits here. The lengths count 32-bit units:
    // up to eight type atoms, and one window for the transient-for property.
    asked.typeRequest = xcb_get_property(m_connection, 0, window, m_typeAtom, XCB_ATOM_ATOM, 0, 8).sequence;
    asked.transientRequest
        = xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1)
              .sequence;
    m_asked.emplace(window, asked);
    xcb_flush(m_connection);
}

void X11InputIdle::noteGone(uint32_t window)
{
    m_openMenus.erase(window);
    const auto asked = m_asked.find(window);
    if (asked == m_asked.end())
        return;
    // An empty `kind` or `transient` means that reply has not been taken. xcb is told to drop it,
    // or it would keep the reply for a caller that never comes.
    if (!asked->second.kind)
        xcb_discard_reply(m_connection, asked->second.typeRequest);
    if (!asked->second.transient)
        xcb_discard_reply(m_connection, asked->second.transientRequest);
    m_asked.erase(asked);
}

// False means not answered yet, which happens only when polling. True with a null `reply` is a
// final answer as well: the request failed. The caller frees the reply.
bool X11InputIdle::takeReply(unsigned int request, bool wait, xcb_get_property_reply_t *&reply)
{
    void *answer = nullptr;
    xcb_generic_error_t *error = nullptr;
    if (wait)
        answer = xcb_wait_for_reply(m_connection, request, &error);
    else if (!xcb_poll_for_reply(m_connection, request, &answer, &error))
        return false;
    // A window gone before the answer came has an error in its place: no property.
    std::free(error);
    reply = static_cast<xcb_get_property_reply_t *>(answer);
    return true;
}

X11InputIdle::TypeKind X11InputIdle::typeKind(const xcb_get_property_reply_t *reply) const
{
    // A window without the property answers with type None and format 0, and so ends up as plain,
    // like a failed request.
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32)
        return TypeKind::plain;
    const auto *types = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
    // The length is in bytes and an atom takes four: 8 bytes are two types.
    const int count = xcb_get_property_value_length(reply) / 4;
    TypeKind kind = TypeKind::plain;
    // One menu type anywhere in the list decides. Otherwise a list of only the normal type, or an
    // empty one, is plain, and one further type makes it other.
    for (int i = 0; i < count; ++i) {
        if (m_menuTypes.contains(types[i]))
            return TypeKind::menu;
        if (types[i] != m_normalType)
            kind = TypeKind::other;
    }
    return kind;
}

void X11InputIdle::resolveMapped(bool wait)
{
    for (auto entry = m_asked.begin(); entry != m_asked.end();) {
        AskedWindow &asked = entry->second;
        xcb_get_property_reply_t *reply = nullptr;
        // Each answer is kept in the entry once taken, so a pass that gets just one of the two
        // leaves only the other to be fetched.
        if (!asked.kind && takeReply(asked.typeRequest, wait, reply)) {
            asked.kind = typeKind(reply);
            std::free(reply);
        }
        reply = nullptr;
        if (!asked.transient && takeReply(asked.transientRequest, wait, reply)) {
            // Other programs write this property, so its type, format and length are checked
            // before the value is read as a window id.
            asked.transient = reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32
                && xcb_get_property_value_length(reply) >= 4
                && *static_cast<const xcb_window_t *>(xcb_get_property_value(reply)) != XCB_WINDOW_NONE;
            std::free(reply);
        }
        if (!asked.kind || !asked.transient) {
            ++entry;
            continue;
        }
        // Menus that say so, and pop-ups that name no type of their own but belong to another
        // window: Qt's menus are typed "normal" and only their transient-for tells them from
        // the bypassing windows of overlays and outlines.
        if (*asked.kind == TypeKind::menu || (*asked.kind == TypeKind::plain && *asked.transient))
            m_openMenus.insert(entry->first);
        entry = m_asked.erase(entry);
    }
}

bool X11InputIdle::popupMenuOpen()
{
    if (!m_connection)
        return false;
    // The order matters: reading events first puts freshly mapped windows into m_asked, and the
    // waiting pass then settles them. A menu opened just before the check is thus counted, at the
    // price of blocking for its replies.
    readEvents();
    resolveMapped(true);
    return !m_openMenus.empty();
}

bool X11InputIdle::buttonHeld()
{
    xcb_query_pointer_reply_t *pointer
        = xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr);
    // Only the first three buttons count; X reports wheel turns as presses of higher buttons,
    // which nobody holds down. A failed query reads as not held.
    const bool held
        = pointer && (pointer->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3)) != 0;
    std::free(pointer);
    return held;
}

IdleCheck X11InputIdle::checkUserIdle()
{
    // Without a display nothing can be observed, and the answer is idle.
    if (!m_connection)
        return {};
    // Must come before m_lastInput is read, because it also drains the queued events and a key
    // press among them moves that time forward.
    const bool menuOpen = popupMenuOpen();
    std::optional<std::chrono::duration<double>> since;
    // Stays empty until a first input is seen, and decide() then skips the time limit. Input at 10
    // s and a check at 12 s give 2 s, so with no button held the wait is 1000 ms.
    if (m_lastInput)
        since = std::chrono::duration<double>(m_clock.elapsed() - *m_lastInput);
    return decide(buttonHeld(), since, menuOpen);
}

} // namespace tessaly

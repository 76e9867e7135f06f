#include "Platform/InputIdle/X11InputIdle.h"

#include "Core/Clock.h"
#include "Core/Logging.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcInputIdle, "inputidle")

namespace {

// Raw events reach a client that selected them on the root window of a master device, whatever
// window has the focus, and are never consumed by it.
struct RawEventMask {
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
    xcb_input_xi_query_version_reply_t *version
        = xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr);
    const bool xi2 = version && version->major_version >= 2;
    std::free(version);
    if (!xi2) {
        qCInfo(lcInputIdle) << "X11InputIdle: the server has no XInput 2";
        return;
    }
    RawEventMask mask;
    xcb_generic_error_t *error = xcb_request_check(
        connection, xcb_input_xi_select_events_checked(connection, m_root, 1, &mask.head));
    if (error) {
        qCWarning(lcInputIdle) << "X11InputIdle: raw events refused, error" << error->error_code;
        std::free(error);
        return;
    }
    m_rawEvents = true;
    m_notifier
        = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
}

X11InputIdle::~X11InputIdle()
{
    m_notifier.reset();
    if (m_connection)
        xcb_disconnect(m_connection);
}

void X11InputIdle::readEvents()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
            const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
            if (generic->extension == m_xinputOpcode
                && (generic->event_type == XCB_INPUT_RAW_KEY_PRESS
                    || generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS))
                m_lastInput = m_clock.elapsed();
        }
        std::free(event);
    }
}

bool X11InputIdle::buttonHeld()
{
    xcb_query_pointer_reply_t *pointer
        = xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr);
    const bool held
        = pointer && (pointer->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3)) != 0;
    std::free(pointer);
    return held;
}

IdleCheck X11InputIdle::checkUserIdle()
{
    if (!m_connection)
        return {};
    readEvents();
    std::optional<std::chrono::duration<double>> since;
    if (m_lastInput)
        since = std::chrono::duration<double>(m_clock.elapsed() - *m_lastInput);
    // Open pop-up menus of other programs are not looked for: reading their window types takes
    // a walk over every window on each check.
    return decide(buttonHeld(), since, false);
}

} // namespace tessaly

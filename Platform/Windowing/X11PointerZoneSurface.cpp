/*
 * Keeps a pool of invisible X11 windows over a region and reports pointerCrossed when the pointer
 * enters or leaves one of them, or, while following, when it moves at all. Two connections are at
 * work: the windows live on Qt's own, whose events arrive through the native event filter, and raw
 * motion comes over a second one, read when its socket notifier fires. Neither path says where the
 * pointer is; the signal only tells the owner to look. Requests are buffered by xcb, so each
 * public change ends with a flush of the connection it used.
 */
#include "Platform/Windowing/X11PointerZoneSurface.h"

#include "Core/Logging.h"
#include "Platform/Windowing/Xcb.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstdlib>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcPointerZone, "hotside")

namespace {
xcb_window_t rootOf(xcb_connection_t *connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// Qt's global coordinates are device-independent; the server counts pixels.
QRect toPixels(const QRect &rect)
{
    // At a ratio of 1.5, a rectangle at (100, 0) sized 4 x 1000 becomes (150, 0) sized 6 x 1500.
    // Without a screen the ratio is 1 and the numbers pass through unchanged.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    return QRect(qRound(rect.x() * ratio), qRound(rect.y() * ratio), qRound(rect.width() * ratio),
        qRound(rect.height() * ratio));
}

} // namespace

X11PointerZoneSurface::X11PointerZoneSurface(QObject *parent)
    : PointerZoneSurface(parent)
{
    // Outside an X11 session no filter goes in, and the two setters return early by the same
    // check.
    if (xcb::qtConnection())
        QCoreApplication::instance()->installNativeEventFilter(this);
}

X11PointerZoneSurface::~X11PointerZoneSurface()
{
    xcb_connection_t *connection = xcb::qtConnection();
    if (!connection)
        return;
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    // The server-side windows belong to Qt's connection, which outlives this object, so they have
    // to be destroyed one by one; unmapped ones are included.
    for (const uint32_t window : m_windows)
        xcb_destroy_window(connection, window);
    xcb_flush(connection);
    // The notifier goes first, because disconnecting closes the descriptor it watches.
    m_motionNotifier.reset();
    if (m_motion)
        xcb_disconnect(m_motion);
}

void X11PointerZoneSurface::setArea(const QRegion &area)
{
    xcb_connection_t *connection = xcb::qtConnection();
    if (!connection)
        return;
    std::vector<QRect> rects(area.begin(), area.end());
    // The pool grows and never shrinks. Going from three rectangles to one unmaps windows 1 and 2
    // but keeps them; a later area of two maps window 1 again without creating anything. m_windows
    // and m_mapped grow together and share their index.
    while (m_windows.size() < rects.size()) {
        const xcb_window_t id = xcb_generate_id(connection);
        // The values must stand in the order of their mask bits: override-redirect comes before
        // the event mask.
        const uint32_t values[] = { 1, XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW };
        // The 1 x 1 size is a placeholder, since X refuses a window of zero size. An input-only
        // window must have depth 0 and no border.
        xcb_create_window(connection, 0, id, rootOf(connection), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
            XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        m_windows.push_back(id);
        m_mapped.push_back(false);
    }
    for (size_t i = 0; i < m_windows.size(); ++i) {
        if (i < rects.size()) {
            const QRect pixels = toPixels(rects[i]);
            const uint32_t geometry[] = { uint32_t(pixels.x()), uint32_t(pixels.y()),
                uint32_t(pixels.width()), uint32_t(pixels.height()) };
            // Geometry is sent before the map request, so a new window does not appear first as
            // its placeholder in the corner.
            xcb_configure_window(connection, m_windows[i],
                XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                    | XCB_CONFIG_WINDOW_HEIGHT,
                geometry);
            if (!m_mapped[i]) {
                xcb_map_window(connection, m_windows[i]);
                m_mapped[i] = true;
            }
        } else if (m_mapped[i]) {
            xcb_unmap_window(connection, m_windows[i]);
            m_mapped[i] = false;
        }
    }
    // Raised on every change of area, since windows opened meanwhile may cover the zone and would
    // then take its enter events.
    raise();
    xcb_flush(connection);
}

void X11PointerZoneSurface::raise()
{
    xcb_connection_t *connection = xcb::qtConnection();
    const uint32_t values[] = { XCB_STACK_MODE_ABOVE };
    for (const uint32_t window : m_windows)
        xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_STACK_MODE, values);
}

namespace {

// Raw motion reaches a client that selected it on the root window of a master device, whichever
// window lies under the pointer, and takes nothing from that window.
struct RawMotionMask {
    // The request reads the mask words directly after the head, so the two fields must stay
    // adjacent and in this order. The 1 is the number of 32-bit mask words that follow.
    xcb_input_event_mask_t head { XCB_INPUT_DEVICE_ALL_MASTER, 1 };
    uint32_t mask = 0;
};

} // namespace

void X11PointerZoneSurface::setFollowingPointer(bool following)
{
    if (following == m_following || !xcb::qtConnection())
        return;
    m_following = following;
    if (!openMotionConnection())
        return;
    RawMotionMask mask;
    // A zero mask withdraws the selection. The connection stays open, so the next follow needs
    // only a new selection.
    mask.mask = following ? uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_MOTION) : 0;
    xcb_input_xi_select_events(m_motion, m_motionRoot, 1, &mask.head);
    xcb_flush(m_motion);
}

bool X11PointerZoneSurface::openMotionConnection()
{
    // One attempt per object: after a failure, later calls return false at once and the warning is
    // not logged again.
    if (m_motionTried)
        return m_motion != nullptr;
    m_motionTried = true;
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect reports failure through an error state on the object it returns, and that object
    // still has to be disconnected.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        qCWarning(lcPointerZone) << "hot zone: no connection of its own to the X server; the zone beside the panel "
                                    "notices only the panel";
        return false;
    }
    // This reply belongs to the connection and must not be freed, unlike the version reply below.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_input_id);
    // XInput 2 expects a client to announce its version before it selects events, so this query is
    // more than a check.
    xcb_input_xi_query_version_reply_t *version = extension && extension->present
        ? xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr)
        : nullptr;
    const bool xi2 = version && version->major_version >= 2;
    std::free(version);
    if (!xi2) {
        xcb_disconnect(connection);
        qCWarning(lcPointerZone) << "hot zone: the X server has no XInput 2; the zone beside the panel notices only "
                                    "the panel";
        return false;
    }
    m_motion = connection;
    // The server assigns the extension's opcode at run time; readMotion needs it to recognise
    // XInput events.
    m_xinputOpcode = extension->major_opcode;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps to the screen the display name chose: for screen 1, one step from the first.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    m_motionRoot = screens.data ? screens.data->root : 0;
    m_motionNotifier
        = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
    connect(m_motionNotifier.get(), &QSocketNotifier::activated, this, [this] { readMotion(); });
    return true;
}

void X11PointerZoneSurface::readMotion()
{
    bool moved = false;
    // Drains the queue completely. The notifier watches only the socket, so an event left in xcb's
    // own queue would wait until more data arrived.
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_motion)) {
        const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
        // The top bit of response_type marks events sent by another client and is masked off. An
        // event_type has meaning only together with its extension, hence all three tests.
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC && generic->extension == m_xinputOpcode
            && generic->event_type == XCB_INPUT_RAW_MOTION)
            moved = true;
        std::free(event);
    }
    // One report for a burst of moves; the owner reads where the pointer is now. Moves still
    // in flight after following stopped report nothing.
    if (moved && m_following)
        Q_EMIT pointerCrossed();
}

bool X11PointerZoneSurface::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_ENTER_NOTIFY && type != XCB_LEAVE_NOTIFY)
        return false;
    // Enter and leave events share their layout.
    const auto *crossing = static_cast<const xcb_enter_notify_event_t *>(message);
    // The filter sees the crossings of Qt's windows too; those are passed on, and only events of
    // the pool are consumed.
    if (std::find(m_windows.begin(), m_windows.end(), crossing->event) == m_windows.end())
        return false;
    Q_EMIT pointerCrossed();
    return true;
}

} // namespace tessaly

#include "Platform/Windowing/X11PointerZoneSurface.h"

#include "Platform/Windowing/Xcb.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace tessaly {

namespace {
xcb_window_t rootOf(xcb_connection_t *connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// Qt's global coordinates are device-independent; the server counts pixels.
QRect toPixels(const QRect &rect)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    return QRect(qRound(rect.x() * ratio), qRound(rect.y() * ratio), qRound(rect.width() * ratio),
        qRound(rect.height() * ratio));
}

} // namespace

X11PointerZoneSurface::X11PointerZoneSurface(QObject *parent)
    : PointerZoneSurface(parent)
{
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
    for (const uint32_t window : m_windows)
        xcb_destroy_window(connection, window);
    xcb_flush(connection);
}

void X11PointerZoneSurface::setArea(const QRegion &area)
{
    xcb_connection_t *connection = xcb::qtConnection();
    if (!connection)
        return;
    std::vector<QRect> rects(area.begin(), area.end());
    while (m_windows.size() < rects.size()) {
        const xcb_window_t id = xcb_generate_id(connection);
        const uint32_t values[] = { 1, XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW };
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
    if (std::find(m_windows.begin(), m_windows.end(), crossing->event) == m_windows.end())
        return false;
    Q_EMIT pointerCrossed();
    return true;
}

} // namespace tessaly

#pragma once

#include "Platform/Windowing/PointerZoneSurface.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <memory>
#include <vector>

struct xcb_connection_t;
class QSocketNotifier;

namespace tessaly {

// The zone as X11 input-only windows, one per rectangle of the area, on Qt's own connection:
// they draw nothing, so no grab of the screen ever contains them, and they are override-redirect,
// so the window manager neither decorates nor moves them. The server's enter and leave events
// reach us through Qt's native event filter; nothing polls. Following the pointer selects
// XInput 2 raw motion on the root window over a connection of our own, only while asked to, so
// the program is woken by the pointer's moves only then. Without an X11 session it does nothing.
class X11PointerZoneSurface final : public PointerZoneSurface, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit X11PointerZoneSurface(QObject *parent = nullptr);
    ~X11PointerZoneSurface() override;

    void setArea(const QRegion &area) override;
    void setFollowingPointer(bool following) override;

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    void raise();
    bool openMotionConnection();
    void readMotion();

    std::vector<uint32_t> m_windows;
    std::vector<bool> m_mapped;
    bool m_following = false;
    // The connection for raw motion, opened on the first follow; none when the server has no
    // XInput 2.
    xcb_connection_t *m_motion = nullptr;
    bool m_motionTried = false;
    uint32_t m_motionRoot = 0;
    uint8_t m_xinputOpcode = 0;
    std::unique_ptr<QSocketNotifier> m_motionNotifier;
};

} // namespace tessaly

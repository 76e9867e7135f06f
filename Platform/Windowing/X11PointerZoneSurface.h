#pragma once

#include "Platform/Windowing/PointerZoneSurface.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <vector>

namespace tessaly {

// The zone as X11 input-only windows, one per rectangle of the area, on Qt's own connection:
// they draw nothing, so no grab of the screen ever contains them, and they are override-redirect,
// so the window manager neither decorates nor moves them. The server's enter and leave events
// reach us through Qt's native event filter; nothing polls. Without an X11 session it does
// nothing.
class X11PointerZoneSurface final : public PointerZoneSurface, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit X11PointerZoneSurface(QObject *parent = nullptr);
    ~X11PointerZoneSurface() override;

    void setArea(const QRegion &area) override;

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    void raise();

    std::vector<uint32_t> m_windows;
    std::vector<bool> m_mapped;
};

} // namespace tessaly

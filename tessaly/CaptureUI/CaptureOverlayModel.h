#pragma once

#include "tessaly/CaptureUI/CaptureTypes.h"

#include <QObject>

namespace tessaly {

// The overlay mode the control bar highlights; notifies only on a change. Main thread.
class CaptureOverlayModel : public QObject {
    Q_OBJECT
public:
    explicit CaptureOverlayModel(CaptureOverlayMode mode, QObject *parent = nullptr)
        : QObject(parent)
        , m_mode(mode)
    {
    }
    CaptureOverlayMode mode() const { return m_mode; }
    void setMode(CaptureOverlayMode mode)
    {
        if (mode == m_mode)
            return;
        m_mode = mode;
        Q_EMIT modeChanged(mode);
    }

Q_SIGNALS:
    void modeChanged(tessaly::CaptureOverlayMode mode);

private:
    CaptureOverlayMode m_mode;
};

} // namespace tessaly

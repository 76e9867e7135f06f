#pragma once

#include "Platform/PanelWindow/PanelWindowSystem.h"

class QScreen;

namespace tessaly {

// What every desktop layer of the panel reads from Qt alone: the displays (Qt's screens, the
// work area as visible frame), the pointer and the mouse buttons, and the flip between the
// panel's coordinates and Qt's. The window hints and the active window are the session's.
class QtScreensPanelWindowSystem : public PanelWindowSystem {
    Q_OBJECT
public:
    explicit QtScreensPanelWindowSystem(QObject *parent = nullptr);

    std::vector<PanelScreen> screens() const override;
    std::optional<QPointF> pointerLocation() const override;
    bool mouseButtonsPressed() const override;
    QRect toNative(const QRectF &frame) const override;
    QRectF fromNative(const QRect &geometry) const override;

private:
    void watchScreen(QScreen *screen);
    // The y of the virtual desktop's bottom edge in Qt coordinates: where the panel's y is 0.
    double flipBase() const;
};

} // namespace tessaly

#pragma once

#include <QRectF>
#include <QString>

namespace tessaly {

// One display as the panel sees it. Both rectangles use the panel's own coordinates: origin at
// the bottom-left of the virtual desktop, y growing upwards. `visibleFrame` leaves out what the
// desktop reserves (panels, docks: the work area).
struct PanelScreen {
    QString name;
    QRectF frame;
    QRectF visibleFrame;

    friend bool operator==(const PanelScreen &, const PanelScreen &) = default;
};

} // namespace tessaly

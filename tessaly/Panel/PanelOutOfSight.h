#pragma once

#include <QPoint>
#include <QSize>
#include <Qt>

class QWidget;

namespace tessaly {

// A hidden window mapped where no screen reaches, so that its first map, layout and paint happen
// before anyone waits for them: past the window manager (which would pull a window it manages
// partly back onto a screen) and without taking the focus, with its backing store set up at the
// window's size. Nothing shows. Holds what map() changed, for unmap() to put back. Main thread.
struct PanelOutOfSight {
    Qt::WindowFlags flags;
    bool showedWithoutActivating = false;

    static PanelOutOfSight map(QWidget &window, const QPoint &origin, const QSize &size);
    // Unmaps the window and gives it back to the window manager.
    void unmap(QWidget &window) const;
};

} // namespace tessaly

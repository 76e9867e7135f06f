#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

class QScreen;
class QWidget;

namespace tessaly {

// Where an ordinary window of ours opens: centred on the available area of the screen under the
// pointer, since that is where the user is looking when a menu item or a notice opens it.
struct WindowPlacement {
    // The screen under the pointer, else the primary screen; null without any screen.
    static QScreen *screenUnderPointer();
    // Resizes `window` to `size` and centres it on the screen under the pointer.
    static void place(QWidget *window, const QSize &size);

    // A window that belongs to something on screen (a row of the panel) opens beside it instead.
    // The screen that shows `anchor` (its centre), else the primary screen; null without any.
    static QScreen *screenOf(std::optional<QRect> anchor);
    // Where a window of `size` stands beside `anchor` within `area` (the available area of the
    // anchor's screen): left of it when the anchor lies in the right half of the area (a panel
    // at the right edge), right of it otherwise; level with the anchor's middle; never beyond
    // the area.
    static QPoint beside(QRect anchor, QSize size, QRect area);
    // `anchor` widened to the whole width of `panel` when it lies inside that window, so that a
    // window beside it stands clear of the panel, level with the row.
    static QRect clearOf(QRect anchor, QRect panel);
};

} // namespace tessaly

#pragma once

#include <QSize>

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
};

} // namespace tessaly

#include "tessaly/UIKit/WindowPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace tessaly {

QScreen *WindowPlacement::screenUnderPointer()
{
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

void WindowPlacement::place(QWidget *window, const QSize &size)
{
    window->resize(size);
    QScreen *screen = screenUnderPointer();
    if (!screen)
        return;
    QRect frame(QPoint(), size);
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace tessaly

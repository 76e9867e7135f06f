/*
 * Picks a screen from the pointer or an anchor rectangle, with the primary screen as fallback, and
 * works out window positions in global coordinates.
 */
#include "tessaly/UIKit/WindowPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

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

QScreen *WindowPlacement::screenOf(std::optional<QRect> anchor)
{
    if (anchor) {
        if (QScreen *screen = QGuiApplication::screenAt(anchor->center()))
            return screen;
    }
    if (QScreen *primary = QGuiApplication::primaryScreen())
        return primary;
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

QPoint WindowPlacement::beside(QRect anchor, QSize size, QRect area)
{
    const bool leftOfAnchor = anchor.center().x() > area.center().x();
    // QRect::right() is left + width - 1, so the + 1 makes the window touch the anchor without
    // overlapping it.
    int x = leftOfAnchor ? anchor.left() - size.width() : anchor.right() + 1;
    int y = anchor.center().y() - size.height() / 2;
    // std::clamp needs low <= high, so the upper bound is raised to the near edge; a window larger
    // than the area starts there. With an area 1920 wide from 0 and a width of 400, x stays within
    // 0 to 1520.
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    return { x, y };
}

QRect WindowPlacement::clearOf(QRect anchor, QRect panel)
{
    // Only the anchor's centre counts: a partial overlap leaves it unchanged.
    if (panel.isNull() || !panel.contains(anchor.center()))
        return anchor;
    return QRect(panel.left(), anchor.top(), panel.width(), anchor.height());
}

} // namespace tessaly

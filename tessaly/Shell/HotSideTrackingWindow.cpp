/*
 * Places a thin, frameless window on one side of the primary screen and passes pointer entry and
 * exit to two optional callbacks. Nothing here listens for screen changes, so updateFrame() has to
 * be called again after one.
 */
#include "tessaly/Shell/HotSideTrackingWindow.h"

#include "Platform/Windowing/WindowHints.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace tessaly {

HotSideTrackingWindow::HotSideTrackingWindow()
    : QWidget(nullptr,
          Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
              | Qt::X11BypassWindowManagerHint)
{
    setObjectName(QStringLiteral("tessalyHotSide"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAccessibleName(tr("Screen edge for recent screenshots"));
    // Forces the native window to exist; before that windowHandle() can be null and the desktop
    // hint would be skipped.
    winId();
    if (QWindow *handle = windowHandle())
        WindowHints::setOnAllDesktops(*handle);
}

QRect HotSideTrackingWindow::frameFor(const QRect &area, bool rightEdge)
{
    // For the right edge of an area at x 0 and 1920 wide, 0 + 1920 - 2 = 1918, so the strip covers
    // columns 1918 and 1919.
    const int x = rightEdge ? area.x() + area.width() - thickness : area.x();
    return { x, area.y(), thickness, area.height() };
}

void HotSideTrackingWindow::updateFrame(bool rightEdge)
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(frameFor(screen->availableGeometry(), rightEdge));
}

void HotSideTrackingWindow::enterEvent(QEnterEvent *event)
{
    // Set before the callback, so isPointerInside() is already true inside onEnter.
    m_inside = true;
    if (onEnter)
        onEnter();
    QWidget::enterEvent(event);
}

void HotSideTrackingWindow::leaveEvent(QEvent *event)
{
    m_inside = false;
    if (onExit)
        onExit();
    QWidget::leaveEvent(event);
}

} // namespace tessaly

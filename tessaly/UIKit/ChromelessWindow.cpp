#include "tessaly/UIKit/ChromelessWindow.h"

#include <QResizeEvent>

namespace tessaly {

ChromelessWindow::ChromelessWindow(quint32 styleMask, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setStyleMask(styleMask);
}

void ChromelessWindow::setStyleMask(quint32 mask)
{
    m_styleMask = mask & ~(closable | miniaturizable | resizable);
    applyStyle();
}

void ChromelessWindow::applyStyle()
{
    // No close, minimise or maximise buttons, ever. Full-size content draws over the title
    // area, which on this desktop means no window-manager decoration at all.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if (m_styleMask & fullSizeContentView)
        flags |= Qt::FramelessWindowHint;
    else if (m_styleMask & titled)
        flags |= Qt::WindowTitleHint;
    const bool wasVisible = isVisible();
    setWindowFlags(flags);
    if (wasVisible)
        show();
}

void ChromelessWindow::resizeEvent(QResizeEvent *event)
{
    // The program sizes the window; the user cannot: pin the size hints to the current size.
    QWidget::resizeEvent(event);
    if (minimumSize() != event->size() || maximumSize() != event->size())
        setFixedSize(event->size());
}

} // namespace tessaly

#include "tessaly/UIKit/OwnWindows.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPoint>
#include <QWidget>
#include <QWindow>

namespace tessaly::OwnWindows {

bool openedFrom(const QWindow *window, const QWindow *surface)
{
    if (!window || !surface)
        return false;
    for (const QWindow *at = window; at; at = at->transientParent()) {
        if (at == surface)
            return true;
        // A native child window (embedded in another) belongs to the window it sits in.
        for (const QObject *up = at->parent(); up; up = up->parent()) {
            if (up == surface)
                return true;
        }
    }
    return false;
}

bool takesNoFocus(const QWindow *window)
{
    return window && window->flags().testFlag(Qt::WindowDoesNotAcceptFocus);
}

bool isTrayIcon(const QWindow *window)
{
    if (!window)
        return false;
    // Qt's tray icon on X11 is a widget window of its own, embedded by the tray host.
    for (const QWidget *top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() == window)
            return top->inherits("QSystemTrayIconSys");
    }
    return false;
}

bool isPartOf(const QWindow *window, const QWindow *surface)
{
    return openedFrom(window, surface) || (surface && (takesNoFocus(window) || isTrayIcon(window)));
}

QWindow *partAt(const QPoint &globalPosition, const QWindow *surface)
{
    if (!surface)
        return nullptr;
    QWindow *found = nullptr;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window == surface || !window->isVisible() || !window->frameGeometry().contains(globalPosition)
            || !isPartOf(window, surface))
            continue;
        // A window opened from one already found lies over it (a menu over the preview).
        if (!found || openedFrom(window, found))
            found = window;
    }
    return found;
}

} // namespace tessaly::OwnWindows

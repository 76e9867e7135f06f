#include "tessaly/UIKit/OwnWindows.h"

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

bool isPartOf(const QWindow *window, const QWindow *surface)
{
    return openedFrom(window, surface) || (surface && takesNoFocus(window));
}

} // namespace tessaly::OwnWindows

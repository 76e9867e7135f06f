#include "tessaly/Notifications/NotificationForegroundState.h"

#include <QGuiApplication>
#include <QWindow>

namespace tessaly {

bool NotificationForegroundState::noAppWindowVisible()
{
    const auto windows = QGuiApplication::topLevelWindows();
    for (const QWindow *window : windows) {
        if (!window->isVisible())
            continue;
        const Qt::WindowFlags flags = window->flags();
        if (flags.testFlag(Qt::WindowDoesNotAcceptFocus) || flags.testFlag(Qt::WindowTransparentForInput))
            continue;
        const Qt::WindowType type = window->type();
        if (type == Qt::ToolTip || type == Qt::Popup)
            continue;
        return false;
    }
    return true;
}

} // namespace tessaly

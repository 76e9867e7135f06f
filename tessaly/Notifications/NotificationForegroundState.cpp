/*
 * Decides whether the user could currently be looking at one of the program's windows, by ruling
 * out top-level windows that do not count and answering false at the first that remains.
 */
#include "tessaly/Notifications/NotificationForegroundState.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace tessaly {

namespace {

// Touching is not enough: on a single screen 1920 wide starting at 0, a frame starting at x = 1920
// is outside.
bool onSomeScreen(const QRect &frame)
{
    const auto screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(),
        [&frame](const QScreen *screen) { return screen->geometry().intersects(frame); });
}

} // namespace

bool NotificationForegroundState::noAppWindowVisible()
{
    const auto windows = QGuiApplication::topLevelWindows();
    for (const QWindow *window : windows) {
        if (!window->isVisible())
            continue;
        // Windows that take no focus or no input cannot be in use, even when visible.
        const Qt::WindowFlags flags = window->flags();
        if (flags.testFlag(Qt::WindowDoesNotAcceptFocus) || flags.testFlag(Qt::WindowTransparentForInput))
            continue;
        const Qt::WindowType type = window->type();
        if (type == Qt::ToolTip || type == Qt::Popup)
            continue;
        // The panel warms up mapped outside every screen: a window no one can see is not in front.
        if (!onSomeScreen(window->frameGeometry()))
            continue;
        return false;
    }
    // Also the answer when there are no windows at all.
    return true;
}

} // namespace tessaly

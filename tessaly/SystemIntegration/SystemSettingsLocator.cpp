/*
 * Picks the desktop's settings window out of a window snapshot and pairs it with a screen. The
 * asynchronous overload fetches the windows, converts their frames to Qt coordinates and lists the
 * screens primary first, then hands both to the synchronous overload, which does the choosing from
 * its arguments alone. The screen index that comes back only has meaning against that same screen
 * order.
 */
#include "tessaly/SystemIntegration/SystemSettingsLocator.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace tessaly {

const QStringList &SystemSettingsLocator::settingsClassNames()
{
    static const QStringList names { QStringLiteral("Gnome-control-center"), QStringLiteral("systemsettings"),
        QStringLiteral("Xfce4-settings-manager"), QStringLiteral("Mate-control-center"),
        QStringLiteral("Cinnamon-settings.py"), QStringLiteral("Budgie-control-center") };
    return names;
}

std::optional<SystemSettingsLocator::Match> SystemSettingsLocator::locate(
    const std::vector<CaptureWindow> &windows, const std::vector<QRect> &screens)
{
    const CaptureWindow *chosen = nullptr;
    qint64 chosenArea = 0;
    for (const CaptureWindow &window : windows) {
        if (!settingsClassNames().contains(window.className))
            continue;
        // An invalid frame counts as area 0, so it can be chosen first but gives way to any later
        // match with a valid frame. Widening to qint64 before multiplying keeps the product from
        // overflowing int.
        const qint64 area = window.frame.isValid() ? qint64(window.frame.width()) * window.frame.height() : 0;
        // Only a strictly larger window replaces the choice: the front one wins a tie.
        if (!chosen || area > chosenArea) {
            chosen = &window;
            chosenArea = area;
        }
    }
    if (!chosen || !chosen->frame.isValid() || screens.empty())
        return std::nullopt;
    int screen = 0;
    for (size_t i = 0; i < screens.size(); ++i) {
        if (screens[i].intersects(chosen->frame)) {
            screen = int(i);
            break;
        }
    }
    return Match { chosen->frame, screen };
}

QCoro::Task<std::optional<SystemSettingsLocator::Result>> SystemSettingsLocator::locate(
    ScreenCapture &capture)
{
    if (!capture.isAvailable())
        co_return std::nullopt;
    ShareableContent content;
    try {
        content = co_await capture.shareableContent(QCoreApplication::applicationPid());
    } catch (const ScreenCaptureError &) {
        co_return std::nullopt;
    }
    // The capture layer counts root pixels; Qt's coordinates are device-independent.
    QList<QScreen *> qtScreens = QGuiApplication::screens();
    if (QScreen *primary = QGuiApplication::primaryScreen()) {
        qtScreens.removeOne(primary);
        qtScreens.prepend(primary);
    }
    const double ratio = qtScreens.isEmpty() ? 1.0 : qtScreens.front()->devicePixelRatio();
    for (CaptureWindow &window : content.windows) {
        const QRectF frame(window.frame);
        // With a ratio of 2, a frame at (200, 100) sized 801 × 600 becomes (100, 50) sized 400.5 ×
        // 300, and toAlignedRect() rounds outward to a width of 401.
        window.frame = QRectF(frame.topLeft() / ratio, frame.size() / ratio).toAlignedRect();
    }
    std::vector<QRect> geometries;
    for (const QScreen *screen : std::as_const(qtScreens))
        geometries.push_back(screen->geometry());
    const std::optional<Match> match = locate(content.windows, geometries);
    if (!match)
        co_return std::nullopt;
    // The index is in range: geometries has one entry per screen in the same order, and an empty
    // list gives no match.
    co_return Result { match->frame, qtScreens.at(match->screen) };
}

} // namespace tessaly

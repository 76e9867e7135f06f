/*
 * Reads displays, pointer and mouse buttons from Qt on each call and turns them into the panel's
 * upward-growing coordinates. Nothing is cached: the conversions all go through flipBase(), so
 * they follow the current layout, and the connections made at construction only tell listeners to
 * read again.
 */
#include "Platform/PanelWindow/QtScreensPanelWindowSystem.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace tessaly {

QtScreensPanelWindowSystem::QtScreensPanelWindowSystem(QObject *parent)
    : PanelWindowSystem(parent)
{
    if (!qGuiApp)
        return;
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    // A display added later needs its own geometry connections, made before listeners hear of it.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watchScreen(screen);
        Q_EMIT screensChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &PanelWindowSystem::screensChanged);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &PanelWindowSystem::screensChanged);
}

void QtScreensPanelWindowSystem::watchScreen(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, &PanelWindowSystem::screensChanged);
    connect(screen, &QScreen::availableGeometryChanged, this, &PanelWindowSystem::screensChanged);
}

double QtScreensPanelWindowSystem::flipBase() const
{
    QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return 0;
    const QRect virtualArea = primary->virtualGeometry();
    // y plus height, because QRect::bottom() is one less for historical reasons. Displays 1080
    // high at y 0 and y 200 give 1280.
    return virtualArea.y() + virtualArea.height();
}

QRect QtScreensPanelWindowSystem::toNative(const QRectF &frame) const
{
    // Expects a normalized frame; toAlignedRect() rounds outwards, so the native rectangle covers
    // all of a fractional frame.
    return QRectF(frame.x(), flipBase() - frame.y() - frame.height(), frame.width(), frame.height())
        .toAlignedRect();
}

QRectF QtScreensPanelWindowSystem::fromNative(const QRect &geometry) const
{
    return QRectF(
        geometry.x(), flipBase() - geometry.y() - geometry.height(), geometry.width(), geometry.height());
}

std::vector<PanelScreen> QtScreensPanelWindowSystem::screens() const
{
    std::vector<PanelScreen> result;
    QScreen *primary = QGuiApplication::primaryScreen();
    QList<QScreen *> all = QGuiApplication::screens();
    // Moves the primary display to the front, as the interface promises, and keeps the others in
    // Qt's order.
    if (primary && all.removeOne(primary))
        all.prepend(primary);
    for (QScreen *screen : std::as_const(all)) {
        // Qt on X11 reports a zero-sized placeholder screen while no output is connected.
        if (screen->geometry().isEmpty())
            continue;
        result.push_back(
            { screen->name(), fromNative(screen->geometry()), fromNative(screen->availableGeometry()) });
    }
    return result;
}

std::optional<QPointF> QtScreensPanelWindowSystem::pointerLocation() const
{
    if (!QGuiApplication::primaryScreen())
        return std::nullopt;
    const QPoint at = QCursor::pos();
    // A point has no height to subtract: with a base of 1080, Qt's y 0 becomes 1080 and 1079
    // becomes 1.
    return QPointF(at.x(), flipBase() - at.y());
}

bool QtScreensPanelWindowSystem::mouseButtonsPressed() const
{
    return QGuiApplication::mouseButtons() != Qt::NoButton;
}

} // namespace tessaly

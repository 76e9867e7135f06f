/*
 * Draws the crosshair as a pixmap and wraps it in a cursor. Path coordinates are logical pixels,
 * which the pixmap's device pixel ratio scales up.
 */
#include "tessaly/UIKit/AppCursor.h"

#include "tessaly/UIKit/DesignTokens.h"

#include <QPainter>
#include <QPainterPath>

namespace tessaly {

QPixmap AppCursor::crosshairImage(qreal devicePixelRatio)
{
    QPixmap image(QSize(30, 30) * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainterPath path;
    path.moveTo(15, 0);
    path.lineTo(15, 11);
    path.moveTo(15, 19);
    path.lineTo(15, 30);
    path.moveTo(0, 15);
    path.lineTo(11, 15);
    path.moveTo(19, 15);
    path.lineTo(30, 15);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 3 px white stroke goes first, so the 1.5 px accent stroke leaves 0.75 px of white on
    // each side.
    painter.strokePath(path, QPen(withOpacity(Qt::white, 0.9), 3));
    painter.strokePath(path, QPen(AppColor::accent(), 1.5));
    return image;
}

QCursor AppCursor::crosshair()
{
    return QCursor(crosshairImage(), 15, 15);
}

} // namespace tessaly

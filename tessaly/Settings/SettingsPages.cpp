/*
 * Holds the drawing and layout helpers that the settings pages and the sidebar share.
 */
#include "tessaly/Settings/SettingsPages.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWidget>

namespace tessaly {

QColor SettingsPages::withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

QPixmap SettingsPages::symbolTile(
    SymbolIcon icon, int side, int symbolSide, qreal radius, const QColor &fill, const QColor &tint)
{
    constexpr qreal ratio = 2;
    // The pixmap is allocated in device pixels: a side of 20 gives 40 x 40. Setting the ratio
    // before painting lets all later coordinates stay in points.
    QPixmap tile(QSize(side, side) * ratio);
    tile.setDevicePixelRatio(ratio);
    // A new pixmap has undefined content, so the corners outside the rounded shape must be cleared
    // first.
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, side, side), radius, radius);
    painter.fillPath(shape, fill);
    // Dividing by 2.0 keeps half points: side 20 and symbol 11 give 4.5.
    const qreal offset = (side - symbolSide) / 2.0;
    painter.drawPixmap(QPointF(offset, offset), symbolIconTinted(icon, tint, symbolSide, ratio));
    return tile;
}

QWidget *SettingsPages::column(const QList<QWidget *> &cards)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);
    // Pages pass null for a card that does not apply. Adding a card to the layout makes the page
    // its parent.
    for (QWidget *card : cards)
        if (card)
            layout->addWidget(card);
    layout->addStretch(1);
    return page;
}

} // namespace tessaly

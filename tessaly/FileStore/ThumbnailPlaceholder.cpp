/*
 * Paints a faint fill with a themed symbol centred on it; paintSymbol() keeps no state, so other
 * painters can call it for their own frames.
 */
#include "tessaly/FileStore/ThumbnailPlaceholder.h"

#include <QIcon>
#include <QPainter>

#include <algorithm>

namespace tessaly {

ThumbnailPlaceholder::ThumbnailPlaceholder(QWidget *parent)
    : QWidget(parent)
{
    // Clicks go through to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ThumbnailPlaceholder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor fill = palette().color(QPalette::PlaceholderText);
    fill.setAlphaF(0.2f);
    painter.fillRect(rect(), fill);
    paintSymbol(painter, rect());
}

void ThumbnailPlaceholder::paintSymbol(QPainter &painter, const QRect &frame)
{
    // Half the frame's shorter side, at most 32 px: a small row keeps a margin around it.
    const int side = std::min(std::min(frame.width(), frame.height()) / 2, 32);
    // A 40 x 60 frame gets a 20 px symbol; a frame under 2 px gets none.
    if (side <= 0)
        return;
    const QIcon icon = QIcon::fromTheme(QStringLiteral("image-x-generic"));
    // A theme without this icon leaves just the fill.
    if (!icon.isNull()) {
        const QRect target(frame.center() - QPoint(side / 2, side / 2), QSize(side, side));
        icon.paint(&painter, target, Qt::AlignCenter, QIcon::Disabled);
    }
}

} // namespace tessaly

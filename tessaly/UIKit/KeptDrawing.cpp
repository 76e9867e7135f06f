#include "tessaly/UIKit/KeptDrawing.h"

#include <QPainter>
#include <QPixmapCache>

namespace tessaly {

QPixmap KeptDrawing::get(
    const QString &key, QSizeF size, qreal ratio, const std::function<void(QPainter &)> &draw)
{
    const QSize pixels = (size * ratio).toSize();
    const QString fullKey
        = QStringLiteral("%1/%2x%3@%4").arg(key).arg(pixels.width()).arg(pixels.height()).arg(ratio);
    QPixmap drawn;
    if (!QPixmapCache::find(fullKey, &drawn)) {
        drawn = QPixmap(pixels);
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        draw(painter);
        painter.end();
        QPixmapCache::insert(fullKey, drawn);
    }
    drawn.setDevicePixelRatio(ratio);
    return drawn;
}

} // namespace tessaly

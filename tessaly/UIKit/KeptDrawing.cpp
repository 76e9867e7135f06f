#include "tessaly/UIKit/KeptDrawing.h"

#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QWidget>

#include <typeinfo>

namespace tessaly {

namespace {

const char drawsNothingProperty[] = "tessalyDrawsNothing";

// Built at every paint of every kept picture: plain concatenation of whole numbers (the ratio in
// thousandths), where a formatted argument chain and a decimal conversion of the ratio cost more
// than the copy of the picture itself.
QString sizedKey(const QString &key, QSize pixels, qreal ratio)
{
    return key + QLatin1Char('/') + QString::number(pixels.width()) + QLatin1Char('x')
        + QString::number(pixels.height()) + QLatin1Char('@') + QString::number(qRound64(ratio * 1000));
}

bool drawsNothing(const QWidget *widget)
{
    // A plain QWidget, not a subclass (which may paint without declaring a meta-object). The mark
    // is looked for among the dynamic properties first: reading it by name searches every declared
    // property of the widget's class and its bases, for each container at each paint.
    if (typeid(*widget) == typeid(QWidget))
        return true;
    const QList<QByteArray> names = widget->dynamicPropertyNames();
    for (const QByteArray &name : names) {
        if (name == drawsNothingProperty)
            return widget->property(drawsNothingProperty).toBool();
    }
    return false;
}

} // namespace

QPixmap KeptDrawing::get(
    const QString &key, QSizeF size, qreal ratio, const std::function<void(QPainter &)> &draw)
{
    const QSize pixels = (size * ratio).toSize();
    const QString fullKey = sizedKey(key, pixels, ratio);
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

QPixmap KeptDrawing::get(const QString &key, QSizeF size, qreal ratio, const QColor &ground,
    const std::function<void(QPainter &)> &draw)
{
    if (!ground.isValid() || ground.alpha() != 255)
        return get(key, size, ratio, draw);
    const QSize pixels = (size * ratio).toSize();
    const QString fullKey = sizedKey(key, pixels, ratio) + QLatin1String("/on/") + QString::number(ground.rgb());
    QPixmap drawn;
    if (!QPixmapCache::find(fullKey, &drawn)) {
        // Drawn transparent first and then laid on the ground, as a paint would have blended it:
        // some pictures cut into their own alpha (a fade), which an opaque ground cannot take.
        QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(ratio);
        layer.fill(Qt::transparent);
        QPainter painter(&layer);
        draw(painter);
        painter.end();
        QImage opaque(pixels, QImage::Format_RGB32);
        opaque.setDevicePixelRatio(ratio);
        opaque.fill(ground.rgb());
        QPainter blend(&opaque);
        blend.drawImage(0, 0, layer);
        blend.end();
        drawn = QPixmap::fromImage(std::move(opaque));
        QPixmapCache::insert(fullKey, drawn);
    }
    drawn.setDevicePixelRatio(ratio);
    return drawn;
}

QColor KeptDrawing::groundUnder(const QWidget *widget)
{
    if (widget->isWindow() || widget->autoFillBackground())
        return {};
    for (const QWidget *above = widget->parentWidget(); above; above = above->parentWidget()) {
        if (!drawsNothing(above) || above->testAttribute(Qt::WA_StyledBackground)
            || above->testAttribute(Qt::WA_TranslucentBackground)
            || above->testAttribute(Qt::WA_NoSystemBackground))
            return {};
        if (above->isWindow() || above->autoFillBackground()) {
            const QBrush brush = above->palette().brush(above->backgroundRole());
            if (brush.style() != Qt::SolidPattern || brush.color().alpha() != 255)
                return {};
            return brush.color();
        }
    }
    return {};
}

void KeptDrawing::markDrawsNothing(QWidget *container)
{
    container->setProperty(drawsNothingProperty, true);
}

} // namespace tessaly

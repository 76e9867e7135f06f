#pragma once

#include <QPixmap>
#include <QSizeF>
#include <QString>

#include <functional>

class QPainter;

namespace tessaly {

// A picture that is the same every time for the same key (a widget's decoration at one size,
// scheme and pixel ratio): drawn once into a transparent pixmap of `size` device-independent
// pixels at `ratio`, then taken from Qt's pixmap cache until the cache lets it go.
struct KeptDrawing {
    static QPixmap get(
        const QString &key, QSizeF size, qreal ratio, const std::function<void(QPainter &)> &draw);
};

} // namespace tessaly

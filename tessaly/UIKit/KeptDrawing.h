#pragma once

#include <QColor>
#include <QPixmap>
#include <QSizeF>
#include <QString>

#include <functional>

class QPainter;
class QWidget;

namespace tessaly {

// A picture that is the same every time for the same key (a widget's decoration at one size,
// scheme and pixel ratio): drawn once into a transparent pixmap of `size` device-independent
// pixels at `ratio`, then taken from Qt's pixmap cache until the cache lets it go.
//
// Given an opaque `ground` (the colour the widget is painted on), the picture is kept already
// laid onto that colour: painting it is then a plain copy rather than a blend of every pixel.
// The pixels are those the transparent picture blended onto that ground would give.
struct KeptDrawing {
    static QPixmap get(
        const QString &key, QSizeF size, qreal ratio, const std::function<void(QPainter &)> &draw);
    static QPixmap get(const QString &key, QSizeF size, qreal ratio, const QColor &ground,
        const std::function<void(QPainter &)> &draw);

    // The opaque colour `widget` is painted on, or an invalid colour when that is not known: each
    // widget between it and the one that fills its background (the window, or a widget filling
    // its own) draws nothing under its children (a plain QWidget, or one marked below), and that
    // background is one opaque colour. A widget on its own (rendered into an image) has none.
    static QColor groundUnder(const QWidget *widget);
    // Marks a container that never draws anything of its own under its children.
    static void markDrawsNothing(QWidget *container);
};

} // namespace tessaly

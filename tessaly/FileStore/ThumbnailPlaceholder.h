#pragma once

#include <QWidget>

class QPainter;

namespace tessaly {

// What a thumbnail shows while it has no image: the secondary colour at 20 % opacity with a
// "photo" symbol in the middle.
class ThumbnailPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit ThumbnailPlaceholder(QWidget *parent = nullptr);

    // The "photo" symbol in the middle of `frame`, for lists that paint their rows themselves
    // over a well of their own.
    static void paintSymbol(QPainter &painter, const QRect &frame);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tessaly

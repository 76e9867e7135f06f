#pragma once

#include <QWidget>

namespace tessaly {

// What a thumbnail shows while it has no image: the secondary colour at 20 % opacity with a
// "photo" symbol in the middle.
class ThumbnailPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit ThumbnailPlaceholder(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tessaly

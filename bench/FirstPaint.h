#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

namespace tessaly::bench {

// Sets the flag once the watched widget has handled a paint event.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// The floor of a window that shows a picture: a bare widget that paints it scaled to its size.
class BarePicture : public QWidget {
public:
    explicit BarePicture(const QImage &picture)
        : m_picture(picture)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), m_picture);
    }

private:
    const QImage &m_picture;
};

} // namespace tessaly::bench

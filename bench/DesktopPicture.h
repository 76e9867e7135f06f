#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <random>

namespace tessaly::bench {

// A desktop-like picture for the drawing benchmarks: a backdrop, six windows with title bars and
// forty lines of text each, the same on every call. Needs a QGuiApplication (fonts).
inline QImage desktopPicture(QSize size = QSize(3840, 2160))
{
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(40, 70, 110));
    QPainter painter(&image);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> shade(0, 255);
    QFont font(QStringLiteral("Sans"));
    font.setPixelSize(18);
    painter.setFont(font);
    for (int window = 0; window < 6; ++window) {
        const QRect frame(80 + window * 600, 120 + (window % 3) * 500, 1400, 1100);
        painter.fillRect(frame, QColor(250, 250, 250));
        painter.fillRect(QRect(frame.topLeft(), QSize(frame.width(), 36)), QColor(220, 220, 225));
        painter.setPen(QColor(shade(random) / 4, shade(random) / 4, shade(random) / 4));
        for (int line = 0; line < 40; ++line)
            painter.drawText(frame.left() + 20, frame.top() + 70 + line * 26,
                QStringLiteral("Invoice 2026-%1 account 4711 0815 total %2.%3 EUR paid by card")
                    .arg(line)
                    .arg(shade(random) * 37)
                    .arg(shade(random) % 100));
    }
    return image;
}

} // namespace tessaly::bench

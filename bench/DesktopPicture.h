#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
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

// A 1920 x 1080 screenshot of a window with a title bar, a sidebar, a panel and lines of
// "text" strokes, different for each seed and the same for the same one: a PNG of it compresses
// like a real screenshot's. Needs no fonts.
inline QImage textLinesScreenshot(int seed)
{
    constexpr int width = 1920;
    constexpr int height = 1080;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 244));
    QPainter painter(&image);
    painter.fillRect(0, 0, width, 40, QColor(226, 226, 230)); // title bar
    painter.fillRect(0, 40, 320, height - 40, QColor(236, 238, 242)); // sidebar
    painter.fillRect(1200, 140, 640, 420, QColor(255, 255, 255)); // panel
    QRandomGenerator random { quint32(seed) };
    painter.setPen(QPen(QColor(32, 32, 36), 2));
    for (int y = 80; y < height - 30; y += 26) {
        int x = y % 3 == 0 ? 24 : 360;
        const int right = x == 24 ? 300 : 1160;
        while (x < right) {
            const int word = 3 + int(random.bounded(8));
            for (int c = 0; c < word && x < right; ++c, x += 10) {
                const int h = 8 + int(random.bounded(8));
                painter.drawLine(x, y + 16 - h, x + int(random.bounded(6)), y + 16);
            }
            x += 10 + int(random.bounded(16));
        }
    }
    painter.end();
    return image;
}

} // namespace tessaly::bench

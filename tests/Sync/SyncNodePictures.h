#pragma once

// Pictures for the sync node tests of redactions: a screenshot whose band is a fine black and
// white checkerboard (what a redaction over it must leave no trace of), and the pixel spread of
// that band in a picture the library made.

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <cmath>

namespace tessaly::test {

// The band, in normalized coordinates of the picture (top-left origin), and the redaction over it
// as the node's "annotate" command takes it.
inline const QRectF texturedBand(0.1, 0.35, 0.8, 0.3);

inline QJsonArray bandRedaction(const QRectF &band = texturedBand)
{
    return QJsonArray { band.x(), band.y(), band.width(), band.height() };
}

// A 640 x 400 picture, its own by `seed` (the library keeps one row per picture): a grey ground
// with the checkerboard of 4-pixel squares in the band.
inline QImage texturedPicture(int seed)
{
    QImage image(640, 400, QImage::Format_RGB32);
    image.fill(QColor(150 + seed % 60, 170, 190 - seed % 50));
    const QRect band(int(texturedBand.x() * image.width()), int(texturedBand.y() * image.height()),
        int(texturedBand.width() * image.width()), int(texturedBand.height() * image.height()));
    for (int y = band.top(); y <= band.bottom(); ++y) {
        for (int x = band.left(); x <= band.right(); ++x)
            image.setPixel(x, y, ((x / 4 + y / 4) % 2) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    }
    // A few pixels of its own outside the band.
    for (int i = 0; i < 8; ++i)
        image.setPixel(i, 0, qRgb((seed * 37 + i) % 256, (seed * 11) % 256, i * 30));
    return image;
}

// The standard deviation of the grey level inside the band (shrunk by a margin so that the edges
// of the redaction, blended by scaling and JPEG, do not count); -1 for a picture that does not
// read. The checkerboard gives about 127; a solid redaction leaves almost 0.
inline double bandSpread(const QString &file, const QRectF &band = texturedBand, double margin = 0.03)
{
    const QImage image(file);
    if (image.isNull())
        return -1;
    const int x0 = int((band.left() + margin) * image.width());
    const int x1 = int((band.right() - margin) * image.width());
    const int y0 = int((band.top() + margin) * image.height());
    const int y1 = int((band.bottom() - margin) * image.height());
    double sum = 0, sumSq = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const double grey = qGray(image.pixel(x, y));
            sum += grey;
            sumSq += grey * grey;
            ++n;
        }
    }
    if (n == 0)
        return -1;
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, sumSq / n - mean * mean));
}

// Above this the band still shows its squares; below the other the redaction covers it whole.
constexpr double texturedSpread = 40;
constexpr double redactedSpread = 8;

} // namespace tessaly::test

#pragma once

#include "Drawing/Stroke.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace tessaly::test {

constexpr QImage::Format renderFormat = QImage::Format_RGBA8888_Premultiplied;

// High-contrast random noise: every pixel independent, so any surviving correlation with the
// source would show that covered content leaks.
inline QImage noiseImage(int width, int height, unsigned seed = 7, int alpha = 255)
{
    QImage image(width, height, renderFormat);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int value = byte(random) < 128 ? 0 : 255;
            const QColor color(value, byte(random), 255 - value, alpha);
            image.setPixelColor(x, y, color);
        }
    }
    return image;
}

inline QImage filledImage(int width, int height, const QColor &color)
{
    QImage image(width, height, renderFormat);
    image.fill(color);
    return image;
}

inline QColor colorAt(const QImage &image, int x, int y)
{
    return QColor::fromRgba64(image.pixelColor(x, y).rgba64());
}

inline int grayAt(const QImage &image, int x, int y)
{
    return qGray(image.pixel(x, y));
}

// Pearson correlation of the grey levels of two equally sized rectangles.
// A redacted box of noise correlates with the source below this bound: nothing of it survives.
constexpr double redactionCorrelationBound = 0.1;

inline double correlation(const QImage &a, const QRect &inA, const QImage &b, const QRect &inB)
{
    double sumA = 0, sumB = 0, sumAA = 0, sumBB = 0, sumAB = 0;
    const double n = static_cast<double>(inA.width()) * inA.height();
    for (int y = 0; y < inA.height(); ++y) {
        for (int x = 0; x < inA.width(); ++x) {
            const double va = grayAt(a, inA.x() + x, inA.y() + y);
            const double vb = grayAt(b, inB.x() + x, inB.y() + y);
            sumA += va;
            sumB += vb;
            sumAA += va * va;
            sumBB += vb * vb;
            sumAB += va * vb;
        }
    }
    const double cov = sumAB / n - (sumA / n) * (sumB / n);
    const double varA = sumAA / n - (sumA / n) * (sumA / n);
    const double varB = sumBB / n - (sumB / n) * (sumB / n);
    if (varA <= 0 || varB <= 0)
        return 0;
    return cov / std::sqrt(varA * varB);
}

// The grid cell of an image pixel for a grid anchored at the image's bottom-left corner.
inline std::pair<long, long> cellOf(int x, int y, int imageHeight, double cellSize)
{
    return { static_cast<long>(std::floor((x + 0.5) / cellSize)),
        static_cast<long>(std::floor((imageHeight - y - 0.5) / cellSize)) };
}

// Every pixel of `area` (in image coordinates; `patch` starts at area's top-left) equals the
// other pixels of its cell. Returns the number of distinct cell colours seen.
inline int expectUniformCells(const QImage &patch, const QRect &area, int imageHeight, double cellSize)
{
    std::map<std::pair<long, long>, QRgb> seen;
    int mismatches = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb value = patch.pixel(x - area.left(), y - area.top());
            const auto [it, inserted] = seen.emplace(cellOf(x, y, imageHeight, cellSize), value);
            if (!inserted && it->second != value)
                ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
    std::set<QRgb> distinct;
    for (const auto &entry : seen)
        distinct.insert(entry.second);
    return static_cast<int>(distinct.size());
}

inline Stroke makeStroke(Stroke::Tool tool, std::vector<StrokePoint> points, double lineWidth = 4,
    CodableColor color = defaultAnnotationColor)
{
    return Stroke(QUuid::createUuid(), std::move(points), color, lineWidth, tool);
}

inline Stroke redaction(double x0, double y0, double x1, double y1,
    std::optional<Stroke::RedactStyle> style = Stroke::RedactStyle::solid,
    std::optional<Stroke::RedactMask> mask = std::nullopt)
{
    Stroke stroke = makeStroke(Stroke::Tool::redact, { { x0, y0, 1 }, { x1, y1, 1 } });
    stroke.redactStyle = style;
    stroke.redactMask = std::move(mask);
    return stroke;
}

// Pixels of `rect` that differ between two equally sized images.
inline int differingPixels(const QImage &a, const QImage &b, const QRect &rect)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    }
    return count;
}

// Pixels that differ outside `except`.
inline int differingPixelsOutside(const QImage &a, const QImage &b, const QRect &except)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (!except.contains(x, y))
                count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return count;
}

} // namespace tessaly::test

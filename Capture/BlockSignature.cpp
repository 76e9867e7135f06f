/*
 * Reduces a frame to block brightness so that rows can be compared within a tolerance instead of
 * byte for byte. The constructor fills values row by row from the pixels, then averages each run
 * of four rows into coarse. Both tables are row-major with columns entries per row, the layout
 * that rowDistance() and coarseVariance() index by.
 */
#include "Capture/BlockSignature.h"

#include <algorithm>
#include <cmath>

namespace tessaly {

BlockSignature::BlockSignature(const PixelBuffer &buffer)
    : columns(std::min(16, std::max(1, buffer.width)))
    , height(buffer.height)
{
    const int w = buffer.width;
    values.assign(size_t(height) * size_t(columns), 0.0);
    for (int r = 0; r < height; ++r) {
        const auto *row = reinterpret_cast<const QRgb *>(buffer.pixels.constScanLine(r));
        for (int i = 0; i < columns; ++i) {
            // Integer bounds make neighbouring blocks meet without gap or overlap: at width 100
            // with 16 columns, block 0 is pixels 0 to 5, block 1 is 6 to 11 and block 15 is 93 to
            // 99.
            const int x0 = w * i / columns;
            const int x1 = std::max(x0 + 1, w * (i + 1) / columns);
            double sum = 0;
            for (int x = x0; x < x1 && x < w; ++x)
                sum += pixelLuma(qRed(row[x]), qGreen(row[x]), qBlue(row[x]));
            values[size_t(r * columns + i)] = sum / (x1 - x0);
        }
    }
    // Rows left after the last full group of four enter no coarse row: height 10 gives 2 groups
    // and leaves out rows 8 and 9.
    coarseHeight = height / 4;
    coarse.assign(size_t(coarseHeight) * size_t(columns), 0.0);
    for (int g = 0; g < coarseHeight; ++g) {
        for (int i = 0; i < columns; ++i) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += values[size_t((4 * g + k) * columns + i)];
            coarse[size_t(g * columns + i)] = sum * 0.25;
        }
    }
}

// Needs equal column counts and rows inside both signatures; rowsMatch() and measure() compare the
// columns first.
double BlockSignature::rowDistance(int a, const BlockSignature &other, int b) const
{
    double sum = 0;
    for (int i = 0; i < columns; ++i)
        sum += std::abs(values[size_t(a * columns + i)] - other.values[size_t(b * other.columns + i)]);
    return sum / columns;
}

double lumaVariance(const std::vector<double> &profile, int start, int count)
{
    if (count <= 0 || start < 0 || size_t(start + count) > profile.size())
        return 0;
    double mean = 0;
    for (int i = 0; i < count; ++i)
        mean += profile[size_t(start + i)];
    mean /= count;
    double squares = 0;
    for (int i = 0; i < count; ++i) {
        const double d = profile[size_t(start + i)] - mean;
        squares += d * d;
    }
    return squares / count;
}

double coarseVariance(const BlockSignature &signature, int from, int to)
{
    // Clamped before the iterators are formed, so that they stay inside coarse.
    from = std::max(0, from);
    to = std::min(to, signature.coarseHeight);
    if (to <= from)
        return 0;
    const auto begin = signature.coarse.begin() + ptrdiff_t(from) * signature.columns;
    const auto end = signature.coarse.begin() + ptrdiff_t(to) * signature.columns;
    const std::vector<double> values(begin, end);
    return lumaVariance(values, 0, int(values.size()));
}

} // namespace tessaly

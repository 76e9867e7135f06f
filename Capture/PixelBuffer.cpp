/*
 * Brings frames into one 32-bit layout and derives the forms that the stitcher compares. Both
 * make() and makeAnalysisImage() call stitchCompatible() first, because their loops read scan
 * lines as QRgb values, which other formats would not hold. make() can then sum a luma mean per
 * row, while rowEquals() works on the raw bytes.
 */
#include "Capture/PixelBuffer.h"

#include <algorithm>
#include <cstring>

namespace tessaly {

namespace {

constexpr int analysisWidth = 160;

bool isCompatible(QImage::Format format)
{
    // RGB32 stores 0xffRRGGBB: the same bytes as an opaque premultiplied ARGB32 pixel.
    return format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32;
}

} // namespace

QImage stitchCompatible(const QImage &image)
{
    if (image.isNull() || isCompatible(image.format()))
        return image;
    return image.convertToFormat(stitchPixelFormat);
}

std::optional<PixelBuffer> PixelBuffer::make(const QImage &image, bool withRowLuma)
{
    if (image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    PixelBuffer buffer;
    buffer.pixels = stitchCompatible(image);
    // A conversion that fails shows up as a null image, which has no scan lines to read.
    if (buffer.pixels.isNull())
        return std::nullopt;
    buffer.width = image.width();
    buffer.height = image.height();
    if (!withRowLuma)
        return buffer;
    buffer.rowLuma.resize(size_t(buffer.height));
    for (int r = 0; r < buffer.height; ++r) {
        const auto *row = reinterpret_cast<const QRgb *>(buffer.pixels.constScanLine(r));
        double sum = 0;
        for (int x = 0; x < buffer.width; ++x)
            sum += pixelLuma(qRed(row[x]), qGreen(row[x]), qBlue(row[x]));
        buffer.rowLuma[size_t(r)] = sum / buffer.width;
    }
    return buffer;
}

bool PixelBuffer::rowEquals(int a, const PixelBuffer &other, int b) const
{
    // Rows outside either buffer count as different rather than being read, and equal widths make
    // one byte count valid for both.
    if (width != other.width || a < 0 || b < 0 || a >= height || b >= other.height)
        return false;
    return std::memcmp(pixels.constScanLine(a), other.pixels.constScanLine(b), size_t(width) * 4) == 0;
}

std::optional<QImage> makeAnalysisImage(const QImage &image)
{
    const int w = image.width();
    const int h = image.height();
    if (w <= 0 || h <= 0)
        return std::nullopt;
    const QImage source = stitchCompatible(image);
    if (source.isNull())
        return std::nullopt;
    const int narrow = std::min(w, analysisWidth);
    QImage analysis(narrow, h, stitchPixelFormat);
    if (analysis.isNull())
        return std::nullopt;
    std::vector<int> columns(static_cast<size_t>(narrow));
    // Samples the middle of each slice, with a 64-bit product so that wide frames do not overflow:
    // from 320 columns, x = 0 takes column 1, x = 1 column 3 and x = 159 column 319. Up to 160
    // columns, every column maps to itself.
    for (int x = 0; x < narrow; ++x)
        columns[size_t(x)] = int((int64_t(2 * x + 1) * w) / (2 * narrow));
    for (int r = 0; r < h; ++r) {
        const auto *from = reinterpret_cast<const QRgb *>(source.constScanLine(r));
        auto *to = reinterpret_cast<QRgb *>(analysis.scanLine(r));
        for (int x = 0; x < narrow; ++x)
            to[x] = from[columns[size_t(x)]];
    }
    return analysis;
}

} // namespace tessaly

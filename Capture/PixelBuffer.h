#pragma once

#include <QImage>

#include <optional>
#include <vector>

namespace tessaly {

// The decoded pixels of one frame: 32-bit premultiplied pixels (QImage's ARGB32 layout, whole
// rows of 4 × width bytes) and the mean luma of every row, top row first.
struct PixelBuffer {
    QImage pixels;
    int width = 0;
    int height = 0;
    std::vector<double> rowLuma;

    // None for an empty image or one that cannot be converted. Without `withRowLuma` the
    // profile stays empty: a full frame is only compared row for row, and its luma over every
    // column would cost more than all the rest of its analysis.
    static std::optional<PixelBuffer> make(const QImage &image, bool withRowLuma = true);

    // Whether row a of this buffer and row b of other hold the same bytes.
    bool rowEquals(int a, const PixelBuffer &other, int b) const;
};

// The luma of one pixel on the 0-255 scale, summed in this order so that every frame of a
// capture gives the same doubles.
inline double pixelLuma(unsigned red, unsigned green, unsigned blue)
{
    return (0.299 * red + 0.587 * green) + 0.114 * blue;
}

// The frame squeezed to at most 160 columns (nearest column, every row kept): the rows' luma
// profile stays exact vertically while a wide frame costs little to analyse.
std::optional<QImage> makeAnalysisImage(const QImage &image);

// The canvas format; frames in a byte-compatible format are copied row for row.
constexpr QImage::Format stitchPixelFormat = QImage::Format_ARGB32_Premultiplied;

// The frame in the canvas format (no copy when it already is, or is opaque 32-bit RGB).
QImage stitchCompatible(const QImage &image);

} // namespace tessaly

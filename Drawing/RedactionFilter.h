#pragma once

#include <QImage>
#include <QRect>

namespace tessaly {

// The pixel work behind blurred and pixelated redactions: a Gaussian blur over an image whose
// edge pixels repeat outward, followed by a grid of uniform cells.
//
// The grid is anchored at the image's bottom-left corner (where the original platform's image
// space has its origin), so cell boundaries fall at x = m * cellSize and y = H - m * cellSize in
// our top-left pixel space. A pixel belongs to the cell that holds its centre. Each cell shows
// the mean of the blurred image over the cell's on-image pixels, so every output cell is one
// flat colour that mixes the whole cell's content (and, through the blur, its surroundings).
class RedactionFilter {
public:
    RedactionFilter() = delete;

    // The blurred and gridded image over `region` (image pixels, clipped to the image), as
    // premultiplied RGBA8888 of region's size. sigma is the blur's standard deviation in pixels
    // (0 = no blur); cellSize the grid's cell side in pixels (values below 1 = no grid).
    // Returns a null image when the region is empty or memory runs out.
    static QImage blurredCells(const QImage &image, const QRect &region, double sigma, double cellSize);

    // The format every redaction works in: 8-bit RGBA, alpha premultiplied and last.
    static constexpr QImage::Format workingFormat = QImage::Format_RGBA8888_Premultiplied;
};

} // namespace tessaly

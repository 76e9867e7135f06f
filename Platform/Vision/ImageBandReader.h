#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <memory>

namespace tessaly {

// Reads an encoded image as grey bands of full-resolution rows, top to bottom, so that a tall or
// very large image can be worked on without its whole decoded picture in memory: a PNG is
// decoded row by row and only the band asked for is kept; other formats are decoded whole once
// (their decoders offer no row access) and handed out band by band.
//
// Bands are asked for in order: each band starts at or below the previous band's start (bands
// may overlap). Not thread-safe; one reader per thread.
class ImageBandReader {
public:
    ~ImageBandReader();
    ImageBandReader(const ImageBandReader &) = delete;
    ImageBandReader &operator=(const ImageBandReader &) = delete;

    // None for bytes that are not an image, are past `maxPixels`, or are stored turned (their
    // rows are not the picture's rows).
    static std::unique_ptr<ImageBandReader> open(const QByteArray &bytes, qint64 maxPixels);

    // The upright pixel size the bytes' header gives; invalid when it gives none.
    static QSize pixelSize(const QByteArray &bytes);

    QSize size() const { return m_size; }
    // Rows [top, top + height) clipped to the image, Grayscale8; null when the image turns out
    // to be damaged or the band is out of order.
    QImage band(int top, int height);

private:
    struct Png;
    explicit ImageBandReader(QSize size);
    bool decodePngRowsUntil(int end);

    QSize m_size;
    std::unique_ptr<Png> m_png; // row by row; null for the whole-image path
    QImage m_whole; // the whole-image path's grey picture
    QImage m_last; // the previous band, for the rows an overlapping band shares with it
    int m_lastTop = 0;
    int m_nextRow = 0; // the next row the PNG decoder gives
};

} // namespace tessaly

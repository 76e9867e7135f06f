/*
 * Serves an encoded image as grey bands along one of two paths chosen in open: a non-interlaced
 * PNG is decoded row by row as bands are requested, anything else is decoded whole and cut up,
 * with m_png left null. PNG rows come once and in order, so band copies the rows it shares with
 * the previous band and gets the rest through decodePngRowsUntil.
 */
#include "Platform/Vision/ImageBandReader.h"

#include <QBuffer>
#include <QImageReader>

#include <spng.h>

#include <algorithm>
#include <vector>

namespace tessaly {

namespace {

constexpr unsigned char pngSignature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

bool isPng(const QByteArray &bytes)
{
    return bytes.size() >= 8 && std::equal(pngSignature, pngSignature + 8, bytes.constData());
}

// Light of a colour as Qt's grey conversion weighs it, over white where it is see-through (the
// text of a half-transparent window reads as on a light ground).
uchar greyOf(const uchar *rgba)
{
    // The weights add up to 32, so white stays 255; pure red gives 255 * 11 / 32 = 87.
    const int grey = (rgba[0] * 11 + rgba[1] * 16 + rgba[2] * 5) / 32;
    const int alpha = rgba[3];
    return uchar((grey * alpha + 255 * (255 - alpha)) / 255);
}

} // namespace

// The destructor body frees the context before bytes is destroyed, so the decoder never outlives
// its input.
struct ImageBandReader::Png {
    spng_ctx *context = nullptr;
    std::vector<uchar> row;
    QByteArray bytes; // the decoder reads from these
    ~Png()
    {
        if (context)
            spng_ctx_free(context);
    }
};

ImageBandReader::ImageBandReader(QSize size)
    : m_size(size)
{
}

ImageBandReader::~ImageBandReader() = default;

QSize ImageBandReader::pixelSize(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader header(&buffer);
    header.setAutoTransform(true);
    QSize size = header.size();
    // The Rotate90 bit is also set in the 270-degree and mirrored quarter turns, so one test
    // covers them all: a stored 4000x3000 becomes 3000x4000.
    if (header.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    return size;
}

std::unique_ptr<ImageBandReader> ImageBandReader::open(const QByteArray &bytes, qint64 maxPixels)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader header(&buffer);
    header.setAutoTransform(true);
    const QSize size = header.size();
    // Widened before multiplying: 50000 x 50000 is 2.5 billion, past a 32-bit int.
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > maxPixels)
        return nullptr;
    if (header.transformation() != QImageIOHandler::TransformationNone)
        return nullptr;
    std::unique_ptr<ImageBandReader> reader(new ImageBandReader(size));
    if (isPng(bytes)) {
        auto png = std::make_unique<Png>();
        png->bytes = bytes;
        png->context = spng_ctx_new(0);
        spng_ihdr ihdr {};
        size_t decodedSize = 0;
        // The chain stops at the first failing step; png is then dropped and the whole-image path
        // below tries the same bytes.
        const bool ready = png->context
            && spng_set_image_limits(png->context, uint32_t(size.width()), uint32_t(size.height())) == 0
            && spng_set_png_buffer(png->context, png->bytes.constData(), size_t(png->bytes.size())) == 0
            && spng_get_ihdr(png->context, &ihdr) == 0 && int(ihdr.width) == size.width()
            && int(ihdr.height) == size.height()
            && spng_decoded_image_size(png->context, SPNG_FMT_RGBA8, &decodedSize) == 0;
        // Interlaced rows come pass by pass, not top to bottom: those go the whole-image way.
        if (ready && ihdr.interlace_method == SPNG_INTERLACE_NONE
            && spng_decode_image(png->context, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_PROGRESSIVE) == 0) {
            png->row.resize(size_t(size.width()) * 4);
            reader->m_png = std::move(png);
            return reader;
        }
    }
    // The limit is in megabytes at 4 bytes a pixel, plus one for the rounding: 50,000,000 pixels
    // give 190 + 1 = 191.
    header.setAllocationLimit(int(maxPixels * 4 / (1024 * 1024)) + 1);
    reader->m_whole = header.read().convertToFormat(QImage::Format_Grayscale8);
    if (reader->m_whole.size() != size)
        return nullptr;
    return reader;
}

bool ImageBandReader::decodePngRowsUntil(int end)
{
    const int width = m_size.width();
    while (m_nextRow < end) {
        const int error = spng_decode_row(m_png->context, m_png->row.data(), m_png->row.size());
        if (error != 0 && error != SPNG_EOI)
            return false;
        const int y = m_nextRow++;
        // Rows above the band are decoded and dropped, since a row is reached only through those
        // before it.
        if (y >= m_lastTop && y < m_lastTop + m_last.height()) {
            uchar *line = m_last.scanLine(y - m_lastTop);
            for (int x = 0; x < width; ++x)
                line[x] = greyOf(&m_png->row[size_t(x) * 4]);
        }
        // SPNG_EOI comes with the last row, which is valid; it is a failure only when more rows
        // are still wanted.
        if (error == SPNG_EOI && m_nextRow < end)
            return false;
    }
    return true;
}

QImage ImageBandReader::band(int top, int height)
{
    const int end = std::min(m_size.height(), top + height);
    if (top < m_lastTop || top >= end)
        return {};
    if (!m_png) {
        m_lastTop = top;
        return m_whole.copy(0, top, m_size.width(), end - top);
    }
    QImage band(m_size.width(), end - top, QImage::Format_Grayscale8);
    if (band.isNull())
        return {};
    // Rows the previous band already holds are copied; the rest are decoded into the new band.
    const int sharedEnd = std::min(end, m_nextRow);
    // After band(0, 100), band(80, 100) copies rows 80 to 99 and leaves 100 to 179 to the decoder.
    for (int y = top; y < sharedEnd; ++y) {
        // A row decoded but no longer held cannot come back: after band(0, 100) and band(10, 10),
        // band(15, 20) fails at row 20.
        if (y - m_lastTop >= m_last.height())
            return {};
        std::copy_n(m_last.constScanLine(y - m_lastTop), m_size.width(), band.scanLine(y - top));
    }
    m_last = band;
    // Set before decoding, because decodePngRowsUntil places rows in m_last counting from
    // m_lastTop.
    m_lastTop = top;
    if (!decodePngRowsUntil(end)) {
        m_last = {};
        return {};
    }
    return m_last;
}

} // namespace tessaly

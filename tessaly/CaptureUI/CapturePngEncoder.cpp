#include "tessaly/CaptureUI/CapturePngEncoder.h"

#include <spng.h>
#include <zlib.h>

#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <thread>

#include <memory>
#include <vector>

namespace tessaly {

namespace {

void appendBigEndian(QByteArray &out, uint32_t value)
{
    const char bytes[4] = { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
    out.append(bytes, 4);
}

void appendChunk(QByteArray &out, const char type[4], const char *data, size_t length)
{
    appendBigEndian(out, uint32_t(length));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data, qsizetype(length));
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(out.constData() + start), uInt(length + 4));
    appendBigEndian(out, uint32_t(crc));
}

// One strip of rows, filtered and deflated raw; the last strip finishes the stream.
struct Strip {
    int firstRow = 0;
    int rowCount = 0;
    bool last = false;
    std::vector<unsigned char> compressed;
    uLong adler = 1;
    size_t filteredLength = 0;
    bool ok = false;
};

enum Filter : unsigned char { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };

unsigned char paethPredictor(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return static_cast<unsigned char>(a);
    return static_cast<unsigned char>(pb <= pc ? b : c);
}

inline size_t magnitude(unsigned char byte)
{
    return byte < 128 ? byte : 256u - byte;
}

// Writes `row` filtered with `filter` into `out` (rowBytes long); `above` is the row before,
// or a row of zeros for the first row of the image. Returns the sum of the output taken as
// signed bytes, in absolute value. One loop per filter, so that each is a plain loop the
// compiler vectorises.
size_t filterRow(Filter filter, const unsigned char *row, const unsigned char *above, size_t rowBytes,
    size_t bpp, unsigned char *out)
{
    size_t cost = 0;
    switch (filter) {
    case Filter::none:
        for (size_t i = 0; i < rowBytes; ++i)
            cost += magnitude(out[i] = row[i]);
        break;
    case Filter::sub:
        for (size_t i = 0; i < bpp; ++i)
            cost += magnitude(out[i] = row[i]);
        for (size_t i = bpp; i < rowBytes; ++i)
            cost += magnitude(out[i] = static_cast<unsigned char>(row[i] - row[i - bpp]));
        break;
    case Filter::up:
        for (size_t i = 0; i < rowBytes; ++i)
            cost += magnitude(out[i] = static_cast<unsigned char>(row[i] - above[i]));
        break;
    case Filter::average:
        for (size_t i = 0; i < bpp; ++i)
            cost += magnitude(out[i] = static_cast<unsigned char>(row[i] - (above[i] >> 1)));
        for (size_t i = bpp; i < rowBytes; ++i)
            cost += magnitude(out[i] = static_cast<unsigned char>(row[i] - ((row[i - bpp] + above[i]) >> 1)));
        break;
    case Filter::paeth:
        for (size_t i = 0; i < bpp; ++i)
            cost += magnitude(out[i] = static_cast<unsigned char>(row[i] - above[i]));
        for (size_t i = bpp; i < rowBytes; ++i)
            cost += magnitude(out[i] = static_cast<unsigned char>(
                                  row[i] - paethPredictor(row[i - bpp], above[i], above[i - bpp])));
        break;
    }
    return cost;
}

// Rows in the PNG's byte order. A grab's own format (32-bit xRGB, or ARGB) is converted one row
// at a time into a small buffer: a converted copy of the whole picture costs its fresh pages,
// which on a busy or virtual machine take longer than the encoding itself.
class PngRows {
public:
    PngRows(const QImage &source, bool alpha)
        : m_alpha(alpha)
    {
        const QImage::Format wanted = alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
        m_perRow
            = source.format() == QImage::Format_RGB32 || (alpha && source.format() == QImage::Format_ARGB32);
        m_image = m_perRow || source.format() == wanted ? source : source.convertToFormat(wanted);
    }
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    // Row y, converted into `scratch` (rowBytes long) when the picture is not in PNG order.
    const unsigned char *row(int y, unsigned char *scratch) const
    {
        if (!m_perRow)
            return m_image.constScanLine(y);
        const auto *pixels = reinterpret_cast<const QRgb *>(m_image.constScanLine(y));
        const int width = m_image.width();
        unsigned char *out = scratch;
        if (m_alpha) {
            for (int x = 0; x < width; ++x, out += 4) {
                const QRgb pixel = pixels[x];
                out[0] = uchar(qRed(pixel));
                out[1] = uchar(qGreen(pixel));
                out[2] = uchar(qBlue(pixel));
                out[3] = uchar(qAlpha(pixel));
            }
        } else {
            for (int x = 0; x < width; ++x, out += 3) {
                const QRgb pixel = pixels[x];
                out[0] = uchar(qRed(pixel));
                out[1] = uchar(qGreen(pixel));
                out[2] = uchar(qBlue(pixel));
            }
        }
        return scratch;
    }

private:
    QImage m_image;
    bool m_alpha = false;
    bool m_perRow = false;
};

// Filters the strip's rows one at a time and deflates each as it is made, so that the strip
// needs a few rows of memory rather than a filtered copy of itself.
void compressStrip(const PngRows &rows, int bytesPerPixel, CapturePngEncoder::Tuning tuning, Strip &strip)
{
    const size_t bpp = size_t(bytesPerPixel);
    const size_t rowBytes = size_t(rows.width()) * bpp;
    std::vector<unsigned char> scratch(2 * rowBytes);
    std::vector<unsigned char> line(rowBytes + 1);
    std::vector<unsigned char> candidate(tuning.adaptiveFilter ? rowBytes : 0);
    const std::vector<unsigned char> zeros(rowBytes, 0);
    unsigned char *scratchAbove = scratch.data();
    unsigned char *scratchRow = scratch.data() + rowBytes;
    const unsigned char *above
        = strip.firstRow > 0 ? rows.row(strip.firstRow - 1, scratchAbove) : zeros.data();

    z_stream stream {};
    if (deflateInit2(&stream, tuning.compressionLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    std::vector<unsigned char> chunk(64 * 1024);
    strip.compressed.reserve(256 * 1024);
    // Hands `size` bytes to deflate with `flush` and keeps what comes out; false on an error.
    auto pump = [&](const unsigned char *data, size_t size, int flush) {
        stream.next_in = const_cast<unsigned char *>(data);
        stream.avail_in = uInt(size);
        for (;;) {
            stream.next_out = chunk.data();
            stream.avail_out = uInt(chunk.size());
            const int result = deflate(&stream, flush);
            if (result == Z_STREAM_ERROR)
                return false;
            strip.compressed.insert(
                strip.compressed.end(), chunk.data(), chunk.data() + (chunk.size() - stream.avail_out));
            if (flush == Z_FINISH ? result == Z_STREAM_END : stream.avail_out != 0)
                return stream.avail_in == 0;
        }
    };

    bool ok = true;
    const int endRow = strip.firstRow + strip.rowCount;
    for (int y = strip.firstRow; y < endRow && ok; ++y) {
        const unsigned char *row = rows.row(y, scratchRow);
        unsigned char *out = line.data() + 1;
        Filter best = Filter::sub;
        if (!tuning.adaptiveFilter) {
            filterRow(Filter::sub, row, above, rowBytes, bpp, out);
        } else {
            // "sub" first, written in place; each other filter replaces it when its cost is lower.
            size_t bestCost = filterRow(Filter::sub, row, above, rowBytes, bpp, out);
            for (Filter filter : { Filter::up, Filter::none, Filter::paeth, Filter::average }) {
                if (bestCost == 0)
                    break;
                const size_t cost = filterRow(filter, row, above, rowBytes, bpp, candidate.data());
                if (cost < bestCost) {
                    bestCost = cost;
                    best = filter;
                    std::copy(candidate.begin(), candidate.end(), out);
                }
            }
        }
        line[0] = best;
        strip.adler = adler32(strip.adler, line.data(), uInt(line.size()));
        strip.filteredLength += line.size();
        const bool lastRow = y == endRow - 1;
        ok = pump(line.data(), line.size(), lastRow ? (strip.last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH);
        // The row just read is the next one's "above"; a converted row moves to the other buffer.
        if (row == scratchRow) {
            std::swap(scratchRow, scratchAbove);
            above = scratchAbove;
        } else {
            above = row;
        }
    }
    strip.ok = ok;
    deflateEnd(&stream);
}

} // namespace

QByteArray CapturePngEncoder::encode(const QImage &source, Tuning tuning, int threads)
{
    tuning.compressionLevel = std::clamp(tuning.compressionLevel, 0, 9);
    if (source.isNull())
        return {};
    const bool alpha = source.hasAlphaChannel();
    const PngRows image(source, alpha);
    const int bytesPerPixel = alpha ? 4 : 3;
    if (threads <= 0)
        threads = std::clamp(QThread::idealThreadCount(), 1, 8);
    // Strips of at least 64 rows: below that the flush overhead outweighs the parallelism.
    const int stripCount = std::clamp(image.height() / 64, 1, threads);
    std::vector<Strip> strips(static_cast<size_t>(stripCount));
    for (int i = 0; i < stripCount; ++i) {
        strips[size_t(i)].firstRow = image.height() * i / stripCount;
        strips[size_t(i)].rowCount = image.height() * (i + 1) / stripCount - strips[size_t(i)].firstRow;
        strips[size_t(i)].last = i == stripCount - 1;
    }
    {
        std::vector<std::jthread> workers;
        for (size_t i = 1; i < strips.size(); ++i)
            workers.emplace_back([&image, bytesPerPixel, tuning, &strip = strips[i]] {
                compressStrip(image, bytesPerPixel, tuning, strip);
            });
        compressStrip(image, bytesPerPixel, tuning, strips[0]);
    }
    QByteArray idat;
    idat.reserve(qsizetype(std::accumulate(strips.begin(), strips.end(), size_t(6),
        [](size_t sum, const Strip &s) { return sum + s.compressed.size(); })));
    // The zlib header: deflate with a 32 KiB window, the level class, and the check bits.
    const int levelClass = tuning.compressionLevel < 2 ? 0
        : tuning.compressionLevel < 6                  ? 1
        : tuning.compressionLevel == 6                 ? 2
                                                       : 3;
    const int header = (0x78 << 8) | (levelClass << 6);
    idat.append(char(0x78));
    idat.append(char((levelClass << 6) | (31 - header % 31) % 31));
    uLong adler = 1;
    for (const Strip &strip : strips) {
        if (!strip.ok)
            return {};
        idat.append(
            reinterpret_cast<const char *>(strip.compressed.data()), qsizetype(strip.compressed.size()));
        adler = adler32_combine(adler, strip.adler, z_off_t(strip.filteredLength));
    }
    appendBigEndian(idat, uint32_t(adler));

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    appendBigEndian(ihdr, uint32_t(image.width()));
    appendBigEndian(ihdr, uint32_t(image.height()));
    ihdr.append(char(8)); // bit depth
    ihdr.append(char(alpha ? 6 : 2)); // RGBA or RGB
    ihdr.append(char(0)); // deflate
    ihdr.append(char(0)); // adaptive filtering (each row names its filter)
    ihdr.append(char(0)); // not interlaced
    png.reserve(idat.size() + 64);
    appendChunk(png, "IHDR", ihdr.constData(), size_t(ihdr.size()));
    appendChunk(png, "IDAT", idat.constData(), size_t(idat.size()));
    appendChunk(png, "IEND", nullptr, 0);
    return png;
}

QByteArray CapturePngEncoder::encodeSpng(const QImage &source, Settings settings)
{
    if (source.isNull())
        return {};
    const bool alpha = source.hasAlphaChannel();
    // Rows are handed over one at a time in the PNG's own byte order.
    const QImage image = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
    if (!ctx)
        return {};
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    if (settings.compressionLevel >= 0)
        spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, settings.compressionLevel);
    if (settings.subFilterOnly)
        spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB);
    spng_ihdr ihdr {};
    ihdr.width = uint32_t(image.width());
    ihdr.height = uint32_t(image.height());
    ihdr.bit_depth = 8;
    ihdr.color_type = alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    if (spng_set_ihdr(ctx.get(), &ihdr) != 0)
        return {};
    if (spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE)
        != 0)
        return {};
    const size_t rowBytes = size_t(image.width()) * (alpha ? 4 : 3);
    for (int y = 0; y < image.height(); ++y) {
        const int result = spng_encode_row(ctx.get(), image.constScanLine(y), rowBytes);
        if (result != 0 && !(result == SPNG_EOI && y == image.height() - 1))
            return {};
    }
    size_t length = 0;
    int error = 0;
    void *buffer = spng_get_png_buffer(ctx.get(), &length, &error);
    if (!buffer || error != 0)
        return {};
    QByteArray bytes(static_cast<const char *>(buffer), qsizetype(length));
    free(buffer);
    return bytes;
}

} // namespace tessaly

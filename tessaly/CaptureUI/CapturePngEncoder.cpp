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

void compressStrip(const QImage &image, int bytesPerPixel, CapturePngEncoder::Tuning tuning, Strip &strip)
{
    const size_t bpp = size_t(bytesPerPixel);
    const size_t rowBytes = size_t(image.width()) * bpp;
    std::vector<unsigned char> filtered((rowBytes + 1) * size_t(strip.rowCount));
    std::vector<unsigned char> candidate(tuning.adaptiveFilter ? rowBytes : 0);
    const std::vector<unsigned char> zeros(rowBytes, 0);
    unsigned char *out = filtered.data();
    for (int y = strip.firstRow; y < strip.firstRow + strip.rowCount; ++y) {
        const unsigned char *row = image.constScanLine(y);
        const unsigned char *above = y > 0 ? image.constScanLine(y - 1) : zeros.data();
        if (!tuning.adaptiveFilter) {
            *out++ = Filter::sub;
            filterRow(Filter::sub, row, above, rowBytes, bpp, out);
            out += rowBytes;
            continue;
        }
        // "sub" first, written in place; each other filter replaces it when its cost is lower.
        Filter best = Filter::sub;
        size_t bestCost = filterRow(Filter::sub, row, above, rowBytes, bpp, out + 1);
        for (Filter filter : { Filter::up, Filter::none, Filter::paeth, Filter::average }) {
            if (bestCost == 0)
                break;
            const size_t cost = filterRow(filter, row, above, rowBytes, bpp, candidate.data());
            if (cost < bestCost) {
                bestCost = cost;
                best = filter;
                std::copy(candidate.begin(), candidate.end(), out + 1);
            }
        }
        *out = best;
        out += rowBytes + 1;
    }
    strip.filteredLength = filtered.size();
    strip.adler = adler32(1, filtered.data(), uInt(filtered.size()));
    z_stream stream {};
    if (deflateInit2(&stream, tuning.compressionLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    strip.compressed.resize(deflateBound(&stream, uLong(filtered.size())) + 16);
    stream.next_in = filtered.data();
    stream.avail_in = uInt(filtered.size());
    stream.next_out = strip.compressed.data();
    stream.avail_out = uInt(strip.compressed.size());
    const int result = deflate(&stream, strip.last ? Z_FINISH : Z_SYNC_FLUSH);
    strip.ok = (strip.last ? result == Z_STREAM_END : result == Z_OK) && stream.avail_in == 0;
    strip.compressed.resize(stream.total_out);
    deflateEnd(&stream);
}

} // namespace

QByteArray CapturePngEncoder::encode(const QImage &source, Tuning tuning, int threads)
{
    tuning.compressionLevel = std::clamp(tuning.compressionLevel, 0, 9);
    if (source.isNull())
        return {};
    const bool alpha = source.hasAlphaChannel();
    const QImage image = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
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

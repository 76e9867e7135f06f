#include "tessaly/CaptureUI/CapturePngEncoder.h"

#include <spng.h>
#include <zlib.h>

#include <QThread>

#include <algorithm>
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

// One strip of rows: filtered with "sub", deflated raw; the last strip finishes the stream.
struct Strip {
    int firstRow = 0;
    int rowCount = 0;
    bool last = false;
    std::vector<unsigned char> compressed;
    uLong adler = 1;
    size_t filteredLength = 0;
    bool ok = false;
};

void compressStrip(const QImage &image, int bytesPerPixel, Strip &strip)
{
    const size_t rowBytes = size_t(image.width()) * size_t(bytesPerPixel);
    std::vector<unsigned char> filtered((rowBytes + 1) * size_t(strip.rowCount));
    unsigned char *out = filtered.data();
    for (int y = strip.firstRow; y < strip.firstRow + strip.rowCount; ++y) {
        const unsigned char *row = image.constScanLine(y);
        *out++ = 1; // the "sub" filter: each byte minus the same byte of the pixel to its left
        std::copy(row, row + bytesPerPixel, out);
        for (size_t i = size_t(bytesPerPixel); i < rowBytes; ++i)
            out[i] = static_cast<unsigned char>(row[i] - row[i - size_t(bytesPerPixel)]);
        out += rowBytes;
    }
    strip.filteredLength = filtered.size();
    strip.adler = adler32(1, filtered.data(), uInt(filtered.size()));
    z_stream stream {};
    if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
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

QByteArray CapturePngEncoder::encode(const QImage &source, int threads)
{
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
            workers.emplace_back([&image, bytesPerPixel, &strip = strips[i]] { compressStrip(image, bytesPerPixel, strip); });
        compressStrip(image, bytesPerPixel, strips[0]);
    }
    QByteArray idat;
    idat.reserve(qsizetype(std::accumulate(strips.begin(), strips.end(), size_t(6),
        [](size_t sum, const Strip &s) { return sum + s.compressed.size(); })));
    idat.append(char(0x78));
    idat.append(char(0x01)); // deflate, 32 KiB window, fastest level
    uLong adler = 1;
    for (const Strip &strip : strips) {
        if (!strip.ok)
            return {};
        idat.append(reinterpret_cast<const char *>(strip.compressed.data()), qsizetype(strip.compressed.size()));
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
    if (spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) != 0)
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

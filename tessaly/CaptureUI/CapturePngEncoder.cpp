#include "tessaly/CaptureUI/CapturePngEncoder.h"

#include "Core/FreshPages.h"

#include <isa-l/igzip_lib.h>
#include <spng.h>
#include <zlib.h>

#include <QThread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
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

enum Filter : unsigned char { sub = 1, up = 2 };

// A filtered byte taken as signed, in absolute value: the smaller of it and its negation, which
// compiles to one vector minimum.
inline unsigned magnitude(unsigned char byte)
{
    const auto negated = static_cast<unsigned char>(0u - byte);
    return std::min(byte, negated);
}

// Writes `row` filtered with `filter` ("sub" or "up") into `out` (rowBytes long); `above` is the
// row before, or a row of zeros for the first row of the image.
void filterRow(Filter filter, const unsigned char *row, const unsigned char *above, size_t rowBytes,
    size_t bpp, unsigned char *out)
{
    if (filter == Filter::up) {
        for (size_t i = 0; i < rowBytes; ++i)
            out[i] = static_cast<unsigned char>(row[i] - above[i]);
        return;
    }
    std::copy(row, row + std::min(bpp, rowBytes), out);
    for (size_t i = bpp; i < rowBytes; ++i)
        out[i] = static_cast<unsigned char>(row[i] - row[i - bpp]);
}

// The filter for `row`: "up" or "sub", whichever leaves the smaller sum of absolute values (the
// usual heuristic). Both sums come from one pass that writes nothing. On screens these two win
// nearly every row: flat areas and the lines of a window repeat the row above, text and edges
// the pixel before. "paeth" and "average" were measured on screenshots and photo-like areas and
// lost there (their rows came out larger once deflated), at three times the cost of the choice.
Filter chooseFilter(const unsigned char *row, const unsigned char *above, size_t rowBytes, size_t bpp)
{
    uint64_t subCost = 0, upCost = 0;
    const size_t head = std::min(bpp, rowBytes);
    for (size_t i = 0; i < head; ++i) {
        subCost += magnitude(row[i]);
        upCost += magnitude(static_cast<unsigned char>(row[i] - above[i]));
    }
    size_t i = head;
#if defined(__SSE2__)
    // Sixteen bytes at a time: the magnitudes as one vector minimum, summed by the "sum of
    // absolute differences" against zero into two 64-bit lanes (widening each byte to a 32-bit
    // sum took more than the deflating at igzip's speed).
    const __m128i zero = _mm_setzero_si128();
    __m128i subSums = zero, upSums = zero;
    for (; i + 16 <= rowBytes; i += 16) {
        const __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i));
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i - bpp));
        const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i *>(above + i));
        const __m128i sub = _mm_sub_epi8(current, left);
        const __m128i vertical = _mm_sub_epi8(current, up);
        subSums = _mm_add_epi64(subSums, _mm_sad_epu8(_mm_min_epu8(sub, _mm_sub_epi8(zero, sub)), zero));
        upSums
            = _mm_add_epi64(upSums, _mm_sad_epu8(_mm_min_epu8(vertical, _mm_sub_epi8(zero, vertical)), zero));
    }
    subCost += uint64_t(_mm_cvtsi128_si64(subSums))
        + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(subSums, zero)));
    upCost += uint64_t(_mm_cvtsi128_si64(upSums))
        + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(upSums, zero)));
#endif
    for (; i < rowBytes; ++i) {
        subCost += magnitude(static_cast<unsigned char>(row[i] - row[i - bpp]));
        upCost += magnitude(static_cast<unsigned char>(row[i] - above[i]));
    }
    return upCost < subCost ? Filter::up : Filter::sub;
}

#if defined(__x86_64__)
bool hasSsse3()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}

// A grab's 32-bit pixels (blue, green, red, alpha in memory) into the PNG's red, green, blue
// (and alpha): four pixels a shuffle; returns how many pixels it did. Only on processors with
// SSSE3, which nearly all have; the rest of the row, and other processors, take the loop in
// PngRows::row.
__attribute__((target("ssse3"))) int toPngOrderSsse3(
    const QRgb *pixels, int width, bool alpha, unsigned char *out)
{
    int x = 0;
    if (alpha) {
        const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
        for (; x + 4 <= width; x += 4, out += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels + x)), order));
        return x;
    }
    // Twelve bytes of each sixteen written are kept: the store stays inside the row while six
    // pixels or more are left.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    for (; x + 6 <= width; x += 4, out += 12)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels + x)), order));
    return x;
}
#endif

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
        int x = 0;
#if defined(__x86_64__)
        if (hasSsse3())
            x = toPngOrderSsse3(pixels, width, m_alpha, scratch);
#endif
        unsigned char *out = scratch + size_t(x) * (m_alpha ? 4 : 3);
        if (m_alpha) {
            for (; x < width; ++x, out += 4) {
                const QRgb pixel = pixels[x];
                out[0] = uchar(qRed(pixel));
                out[1] = uchar(qGreen(pixel));
                out[2] = uchar(qBlue(pixel));
                out[3] = uchar(qAlpha(pixel));
            }
        } else {
            for (; x < width; ++x, out += 3) {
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

// Raw deflate of the rows of one strip after another: each strip starts afresh, ends on a byte
// boundary (an empty stored block) so that the strips join into one stream, and the last one ends
// the stream. One per thread, reused for every strip it takes.
class StripDeflater {
public:
    enum class End { none, sync, finish };
    virtual ~StripDeflater() = default;
    virtual bool ready() const = 0;
    virtual bool startStrip() = 0;
    // Deflates `length` bytes at `data`, appending what comes out to `out`; false on an error.
    virtual bool deflateRow(unsigned char *data, size_t length, End end, std::vector<unsigned char> &out) = 0;

protected:
    // The buffer each call's output goes through on its way into a strip.
    std::vector<unsigned char> m_chunk = std::vector<unsigned char>(64 * 1024);
    void keep(std::vector<unsigned char> &out, size_t produced) const
    {
        out.insert(out.end(), m_chunk.data(), m_chunk.data() + produced);
    }
};

class ZlibStripDeflater final : public StripDeflater {
public:
    explicit ZlibStripDeflater(int level)
    {
        m_ready = deflateInit2(&m_stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~ZlibStripDeflater() override
    {
        if (m_ready)
            deflateEnd(&m_stream);
    }
    ZlibStripDeflater(const ZlibStripDeflater &) = delete;
    ZlibStripDeflater &operator=(const ZlibStripDeflater &) = delete;

    bool ready() const override { return m_ready; }
    bool startStrip() override { return m_ready && deflateReset(&m_stream) == Z_OK; }
    bool deflateRow(unsigned char *data, size_t length, End end, std::vector<unsigned char> &out) override
    {
        const int flush = end == End::finish ? Z_FINISH : end == End::sync ? Z_SYNC_FLUSH : Z_NO_FLUSH;
        m_stream.next_in = data;
        m_stream.avail_in = uInt(length);
        for (;;) {
            m_stream.next_out = m_chunk.data();
            m_stream.avail_out = uInt(m_chunk.size());
            const int result = deflate(&m_stream, flush);
            if (result == Z_STREAM_ERROR)
                return false;
            keep(out, m_chunk.size() - m_stream.avail_out);
            if (flush == Z_FINISH ? result == Z_STREAM_END : m_stream.avail_out != 0)
                return m_stream.avail_in == 0;
        }
    }

private:
    z_stream m_stream {};
    bool m_ready = false;
};

// ISA-L's igzip: on screens five to seven times faster than zlib's level 3 (and several times
// faster than its level 1), for a file some 3-10% larger than level 3's, about level 1's. Its
// state (about 100 KB) and the level's work buffer live on the heap.
class IgzipStripDeflater final : public StripDeflater {
public:
    explicit IgzipStripDeflater(int level)
        : m_stream(std::make_unique<isal_zstream>())
        , m_levelBuffer(levelBufferSize(level))
    {
        isal_deflate_init(m_stream.get());
        m_stream->level = uint32_t(level);
        m_stream->level_buf = m_levelBuffer.empty() ? nullptr : m_levelBuffer.data();
        m_stream->level_buf_size = uint32_t(m_levelBuffer.size());
    }

    bool ready() const override { return true; }
    bool startStrip() override
    {
        isal_deflate_reset(m_stream.get());
        return true;
    }
    bool deflateRow(unsigned char *data, size_t length, End end, std::vector<unsigned char> &out) override
    {
        isal_zstream &stream = *m_stream;
        stream.next_in = data;
        stream.avail_in = uint32_t(length);
        stream.end_of_stream = end == End::finish ? 1 : 0;
        stream.flush = end == End::sync ? SYNC_FLUSH : NO_FLUSH;
        for (;;) {
            stream.next_out = m_chunk.data();
            stream.avail_out = uint32_t(m_chunk.size());
            if (isal_deflate(&stream) != COMP_OK)
                return false;
            keep(out, m_chunk.size() - stream.avail_out);
            // Everything is written once the input is taken and the output did not fill up (the
            // documented test for a flush), or, at the end of the stream, once the stream is ended.
            const bool done = end == End::finish ? stream.internal_state.state == ZSTATE_END
                                                 : stream.avail_in == 0 && stream.avail_out != 0;
            if (done)
                return true;
        }
    }

private:
    // The smallest of the suggested sizes: the larger ones made no smaller files on screens, and
    // every byte of it is fresh memory on each capture.
    static size_t levelBufferSize(int level)
    {
        switch (level) {
        case 1:
            return ISAL_DEF_LVL1_SMALL;
        case 2:
            return ISAL_DEF_LVL2_SMALL;
        case 3:
            return ISAL_DEF_LVL3_SMALL;
        default:
            return 0;
        }
    }
    std::unique_ptr<isal_zstream> m_stream;
    std::vector<uint8_t> m_levelBuffer;
};

std::unique_ptr<StripDeflater> makeStripDeflater(CapturePngEncoder::Tuning tuning)
{
    if (tuning.deflater == CapturePngEncoder::Tuning::Deflater::zlib)
        return std::make_unique<ZlibStripDeflater>(tuning.compressionLevel);
    return std::make_unique<IgzipStripDeflater>(tuning.compressionLevel);
}

// Filters a strip's rows one at a time and deflates each as it is made, so that the strip needs
// a few rows of memory rather than a filtered copy of itself. One per thread: its deflater and
// row buffers serve every strip the thread takes.
class StripCompressor {
public:
    StripCompressor(const PngRows &rows, int bytesPerPixel, CapturePngEncoder::Tuning tuning)
        : m_rows(rows)
        , m_tuning(tuning)
        , m_bpp(size_t(bytesPerPixel))
        , m_rowBytes(size_t(rows.width()) * m_bpp)
        , m_scratch(2 * m_rowBytes)
        , m_line(m_rowBytes + 1)
        , m_zeros(m_rowBytes, 0)
        , m_deflater(makeStripDeflater(tuning))
    {
    }

    void compress(Strip &strip)
    {
        if (!m_deflater->ready() || !m_deflater->startStrip())
            return;
        unsigned char *scratchAbove = m_scratch.data();
        unsigned char *scratchRow = m_scratch.data() + m_rowBytes;
        const unsigned char *above
            = strip.firstRow > 0 ? m_rows.row(strip.firstRow - 1, scratchAbove) : m_zeros.data();
        bool ok = true;
        const int endRow = strip.firstRow + strip.rowCount;
        for (int y = strip.firstRow; y < endRow && ok; ++y) {
            const unsigned char *row = m_rows.row(y, scratchRow);
            const Filter filter
                = m_tuning.adaptiveFilter ? chooseFilter(row, above, m_rowBytes, m_bpp) : Filter::sub;
            m_line[0] = filter;
            filterRow(filter, row, above, m_rowBytes, m_bpp, m_line.data() + 1);
            // ISA-L's Adler-32 is vectorised: three times as fast as zlib's on these rows.
            strip.adler = isal_adler32(uint32_t(strip.adler), m_line.data(), m_line.size());
            strip.filteredLength += m_line.size();
            const bool lastRow = y == endRow - 1;
            const StripDeflater::End end = !lastRow ? StripDeflater::End::none
                : strip.last                        ? StripDeflater::End::finish
                                                    : StripDeflater::End::sync;
            ok = m_deflater->deflateRow(m_line.data(), m_line.size(), end, strip.compressed);
            // The row just read is the next one's "above"; a converted row moves to the other buffer.
            if (row == scratchRow) {
                std::swap(scratchRow, scratchAbove);
                above = scratchAbove;
            } else {
                above = row;
            }
        }
        strip.ok = ok;
    }

private:
    const PngRows &m_rows;
    const CapturePngEncoder::Tuning m_tuning;
    const size_t m_bpp;
    const size_t m_rowBytes;
    std::vector<unsigned char> m_scratch;
    std::vector<unsigned char> m_line;
    const std::vector<unsigned char> m_zeros;
    std::unique_ptr<StripDeflater> m_deflater;
};

} // namespace

QByteArray CapturePngEncoder::encode(const QImage &source, Tuning tuning, int threads)
{
    if (source.isNull())
        return {};
    const bool largeFrame = qint64(source.width()) * source.height() > largeFramePixels;
    if (tuning.deflater == Tuning::Deflater::automatic)
        tuning.deflater = Tuning::Deflater::zlib;
    const bool zlib = tuning.deflater == Tuning::Deflater::zlib;
    if (tuning.compressionLevel < 0)
        tuning.compressionLevel = !zlib ? 2 : largeFrame ? largeFrameZlibLevel : zlibLevel;
    tuning.compressionLevel = std::clamp(tuning.compressionLevel, 0, zlib ? 9 : ISAL_DEF_MAX_LEVEL);
    const bool alpha = source.hasAlphaChannel();
    const PngRows image(source, alpha);
    const int bytesPerPixel = alpha ? 4 : 3;
    // A large frame's lazy matching is four times a 1080p frame's work: it may take up to twice
    // the threads where the machine has them.
    if (threads <= 0)
        threads = std::clamp(QThread::idealThreadCount(), 1, largeFrame ? 16 : 8);
    // Strips of at least 64 rows: below that the flush overhead outweighs the parallelism. Several
    // strips per thread, taken in turn, so that a thread that got the easy rows (flat areas, a
    // window's lines) goes on with the next strip while another works through a photograph,
    // and a thread the system keeps waiting holds up little.
    const int stripCount = std::clamp(image.height() / 64, 1, threads == 1 ? 1 : threads * 4);
    std::vector<Strip> strips(static_cast<size_t>(stripCount));
    for (int i = 0; i < stripCount; ++i) {
        strips[size_t(i)].firstRow = image.height() * i / stripCount;
        strips[size_t(i)].rowCount = image.height() * (i + 1) / stripCount - strips[size_t(i)].firstRow;
        strips[size_t(i)].last = i == stripCount - 1;
    }
    std::atomic<size_t> nextStrip { 0 };
    auto work = [&image, bytesPerPixel, tuning, &strips, &nextStrip] {
        StripCompressor compressor(image, bytesPerPixel, tuning);
        for (size_t i = nextStrip++; i < strips.size(); i = nextStrip++)
            compressor.compress(strips[i]);
    };
    {
        std::vector<std::jthread> workers;
        for (int i = 1; i < std::min(threads, stripCount); ++i)
            workers.emplace_back(work);
        work();
    }
    if (std::any_of(strips.begin(), strips.end(), [](const Strip &strip) { return !strip.ok; }))
        return {};
    // The file is written once into a buffer of its exact size, whose pages are made in one call:
    // a copy through a second buffer, or pages made one fault at a time, cost more than the
    // joining itself.
    const size_t deflated = std::accumulate(strips.begin(), strips.end(), size_t(0),
        [](size_t sum, const Strip &strip) { return sum + strip.compressed.size(); });
    const size_t idatLength = 2 + deflated + 4;
    const size_t chunkOverhead = 12;
    QByteArray png;
    png.reserve(qsizetype(8 + (chunkOverhead + 13) + (chunkOverhead + idatLength) + chunkOverhead));
    makeFreshPages(png.data(), size_t(png.capacity()));
    png.append("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    appendBigEndian(ihdr, uint32_t(image.width()));
    appendBigEndian(ihdr, uint32_t(image.height()));
    ihdr.append(char(8)); // bit depth
    ihdr.append(char(alpha ? 6 : 2)); // RGBA or RGB
    ihdr.append(char(0)); // deflate
    ihdr.append(char(0)); // adaptive filtering (each row names its filter)
    ihdr.append(char(0)); // not interlaced
    appendChunk(png, "IHDR", ihdr.constData(), size_t(ihdr.size()));

    // IDAT: the zlib header (deflate with a 32 KiB window, the level class, the check bits), the
    // strips, and the Adler-32 of the filtered rows combined from the strips' own.
    appendBigEndian(png, uint32_t(idatLength));
    const qsizetype idatStart = png.size();
    png.append("IDAT", 4);
    // igzip's levels are all of the fast kind.
    const int levelClass = !zlib       ? 1
        : tuning.compressionLevel < 2  ? 0
        : tuning.compressionLevel < 6  ? 1
        : tuning.compressionLevel == 6 ? 2
                                       : 3;
    const int header = (0x78 << 8) | (levelClass << 6);
    png.append(char(0x78));
    png.append(char((levelClass << 6) | (31 - header % 31) % 31));
    uLong adler = 1;
    for (const Strip &strip : strips) {
        png.append(
            reinterpret_cast<const char *>(strip.compressed.data()), qsizetype(strip.compressed.size()));
        adler = adler32_combine(adler, strip.adler, z_off_t(strip.filteredLength));
    }
    appendBigEndian(png, uint32_t(adler));
    const uLong crc
        = crc32(0, reinterpret_cast<const Bytef *>(png.constData() + idatStart), uInt(idatLength + 4));
    appendBigEndian(png, uint32_t(crc));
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

#include "tessaly/Onboarding/GifAnimationWriter.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

namespace tessaly {

namespace {

constexpr int minCodeSize = 8;
constexpr int clearCode = 1 << minCodeSize;
constexpr int endCode = clearCode + 1;
constexpr int maxCodeSize = 12;

// Codes packed least significant bit first, as GIF wants them.
class CodeWriter {
public:
    void put(int code, int size)
    {
        m_bits |= uint32_t(code) << m_count;
        m_count += size;
        while (m_count >= 8) {
            m_out.append(char(m_bits & 0xff));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    QByteArray finish()
    {
        if (m_count > 0)
            m_out.append(char(m_bits & 0xff));
        m_bits = 0;
        m_count = 0;
        return m_out;
    }

private:
    QByteArray m_out;
    uint32_t m_bits = 0;
    int m_count = 0;
};

void appendLittleEndian16(QByteArray &out, int value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

// The colours of all frames: every one when they are 256 or fewer, else the 256 most used, each
// other colour shown as the nearest of them (edges of smooth lines and letters, mostly).
struct SharedPalette {
    std::vector<QRgb> colors;
    std::unordered_map<QRgb, uchar> index;

    explicit SharedPalette(const QList<QImage> &frames)
    {
        std::unordered_map<QRgb, int64_t> uses;
        for (const QImage &frame : frames)
            for (int y = 0; y < frame.height(); ++y) {
                const auto *line = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
                for (int x = 0; x < frame.width(); ++x)
                    ++uses[line[x]];
            }
        std::vector<std::pair<QRgb, int64_t>> ranked(uses.begin(), uses.end());
        // Most used first; equal counts by colour, so that the same frames give the same file.
        std::sort(ranked.begin(), ranked.end(),
            [](const auto &a, const auto &b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
        for (size_t i = 0; i < ranked.size() && i < 256; ++i) {
            index.emplace(ranked[i].first, uchar(i));
            colors.push_back(ranked[i].first);
        }
    }

    uchar of(QRgb color)
    {
        if (const auto found = index.find(color); found != index.end())
            return found->second;
        int best = 0;
        int bestDistance = std::numeric_limits<int>::max();
        for (size_t i = 0; i < colors.size(); ++i) {
            const int dr = qRed(color) - qRed(colors[i]);
            const int dg = qGreen(color) - qGreen(colors[i]);
            const int db = qBlue(color) - qBlue(colors[i]);
            const int distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = int(i);
            }
        }
        index.emplace(color, uchar(best));
        return uchar(best);
    }
};

QList<QImage> opaqueFrames(const QList<GifAnimationWriter::Frame> &frames)
{
    QList<QImage> images;
    for (const GifAnimationWriter::Frame &frame : frames)
        images.append(frame.image.convertToFormat(QImage::Format_RGB32));
    return images;
}

std::vector<std::vector<uchar>> indexed(const QList<QImage> &images, SharedPalette &palette)
{
    std::vector<std::vector<uchar>> result;
    for (const QImage &image : images) {
        std::vector<uchar> pixels(size_t(image.width()) * size_t(image.height()));
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                pixels[size_t(y) * size_t(image.width()) + size_t(x)] = palette.of(line[x]);
        }
        result.push_back(std::move(pixels));
    }
    return result;
}

bool usable(const QList<GifAnimationWriter::Frame> &frames)
{
    if (frames.isEmpty())
        return false;
    const QSize size = frames.first().image.size();
    if (size.isEmpty() || size.width() > 65535 || size.height() > 65535)
        return false;
    return std::all_of(frames.begin(), frames.end(),
        [size](const GifAnimationWriter::Frame &frame) { return !frame.image.isNull() && frame.image.size() == size; });
}

} // namespace

QByteArray GifAnimationWriter::lzw(const uchar *indices, size_t count)
{
    // The string table as a tree: the code of (prefix code, next index), 0 where none yet.
    std::vector<std::array<uint16_t, 256>> next(1 << maxCodeSize);
    CodeWriter writer;
    int codeSize = minCodeSize + 1;
    int lastCode = endCode;
    const auto reset = [&] {
        for (auto &children : next)
            children.fill(0);
        codeSize = minCodeSize + 1;
        lastCode = endCode;
    };
    writer.put(clearCode, codeSize);
    int current = -1;
    for (size_t i = 0; i < count; ++i) {
        const uchar pixel = indices[i];
        if (current < 0) {
            current = pixel;
            continue;
        }
        if (const uint16_t known = next[size_t(current)][pixel]) {
            current = known;
            continue;
        }
        writer.put(current, codeSize);
        next[size_t(current)][pixel] = uint16_t(++lastCode);
        // The reader widens its codes when its table, one entry behind ours, fills the width.
        if (lastCode >= (1 << codeSize) && codeSize < maxCodeSize)
            ++codeSize;
        if (lastCode == (1 << maxCodeSize) - 1) {
            writer.put(clearCode, codeSize);
            reset();
        }
        current = pixel;
    }
    if (current >= 0) {
        writer.put(current, codeSize);
        // The reader adds an entry for this code too, and may widen before the end code.
        ++lastCode;
        if (lastCode >= (1 << codeSize) && codeSize < maxCodeSize)
            ++codeSize;
    }
    writer.put(endCode, codeSize);
    return writer.finish();
}

QList<QImage> GifAnimationWriter::quantized(const QList<Frame> &frames)
{
    if (!usable(frames))
        return {};
    const QList<QImage> images = opaqueFrames(frames);
    SharedPalette palette(images);
    QList<QImage> result;
    for (const std::vector<uchar> &pixels : indexed(images, palette)) {
        QImage image(images.first().size(), QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = palette.colors[pixels[size_t(y) * size_t(image.width()) + size_t(x)]];
        }
        result.append(image);
    }
    return result;
}

QByteArray GifAnimationWriter::write(const QList<Frame> &frames)
{
    if (!usable(frames))
        return {};
    const QList<QImage> images = opaqueFrames(frames);
    SharedPalette palette(images);
    const std::vector<std::vector<uchar>> pixels = indexed(images, palette);
    const int width = images.first().width();
    const int height = images.first().height();

    QByteArray out("GIF89a");
    appendLittleEndian16(out, width);
    appendLittleEndian16(out, height);
    // A global table of 256 entries (size field 7), 8 bits per primary.
    out.append(char(0xf7));
    out.append(char(0)); // background colour index
    out.append(char(0)); // square pixels
    for (int i = 0; i < 256; ++i) {
        const QRgb color = i < int(palette.colors.size()) ? palette.colors[size_t(i)] : qRgb(0, 0, 0);
        out.append(char(qRed(color)));
        out.append(char(qGreen(color)));
        out.append(char(qBlue(color)));
    }
    // Loop for ever.
    out.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);

    for (size_t f = 0; f < pixels.size(); ++f) {
        // The rectangle that differs from the frame before (all of the first); a frame equal to
        // the one before keeps one pixel, so that its delay still counts.
        int left = 0, top = 0, right = width - 1, bottom = height - 1;
        if (f > 0) {
            const std::vector<uchar> &before = pixels[f - 1];
            const std::vector<uchar> &now = pixels[f];
            left = width;
            top = height;
            right = -1;
            bottom = -1;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const size_t at = size_t(y) * size_t(width) + size_t(x);
                    if (before[at] != now[at]) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
                }
            if (right < 0)
                left = right = top = bottom = 0;
        }
        const int w = right - left + 1;
        const int h = bottom - top + 1;
        // Graphic control: the frame stays for the next to draw over; its delay in hundredths.
        out.append("\x21\xf9\x04", 3);
        out.append(char(1 << 2));
        appendLittleEndian16(out, std::clamp((frames[qsizetype(f)].delayMs + 5) / 10, 2, 65535));
        out.append(char(0));
        out.append(char(0));
        // The image's place, no table of its own, not interlaced.
        out.append(char(0x2c));
        appendLittleEndian16(out, left);
        appendLittleEndian16(out, top);
        appendLittleEndian16(out, w);
        appendLittleEndian16(out, h);
        out.append(char(0));
        std::vector<uchar> rect(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            std::copy_n(pixels[f].data() + size_t(top + y) * size_t(width) + size_t(left), size_t(w),
                rect.data() + size_t(y) * size_t(w));
        const QByteArray data = lzw(rect.data(), rect.size());
        out.append(char(minCodeSize));
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const qsizetype length = std::min<qsizetype>(255, data.size() - at);
            out.append(char(length));
            out.append(data.constData() + at, length);
        }
        out.append(char(0));
    }
    out.append(char(0x3b));
    return out;
}

} // namespace tessaly

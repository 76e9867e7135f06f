#include "tessaly/CaptureUI/CapturePngEncoder.h"

#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tessaly {
namespace {

QImage noisy(QSize size, QImage::Format format)
{
    QImage image(size, format);
    QRandomGenerator random(11);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                format == QImage::Format_ARGB32
                    ? qRgba(x % 251, y % 241, int(random.bounded(256)), int(random.bounded(256)))
                    : qRgb(x % 251, y % 241, int(random.bounded(256))));
    return image;
}

QImage flat(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 244));
    return image;
}

// Words of dark glyphs on a light page in lines, a window's title bar and sidebar: rows that
// repeat the one above, rows that repeat the pixel before, and glyphs that recur along the rows.
QImage text(QSize size)
{
    QImage image = flat(size);
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width(), 20, QColor(226, 226, 230));
    painter.fillRect(0, 20, size.width() / 5, size.height(), QColor(236, 238, 242));
    QRandomGenerator random(5);
    std::vector<QImage> glyphs;
    for (int g = 0; g < 26; ++g) {
        QImage glyph(7, 10, QImage::Format_RGB32);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 7; ++x) {
                const int ink = random.bounded(3) == 0 ? int(random.bounded(200)) : 0;
                glyph.setPixel(x, y, qRgb(246 - ink, 246 - ink, 244 - ink));
            }
        glyphs.push_back(glyph);
    }
    const int right = size.width() - 6;
    for (int y = 28; y + 10 < size.height(); y += 16) {
        for (int x = size.width() / 5 + 6; x + 7 < right; x += 5) {
            const int word = 2 + int(random.bounded(8));
            for (int c = 0; c < word && x + 7 < right; ++c, x += 7)
                painter.drawImage(x, y, glyphs[size_t(random.bounded(26))]);
        }
    }
    return image;
}

// A smooth gradient with a little noise, as a photograph or a video frame on screen.
QImage photo(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(9);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int n = int(random.bounded(6));
            image.setPixel(x, y, qRgb((x * 3 + n) % 256, (y * 2 + x + n) % 256, (200 - y + n) & 255));
        }
    return image;
}

// A translucent overlay over text: every alpha value, with the colours under it.
QImage translucent(QSize size)
{
    QImage image = text(size).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), (x + y) % 256);
    }
    return image;
}

TEST(CapturePngEncoderTest, EncodedStripsDecodeToTheSamePixels)
{
    struct Case {
        const char *name;
        QSize size;
        std::function<QImage(QSize)> make;
        int threads;
    };
    const auto noisyRgb = [](QSize size) { return noisy(size, QImage::Format_RGB32); };
    const auto noisyArgb = [](QSize size) { return noisy(size, QImage::Format_ARGB32); };
    const Case cases[] = {
        { "one pixel", QSize(1, 1), noisyRgb, 0 },
        { "one row", QSize(517, 1), text, 0 },
        { "one column", QSize(1, 700), photo, 4 },
        { "strips of uneven height", QSize(333, 517), noisyRgb, 4 },
        { "more strips than threads", QSize(97, 3000), noisyRgb, 3 },
        { "flat", QSize(640, 480), flat, 8 },
        { "text", QSize(1001, 777), text, 0 },
        { "photo", QSize(643, 389), photo, 2 },
        { "noise with alpha", QSize(640, 480), noisyArgb, 3 },
        { "translucent over text", QSize(257, 300), translucent, 0 },
        // Formats other than a grab's own are converted whole first.
        { "RGB888", QSize(200, 300),
            [](QSize size) {
                return noisy(size, QImage::Format_RGB32).convertToFormat(QImage::Format_RGB888);
            },
            2 },
        { "premultiplied", QSize(150, 130),
            [](QSize size) {
                return noisy(size, QImage::Format_ARGB32)
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            },
            2 },
    };
    using Deflater = CapturePngEncoder::Tuning::Deflater;
    // igzip at each of its levels (0 has fixed codes, the others their own per block), zlib at
    // the level it was used at.
    const std::pair<Deflater, int> deflaters[] = { { Deflater::igzip, 0 }, { Deflater::igzip, 1 },
        { Deflater::igzip, 2 }, { Deflater::igzip, 3 }, { Deflater::zlib, 3 } };
    for (const Case &c : cases) {
        const QImage image = c.make(c.size);
        for (const auto &[deflater, level] : deflaters) {
            for (const bool adaptive : { true, false }) {
                for (const int threads : { c.threads, 1 }) {
                    const QByteArray png = CapturePngEncoder::encode(
                        image, CapturePngEncoder::Tuning { deflater, level, adaptive }, threads);
                    const std::string what = std::string(c.name)
                        + (deflater == Deflater::zlib ? ", zlib level " : ", igzip level ")
                        + std::to_string(level) + (adaptive ? ", each row's filter" : ", sub only")
                        + ", threads " + std::to_string(threads);
                    ASSERT_FALSE(png.isEmpty()) << what;
                    const QImage decoded = QImage::fromData(png, "PNG");
                    ASSERT_EQ(decoded.size(), c.size) << what;
                    EXPECT_EQ(decoded.hasAlphaChannel(), image.hasAlphaChannel()) << what;
                    EXPECT_EQ(decoded.convertToFormat(image.format()), image) << what;
                }
            }
        }
        // The reference encoder reads back the same.
        EXPECT_EQ(QImage::fromData(CapturePngEncoder::encodeWithDefaults(image), "PNG")
                      .convertToFormat(image.format()),
            image)
            << c.name;
    }
    EXPECT_TRUE(CapturePngEncoder::encode(QImage()).isEmpty());
}

// Frames up to the size of a 2560x1600 screen deflate with zlib at level 6, larger ones at
// level 5; either decodes to the picture.
TEST(CapturePngEncoderTest, FramesDeflateWithZlibsLazyMatching)
{
    using Tuning = CapturePngEncoder::Tuning;
    const QImage large = text(QSize(2560, 1601));
    const QImage atTheLimit = text(QSize(2560, 1600));
    const QByteArray largePng = CapturePngEncoder::encode(large, 4);
    EXPECT_EQ(largePng, CapturePngEncoder::encode(large, Tuning { Tuning::Deflater::zlib, 5, true }, 4));
    EXPECT_EQ(QImage::fromData(largePng, "PNG").convertToFormat(large.format()), large);
    const QByteArray limitPng = CapturePngEncoder::encode(atTheLimit, 4);
    EXPECT_EQ(limitPng, CapturePngEncoder::encode(atTheLimit, Tuning { Tuning::Deflater::zlib, 6, true }, 4));
    EXPECT_EQ(QImage::fromData(limitPng, "PNG").convertToFormat(atTheLimit.format()), atTheLimit);
    // The level the file is made with is the one its zlib header names (level class 2: the
    // default level 6; 1: the faster ones).
    EXPECT_EQ(uchar(limitPng.at(8 + 25 + 8 + 1)) >> 6, 2);
    EXPECT_EQ(uchar(largePng.at(8 + 25 + 8 + 1)) >> 6, 1);
}

// The choice of filter per row pays for itself on a screen: its PNG is smaller than with "sub"
// on every row, and not much larger than the reference encoder's at its default level.
TEST(CapturePngEncoderTest, EachRowsFilterKeepsTheFileSmall)
{
    const QImage image = text(QSize(1280, 800));
    CapturePngEncoder::Tuning subOnlyTuning;
    subOnlyTuning.adaptiveFilter = false;
    const qsizetype chosen = CapturePngEncoder::encode(image).size();
    const qsizetype subOnly = CapturePngEncoder::encode(image, subOnlyTuning).size();
    const qsizetype reference = CapturePngEncoder::encodeWithDefaults(image).size();
    EXPECT_LT(chosen, subOnly);
    EXPECT_LT(double(chosen), 1.2 * double(reference));
}

} // namespace
} // namespace tessaly

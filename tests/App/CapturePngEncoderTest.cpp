#include "tessaly/CaptureUI/CapturePngEncoder.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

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

TEST(CapturePngEncoderTest, EncodedStripsDecodeToTheSamePixels)
{
    struct Case {
        QSize size;
        QImage::Format format;
        int threads;
    };
    const Case cases[] = {
        { QSize(1, 1), QImage::Format_RGB32, 0 }, // one strip
        { QSize(333, 517), QImage::Format_RGB32, 4 }, // strips of uneven height
        { QSize(640, 480), QImage::Format_ARGB32, 3 }, // with alpha
        { QSize(97, 1000), QImage::Format_RGB32, 8 },
        // Formats other than a grab's own are converted whole first.
        { QSize(200, 300), QImage::Format_RGB888, 2 },
        { QSize(150, 130), QImage::Format_ARGB32_Premultiplied, 2 },
    };
    for (const Case &c : cases) {
        const QImage image = c.format == QImage::Format_RGB888
            ? noisy(c.size, QImage::Format_RGB32).convertToFormat(c.format)
            : c.format == QImage::Format_ARGB32_Premultiplied
            ? noisy(c.size, QImage::Format_ARGB32).convertToFormat(c.format)
            : noisy(c.size, c.format);
        for (const bool adaptive : { true, false }) {
            const QByteArray png
                = CapturePngEncoder::encode(image, CapturePngEncoder::Tuning { 3, adaptive }, c.threads);
            ASSERT_FALSE(png.isEmpty());
            const QImage decoded = QImage::fromData(png, "PNG");
            ASSERT_EQ(decoded.size(), c.size);
            EXPECT_EQ(decoded.convertToFormat(c.format), image)
                << c.size.width() << "x" << c.size.height() << (adaptive ? " adaptive" : " sub only");
        }
        // The reference encoder reads back the same.
        EXPECT_EQ(
            QImage::fromData(CapturePngEncoder::encodeWithDefaults(image), "PNG").convertToFormat(c.format),
            image);
    }
    EXPECT_TRUE(CapturePngEncoder::encode(QImage()).isEmpty());
}

} // namespace
} // namespace tessaly

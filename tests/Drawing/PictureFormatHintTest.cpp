#include "Drawing/PictureFormatHint.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

QByteArray encoded(const char *format)
{
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(qRgb(40, 120, 200));
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&out, format)) << format;
    return bytes;
}

// The two stored formats are named from their signature and still read whole; anything else is
// left to Qt, which still recognises it; a signature over bytes of nothing fails as before.
TEST(PictureFormatHint, NamesPngAndJpegFromTheirSignatureAndLeavesTheRestToQt)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QByteArray format; // what the reader is told; empty: nothing
        bool reads;
    };
    const QByteArray png = encoded("PNG");
    const std::vector<Case> cases {
        { "png", png, "png", true },
        { "jpeg", encoded("JPEG"), "jpeg", true },
        { "bmp", encoded("BMP"), {}, true },
        { "png signature over junk", png.left(8) + QByteArray(64, 'x'), "png", false },
        { "empty", {}, {}, false },
    };
    for (const Case &c : cases) {
        QByteArray bytes = c.bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        PictureFormatHint::apply(reader);
        // Told, the reader asks no other plugin; untold, Qt still detects the format itself.
        EXPECT_EQ(reader.autoDetectImageFormat(), c.format.isEmpty()) << c.name;
        if (!c.format.isEmpty())
            EXPECT_EQ(reader.format(), c.format) << c.name;
        EXPECT_EQ(buffer.pos(), 0) << c.name;
        const QImage image = reader.read();
        EXPECT_EQ(!image.isNull(), c.reads) << c.name;
        if (c.reads)
            EXPECT_EQ(image.size(), QSize(12, 8)) << c.name;
    }
}

} // namespace
} // namespace tessaly

// The accurate level scales an image up only when its text is small: the scaling quadruples the
// engine's work, and text of a comfortable size reads as well without it.

#include "Platform/Vision/TesseractVisionRecognizer.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

QImage linesOfText(int pixelSize, bool dark)
{
    QImage image(800, 400, QImage::Format_RGB32);
    image.fill(dark ? QColor(32, 33, 36) : QColor(250, 250, 250));
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(dark ? QColor(225, 225, 225) : QColor(25, 25, 25));
    const int lineHeight = int(pixelSize * 1.6) + 2;
    for (int i = 0; i < 8; ++i)
        painter.drawText(20, 30 + i * lineHeight, QStringLiteral("Quarterly report, shipping to Lisbon %1").arg(i));
    return image;
}

TEST(TesseractUpscale, OnlySmallTextIsScaledUpAtTheAccurateLevel)
{
    const struct {
        int pixelSize;
        bool dark;
        double scale;
    } cases[] = {
        { 10, false, 2 },
        { 10, true, 2 }, // measured after the dark theme is inverted
        { 20, false, 1 },
        { 20, true, 1 },
    };
    for (const auto &c : cases) {
        const auto prepared = TesseractVisionRecognizer::prepare(linesOfText(c.pixelSize, c.dark), TextRecognitionLevel::accurate);
        EXPECT_EQ(prepared.scale, c.scale) << c.pixelSize << " px, dark " << c.dark;
        EXPECT_EQ(prepared.grey.width(), int(800 * c.scale));
    }
    // The fast level never scales; an image without text is not scaled either.
    EXPECT_EQ(TesseractVisionRecognizer::prepare(linesOfText(10, false), TextRecognitionLevel::fast).scale, 1);
    QImage blank(800, 400, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(TesseractVisionRecognizer::prepare(blank, TextRecognitionLevel::accurate).scale, 1);
}

} // namespace
} // namespace tessaly

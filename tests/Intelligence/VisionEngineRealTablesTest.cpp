#include "Intelligence/VisionEngine.h"
#include "Platform/Vision/OpenCVImageAnalyzer.h"
#include "Platform/Vision/TesseractVisionRecognizer.h"
#include "tests/support/RuledTable.h"

#include <QFont>
#include <QPainter>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

const std::vector<std::vector<QString>> cells {
    { QStringLiteral("Item"), QStringLiteral("Quantity"), QStringLiteral("Price") },
    { QStringLiteral("Apples"), QStringLiteral("12"), QStringLiteral("4.80") },
    { QStringLiteral("Pears"), QStringLiteral("7"), QStringLiteral("2.60") },
};

// A ruled 3 x 3 table with a line of text above it, on a light or dark page.
QImage tableScreenshot(bool dark)
{
    QImage image(720, 300, QImage::Format_RGB32);
    image.fill(dark ? QColor(32, 33, 36) : QColor(250, 250, 250));
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(18);
    painter.setFont(font);
    const QColor ink = dark ? QColor(225, 225, 225) : QColor(25, 25, 25);
    painter.setPen(ink);
    painter.drawText(40, 40, QStringLiteral("Weekly order"));
    test::drawRuledTable(
        painter, QPoint(40, 70), QSize(200, 50), 3, 3, dark ? QColor(140, 140, 140) : QColor(80, 80, 80), ink,
        [](int r, int c) { return cells[size_t(r)][size_t(c)]; }, Qt::AlignLeft | Qt::AlignVCenter, 12);
    return image;
}

// The real recogniser and analyser together: the rulings come from OpenCV, the cell texts from
// Tesseract's lines.
TEST(VisionEngineRealTablesTest, ARuledTableComesBackWithItsCellsOnBothThemes)
{
    if (!TesseractVisionRecognizer::isAvailable())
        GTEST_SKIP() << "Tesseract's English data is not installed";
    VisionEngine engine(
        std::make_shared<TesseractVisionRecognizer>(), 1, std::make_shared<OpenCVImageAnalyzer>());
    VisionEngine::Options options;
    options.classify = false;
    options.featurePrint = false;
    for (const bool dark : { false, true }) {
        const UnifiedIndexResult result = engine.indexNow(tableScreenshot(dark), options);
        ASSERT_TRUE(result.tables) << "dark " << dark;
        ASSERT_EQ(result.tables->size(), 1u)
            << "dark " << dark << ": " << result.ocrResult.fullText.toStdString();
        EXPECT_EQ(result.tables->front().rows, cells)
            << "dark " << dark << ": " << result.tables->front().tabSeparatedText().toStdString();
    }
}

// Lines of text on a page without rulings, light or dark.
QImage textScreenshot(bool dark)
{
    QImage image(640, 220, QImage::Format_RGB32);
    image.fill(dark ? QColor(30, 30, 46) : QColor(252, 252, 250));
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    painter.setFont(font);
    painter.setPen(dark ? QColor(205, 214, 244) : QColor(40, 40, 40));
    painter.drawText(30, 50, QStringLiteral("Invoice 4471 is due on Friday"));
    painter.drawText(30, 90, QStringLiteral("Send the signed copy to accounts"));
    painter.drawText(30, 130, QStringLiteral("Reference: QX-2291-B"));
    return image;
}

// A pass that lets the colour picture go before the text reads exactly what a pass that keeps it
// reads: the text from the recogniser's grey copy, the rest from the colours, a table's cells from
// the picture (which it then keeps for them).
TEST(VisionEngineRealTablesTest, APassThatLetsThePictureGoFindsWhatAPassThatKeepsItFinds)
{
    if (!TesseractVisionRecognizer::isAvailable())
        GTEST_SKIP() << "Tesseract's English data is not installed";
    VisionEngine engine(
        std::make_shared<TesseractVisionRecognizer>(), 1, std::make_shared<OpenCVImageAnalyzer>());
    for (const bool dark : { false, true }) {
        for (const QImage &picture : { textScreenshot(dark), tableScreenshot(dark) }) {
            VisionEngine::Options keeping;
            VisionEngine::Options letting = keeping;
            letting.keepDecodedImage = false;
            const UnifiedIndexResult kept = engine.indexNow(picture, keeping);
            const UnifiedIndexResult let = engine.indexNow(QImage(picture), letting);
            ASSERT_FALSE(kept.ocrResult.fullText.isEmpty()) << "dark " << dark;
            EXPECT_EQ(let.ocrResult.fullText, kept.ocrResult.fullText) << "dark " << dark;
            EXPECT_EQ(let.ocrResult.lines.size(), kept.ocrResult.lines.size());
            EXPECT_EQ(let.tables.has_value(), kept.tables.has_value());
            if (let.tables && kept.tables) {
                ASSERT_EQ(let.tables->size(), kept.tables->size());
                for (size_t i = 0; i < let.tables->size(); ++i)
                    EXPECT_EQ((*let.tables)[i].rows, (*kept.tables)[i].rows);
            }
            QStringList keptTags, letTags;
            for (const ImageTag &tag : kept.tags)
                keptTags << tag.identifier;
            for (const ImageTag &tag : let.tags)
                letTags << tag.identifier;
            EXPECT_EQ(letTags, keptTags);
            EXPECT_EQ(let.featurePrint, kept.featurePrint);
            EXPECT_EQ(let.aestheticsScore, kept.aestheticsScore);
            EXPECT_EQ(kept.decodedImage, picture);
            EXPECT_TRUE(let.decodedImage.isNull());
        }
    }
}

} // namespace
} // namespace tessaly

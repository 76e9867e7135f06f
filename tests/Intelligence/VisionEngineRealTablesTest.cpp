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

} // namespace
} // namespace tessaly

#include "Platform/Vision/NormalizedBox.h"
#include "Platform/Vision/TesseractVisionRecognizer.h"

#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace tessaly {
namespace {

struct Theme {
    const char *name;
    QColor ground;
    QColor ink;
};

// Two lines of text at known places on a small screenshot-like image.
QImage renderedText(const Theme &theme, int pixelSize)
{
    QImage image(640, 160, QImage::Format_RGB32);
    image.fill(theme.ground);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(theme.ink);
    painter.drawText(QRect(20, 20, 600, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Invoice number 4821"));
    painter.drawText(QRect(20, 90, 600, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Shipping to Lisbon"));
    return image;
}

class TesseractRecognition : public ::testing::TestWithParam<Theme> {
protected:
    void SetUp() override
    {
        if (!TesseractVisionRecognizer::isAvailable())
            GTEST_SKIP() << "Tesseract's English data is not installed";
    }
    TesseractVisionRecognizer recognizer;
};

TEST_P(TesseractRecognition, WordsComeBackInReadingOrderWithBottomLeftBoxes)
{
    const QImage image = renderedText(GetParam(), 16);
    for (const TextRecognitionLevel level : { TextRecognitionLevel::accurate, TextRecognitionLevel::fast }) {
        const OCRResult result = recognizer.recognizeText(image, level);
        ASSERT_EQ(result.lines.size(), 2u) << result.fullText.toStdString();
        EXPECT_EQ(result.lines[0].text, QStringLiteral("Invoice number 4821"));
        EXPECT_EQ(result.lines[1].text, QStringLiteral("Shipping to Lisbon"));
        EXPECT_EQ(result.fullText, QStringLiteral("Invoice number 4821\nShipping to Lisbon"));

        // The first line sits in the upper band (pixel rows 20-60): bottom-left origin puts it
        // high on the y axis; the second line (rows 90-130) lower.
        const Rect first = result.lines[0].boundingBox;
        const Rect second = result.lines[1].boundingBox;
        EXPECT_GT(first.y, second.y);
        const QRectF firstPixels = NormalizedBox::toTopLeftPixels(first, image.size());
        EXPECT_NEAR(firstPixels.left(), 20, 6);
        EXPECT_GE(firstPixels.top(), 20 - 2);
        EXPECT_LE(firstPixels.bottom(), 60 + 2);
        const QRectF secondPixels = NormalizedBox::toTopLeftPixels(second, image.size());
        EXPECT_GE(secondPixels.top(), 90 - 2);
        EXPECT_LE(secondPixels.bottom(), 130 + 2);
        for (const OCRLine &line : result.lines) {
            EXPECT_GT(line.confidence, 0.5f);
            EXPECT_LE(line.confidence, 1.0f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, TesseractRecognition,
    ::testing::Values(Theme { "light", QColor(250, 250, 250), QColor(30, 30, 30) },
        Theme { "dark", QColor(30, 32, 36), QColor(220, 220, 220) }),
    [](const auto &info) { return std::string(info.param.name); });

// A full-screen capture holds windows of both kinds: a light window on a dark desktop and a dark
// window on a light one are both read, as is each window of a light and a dark one side by side,
// also when the text starts right at the window's edge (a terminal's lines do).
TEST(TesseractRecognitionInput, TextOnLightAndDarkGroundsOfOneScreenIsRead)
{
    if (!TesseractVisionRecognizer::isAvailable())
        GTEST_SKIP() << "Tesseract's English data is not installed";
    struct Window {
        QRect frame;
        QColor ground;
        QColor ink;
        QStringList lines;
        int margin = 24;
    };
    const auto paint = [](QPainter &painter, const Window &window) {
        painter.fillRect(window.frame, window.ground);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(16);
        painter.setFont(font);
        painter.setPen(window.ink);
        painter.drawText(window.frame.adjusted(window.margin, 0, -window.margin, 0), Qt::AlignLeft | Qt::AlignVCenter,
            window.lines.join(QLatin1Char('\n')));
    };
    const QColor light(245, 245, 245);
    const QColor dark(28, 30, 34);
    struct Case {
        const char *name;
        QColor desktop;
        std::vector<Window> windows;
    };
    const std::vector<Case> cases {
        { "light window on a black desktop", Qt::black,
            { { QRect(200, 150, 520, 160), light, dark, { QStringLiteral("Lighthouse invoice 4711") } } } },
        { "dark window on a white desktop", Qt::white,
            { { QRect(200, 150, 520, 160), dark, light, { QStringLiteral("Lighthouse invoice 4711") } } } },
        { "light and dark windows side by side", QColor(90, 90, 90),
            { { QRect(40, 150, 420, 160), light, dark, { QStringLiteral("Shipping to Lisbon") } },
                { QRect(500, 150, 420, 160), dark, light, { QStringLiteral("Invoice number 4821") } } } },
        { "lines at the left edge of a light window on a black desktop", Qt::black,
            { { QRect(203, 150, 520, 160), light, dark,
                { QStringLiteral("Meeting notes: ship the release on Thursday"),
                    QStringLiteral("Invoice number 881-417 confirmed") },
                2 } } },
        { "lines at the left edge of a dark window on a white desktop", Qt::white,
            { { QRect(203, 150, 520, 160), dark, light,
                { QStringLiteral("Meeting notes: ship the release on Thursday"),
                    QStringLiteral("Invoice number 881-417 confirmed") },
                2 } } },
    };
    TesseractVisionRecognizer recognizer;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QImage screen(960, 460, QImage::Format_RGB32);
        screen.fill(c.desktop);
        QPainter painter(&screen);
        for (const Window &window : c.windows)
            paint(painter, window);
        painter.end();
        const OCRResult result = recognizer.recognizeText(screen, TextRecognitionLevel::accurate);
        for (const Window &window : c.windows) {
            for (const QString &line : window.lines)
                EXPECT_TRUE(result.fullText.contains(line)) << result.fullText.toStdString();
        }
    }
}

TEST(TesseractRecognitionInput, ImagesWithoutTextOrPixelsGiveTheEmptyResult)
{
    if (!TesseractVisionRecognizer::isAvailable())
        GTEST_SKIP() << "Tesseract's English data is not installed";
    TesseractVisionRecognizer recognizer;
    QImage blank(200, 100, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(recognizer.recognizeText(blank, TextRecognitionLevel::accurate), OCRResult::empty());
    EXPECT_EQ(recognizer.recognizeText(QImage(), TextRecognitionLevel::accurate), OCRResult::empty());
    EXPECT_TRUE(recognizer.detectBarcodes(QImage()).empty());
    EXPECT_TRUE(recognizer.detectBarcodes(blank).empty());
}

TEST(TesseractRecognitionInput, AQRCodeComesBackWithItsPayloadAndPlace)
{
    const std::string payload = "https://example.org/receipt/4821";
    const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(0).encode(payload, 120, 120);
    // The code in the lower-right part of a 400 x 300 image.
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < matrix.height(); ++y) {
        for (int x = 0; x < matrix.width(); ++x) {
            if (matrix.get(x, y))
                image.setPixel(260 + x, 160 + y, qRgb(0, 0, 0));
        }
    }
    TesseractVisionRecognizer recognizer;
    const std::vector<BarcodeResult> codes = recognizer.detectBarcodes(image);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].symbology, BarcodeResult::Symbology::qr);
    EXPECT_EQ(codes[0].payload, QString::fromStdString(payload));
    // The symbol's own extent (the writer centres whole modules in the 120 px square), in the
    // bottom-left convention.
    QRect inked;
    for (int y = 0; y < matrix.height(); ++y) {
        for (int x = 0; x < matrix.width(); ++x) {
            if (matrix.get(x, y))
                inked |= QRect(260 + x, 160 + y, 1, 1);
        }
    }
    const Rect expected = NormalizedBox::fromTopLeftPixels(QRectF(inked), image.size());
    EXPECT_NEAR(codes[0].boundingBox.x, expected.x, 0.01);
    EXPECT_NEAR(codes[0].boundingBox.y, expected.y, 0.01);
    EXPECT_NEAR(codes[0].boundingBox.width, expected.width, 0.01);
    EXPECT_NEAR(codes[0].boundingBox.height, expected.height, 0.01);
}

// The engine's OpenMP sections are run in order only where libgomp's own entry points of the
// expected versions were found; otherwise every caller runs them in order (never a call through
// a missing entry point), and the switch leaves them all to the runtime.
TEST(TesseractOpenMPSections, RunInOrderOnlyWithTheExpectedRuntimeFound)
{
    using S = TesseractVisionRecognizer::OpenMPSections;
    const std::vector<std::tuple<bool, QByteArray, S>> cases {
        { true, {}, S::inOrderOnRecognitionThreads },
        { true, "runtime", S::runtime },
        { true, "other", S::inOrderOnRecognitionThreads },
        { false, {}, S::inOrderEverywhere },
        { false, "runtime", S::inOrderEverywhere },
    };
    for (const auto &[found, value, expected] : cases)
        EXPECT_EQ(TesseractVisionRecognizer::openMPSectionsChoice(found, value), expected) << found << value.constData();
    // This system's engine is built against libgomp, whose entry points are found.
    if (TesseractVisionRecognizer::isAvailable() && qEnvironmentVariableIsEmpty("TESSALY_OPENMP_SECTIONS")) {
        EXPECT_EQ(TesseractVisionRecognizer::openMPSections(), S::inOrderOnRecognitionThreads);
    }
}

TEST(NormalizedBoxes, TopLeftPixelsTurnIntoBottomLeftUnitBoxesAndBack)
{
    const QSize size(200, 100);
    const Rect box = NormalizedBox::fromTopLeftPixels(QRectF(20, 10, 50, 30), size);
    EXPECT_DOUBLE_EQ(box.x, 0.1);
    EXPECT_DOUBLE_EQ(box.y, 0.6); // bottom edge at row 40 of 100
    EXPECT_DOUBLE_EQ(box.width, 0.25);
    EXPECT_DOUBLE_EQ(box.height, 0.3);
    EXPECT_EQ(NormalizedBox::toTopLeftPixels(box, size), QRectF(20, 10, 50, 30));
}

} // namespace
} // namespace tessaly

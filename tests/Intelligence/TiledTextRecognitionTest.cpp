// Tall and very large images are read at full resolution in overlapping bands: every row is
// owned by exactly one band, a line on a seam comes back once, and the text at the bottom of a
// long page is found (scaled down to the analysis size, it was lost).

#include "Intelligence/TiledTextRecognition.h"
#include "Intelligence/VisionEngine.h"
#include "Platform/Vision/ImageBandReader.h"
#include "Platform/Vision/NormalizedBox.h"
#include "Platform/Vision/TesseractVisionRecognizer.h"

#include <QBuffer>
#include <QFont>
#include <QImageWriter>
#include <QPainter>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

TEST(TiledTextRecognition, BandsOwnEveryRowOnceAndStayWithinTheBudget)
{
    const QSize sizes[] = { { 1920, 20000 }, { 7680, 4320 }, { 1200, 9000 }, { 1920, 4200 } };
    for (const QSize size : sizes) {
        const auto bands = TiledTextRecognition::plan(size, TesseractVisionRecognizer::upscaleMaxWidth);
        ASSERT_GT(bands.size(), 1u) << size.width() << "x" << size.height();
        EXPECT_EQ(bands.front().top, 0);
        EXPECT_EQ(bands.front().ownedTop, 0);
        EXPECT_EQ(bands.back().top + bands.back().height, size.height());
        EXPECT_EQ(bands.back().ownedBottom, size.height());
        const qint64 rowCost
            = qint64(size.width()) * (size.width() <= TesseractVisionRecognizer::upscaleMaxWidth ? 4 : 1);
        for (size_t i = 0; i < bands.size(); ++i) {
            const auto &band = bands[i];
            EXPECT_LE(band.height * rowCost, TiledTextRecognition::bandPixelBudget) << i;
            EXPECT_GE(band.ownedTop, band.top) << i;
            EXPECT_LE(band.ownedBottom, band.top + band.height) << i;
            if (i + 1 < bands.size()) {
                EXPECT_EQ(band.ownedBottom, bands[i + 1].ownedTop) << i;
                EXPECT_EQ(band.top + band.height - bands[i + 1].top, TiledTextRecognition::overlapRows) << i;
                // A line up to half the overlap tall that the band's lower edge cuts has its middle
                // in the next band's rows, where it is whole.
                EXPECT_EQ(band.top + band.height - band.ownedBottom, TiledTextRecognition::overlapRows / 2)
                    << i;
            }
        }
    }
    EXPECT_FALSE(TiledTextRecognition::wanted(QSize(3840, 2160), VisionEngine::analysisMaxSide));
    EXPECT_TRUE(TiledTextRecognition::wanted(QSize(7680, 4320), VisionEngine::analysisMaxSide));
    EXPECT_TRUE(TiledTextRecognition::wanted(QSize(1920, 20000), VisionEngine::analysisMaxSide));
}

TEST(TiledTextRecognition, ALineOnASeamIsKeptOnceWhole)
{
    const QSize size(1000, 3000);
    const TiledTextRecognition::Band upper { 0, 1600, 0, 1520 };
    const TiledTextRecognition::Band lower { 1440, 1560, 1520, 3000 };
    // The line spans rows 1580...1610 of the image: the upper band sees its top 20 rows, the lower
    // band all of it. A line in the overlap (rows 1460...1480) is seen whole by both.
    const auto bandResult
        = [&](const TiledTextRecognition::Band &band, std::vector<std::pair<QString, QRectF>> boxes) {
              std::vector<OCRLine> lines;
              for (const auto &[text, box] : boxes)
                  lines.emplace_back(
                      text, NormalizedBox::fromTopLeftPixels(box, QSize(size.width(), band.height)), 0.9f);
              return OCRResult(QString(), std::move(lines));
          };
    std::vector<OCRLine> lines;
    TiledTextRecognition::keepOwnedLines(
        bandResult(upper,
            { { QStringLiteral("in the overlap"), QRectF(10, 1460, 300, 20) },
                { QStringLiteral("cut sho"), QRectF(10, 1580, 200, 20) } }),
        upper, size, lines);
    TiledTextRecognition::keepOwnedLines(
        bandResult(lower,
            { { QStringLiteral("in the overlap"), QRectF(10, 20, 300, 20) },
                { QStringLiteral("cut short by the seam"), QRectF(10, 140, 400, 30) } }),
        lower, size, lines);
    lines = TiledTextRecognition::withoutSeamDuplicates(std::move(lines));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, QStringLiteral("in the overlap"));
    EXPECT_EQ(lines[1].text, QStringLiteral("cut short by the seam"));
    const QRectF whole = NormalizedBox::toTopLeftPixels(lines[1].boundingBox, size);
    EXPECT_NEAR(whole.top(), 1580, 0.5);
    EXPECT_NEAR(whole.height(), 30, 0.5);

    // The same text twice in overlapping boxes (the recogniser drew one line's box a little
    // differently in each band) is kept once; the same text elsewhere on the page is kept.
    std::vector<OCRLine> twice {
        { QStringLiteral("Total"), Rect { 0.1, 0.5, 0.2, 0.01 }, 0.9f },
        { QStringLiteral("Total"), Rect { 0.1, 0.502, 0.2, 0.01 }, 0.9f },
        { QStringLiteral("Total"), Rect { 0.1, 0.2, 0.2, 0.01 }, 0.9f },
    };
    EXPECT_EQ(TiledTextRecognition::withoutSeamDuplicates(twice).size(), 2u);
}

TEST(ImageBandReader, PngRowsComeBandByBandAsTheWholePictureHasThem)
{
    QImage picture(300, 700, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgba((x * 7 + y) % 256, (y * 3) % 256, (x + 2 * y) % 256, 255));
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    for (const char *format : { "png", "bmp" }) {
        const QByteArray bytes = encoded(picture, format);
        const auto reader = ImageBandReader::open(bytes, 100'000'000);
        ASSERT_TRUE(reader) << format;
        EXPECT_EQ(reader->size(), picture.size());
        for (const auto &[top, height] :
            std::vector<std::pair<int, int>> { { 0, 300 }, { 200, 300 }, { 450, 400 } }) {
            const QImage band = reader->band(top, height);
            ASSERT_EQ(band.size(), QSize(300, std::min(height, 700 - top))) << format << " " << top;
            int worst = 0;
            for (int y = 0; y < band.height(); ++y)
                for (int x = 0; x < band.width(); ++x)
                    worst = std::max(
                        worst, std::abs(int(band.constScanLine(y)[x]) - int(grey.constScanLine(top + y)[x])));
            EXPECT_LE(worst, 2) << format << " band at " << top;
        }
        EXPECT_TRUE(reader->band(100, 50).isNull()) << format << ": bands come in order";
    }
    // A PNG cut short after its header is refused, or gives no band past what it holds.
    const QByteArray png = encoded(picture, "png");
    if (const auto cut = ImageBandReader::open(png.left(png.size() / 3), 100'000'000)) {
        EXPECT_TRUE(cut->band(0, 700).isNull());
    }
    EXPECT_FALSE(ImageBandReader::open(QByteArray("not an image"), 100'000'000));
    EXPECT_FALSE(ImageBandReader::open(png, 1000)) << "past the pixel limit";
}

// The real recogniser over a 1920 x 12,000 page: the lines at its bottom and on a seam between
// two bands are found, once each, with boxes in the page's own coordinates.
TEST(TiledTextRecognition, TheTextAtTheBottomOfATallPageIsRecognised)
{
    if (!TesseractVisionRecognizer::isAvailable())
        GTEST_SKIP() << "Tesseract's English data is not installed";
    const QSize size(1920, 12000);
    const auto bands = TiledTextRecognition::plan(size, TesseractVisionRecognizer::upscaleMaxWidth);
    ASSERT_GT(bands.size(), 2u);
    const int seam = bands[0].top + bands[0].height - 12; // the first band's lower edge cuts it
    QImage page(size, QImage::Format_RGB32);
    page.fill(QColor(250, 250, 250));
    QPainter painter(&page);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(22);
    painter.setFont(font);
    painter.setPen(QColor(25, 25, 25));
    painter.drawText(40, 60, QStringLiteral("Release notes for the spring update"));
    painter.drawText(40, seam, QStringLiteral("Shipping to Lisbon resumes on Monday"));
    painter.drawText(40, 11950, QStringLiteral("Invoice total due by the end of April"));
    painter.end();
    const QByteArray bytes = encoded(page, "png");

    VisionEngine engine(std::make_shared<TesseractVisionRecognizer>(), 1);
    VisionEngine::Options options;
    options.classify = false;
    options.featurePrint = false;
    options.tables = false;
    const std::optional<QImage> scaled = VisionEngine::decodeImage(bytes);
    ASSERT_TRUE(scaled);
    EXPECT_LT(scaled->height(), size.height()) << "the analysis reads the page scaled down";
    const UnifiedIndexResult withoutSource = engine.indexNow(*scaled, options);
    EXPECT_FALSE(withoutSource.ocrResult.fullText.contains(QStringLiteral("Invoice")))
        << "scaled down, the page's text is out of reach: " << withoutSource.ocrResult.fullText.toStdString();

    options.fullResolutionSource = bytes;
    const OCRResult text = engine.indexNow(*scaled, options).ocrResult;
    const QString full = text.fullText;
    EXPECT_TRUE(full.contains(QStringLiteral("Release notes for the spring update"))) << full.toStdString();
    EXPECT_EQ(full.count(QStringLiteral("Lisbon")), 1) << full.toStdString();
    ASSERT_TRUE(full.contains(QStringLiteral("Invoice total due by the end of April"))) << full.toStdString();
    for (const OCRLine &line : text.lines) {
        if (!line.text.contains(QStringLiteral("Invoice")))
            continue;
        const QRectF box = NormalizedBox::toTopLeftPixels(line.boundingBox, size);
        EXPECT_NEAR(box.center().y(), 11943, 20);
    }
}

} // namespace
} // namespace tessaly

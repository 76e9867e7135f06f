/*
 * Draws small synthetic pictures whose contents are known to the pixel and checks what the image
 * analyzer reports about them: salient boxes, ruled tables, object masks, whole-image measures and
 * faces. The drawing helpers return a QImage, a test hands it to an analyzer, and the result is
 * compared with the drawn coordinates, within a tolerance where positions or coverage are
 * measured. Results come back as fractions of the image size or as masks, so tests convert between
 * fractions and pixels. The last tests cover construction with a folder that has no face cascade,
 * and the deferred analyzer measured against a direct one.
 */
#include "Platform/Vision/OpenCVImageAnalyzer.h"
#include "Platform/Vision/ImageAnalysisLibrary.h"
#include "Platform/Vision/NormalizedBox.h"
#include "tests/support/RuledTable.h"

#include <QFont>
#include <functional>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// A quiet grey screen with one vivid red square: the object that should draw attention.
QImage screenWithObject(const QRect &object, QSize size = QSize(640, 400))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(210, 210, 210));
    QPainter painter(&image);
    painter.fillRect(object, QColor(220, 20, 30));
    return image;
}

// A ruled table of `rows` x `columns` cells at `origin` with the given cell size.
QImage ruledTable(
    int rows, int columns, bool dark, QPoint origin = QPoint(60, 50), QSize cell = QSize(120, 36))
{
    QImage image(800, 400, QImage::Format_RGB32);
    image.fill(dark ? QColor(30, 30, 34) : Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    painter.setFont(font);
    test::drawRuledTable(painter, origin, cell, rows, columns,
        dark ? QColor(150, 150, 150) : QColor(60, 60, 60), dark ? Qt::white : Qt::black,
        [](int r, int c) { return QStringLiteral("r%1c%2").arg(r).arg(c); });
    return image;
}

// Gives the share of pixels in the area whose grey value is 128 or more, so a mask with soft edges
// is still counted as on or off. The area must be non-empty, because its size is the divisor, and
// must lie inside the mask. QRect's bottom() and right() name the last row and column inside the
// rectangle, hence the <= in both loops.
double coverage(const QImage &mask, const QRect &area)
{
    int set = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            set += qGray(mask.pixel(x, y)) >= 128 ? 1 : 0;
    }
    return double(set) / (area.width() * area.height());
}

class OpenCVImageAnalyzerTest : public ::testing::Test {
protected:
    OpenCVImageAnalyzer analyzer;
};

TEST_F(OpenCVImageAnalyzerTest, SaliencyPicksTheHighContrastObject)
{
    const QRect object(420, 80, 90, 90);
    const QImage image = screenWithObject(object);
    const std::vector<Rect> boxes = analyzer.salientObjects(image);
    // Stops the test here when nothing was found, since front() on an empty vector is undefined.
    ASSERT_FALSE(boxes.empty());
    // The largest box, turned back into pixels, lies on the square.
    const QRectF found = NormalizedBox::toTopLeftPixels(boxes.front(), image.size());
    // Neither check is enough alone: a box as large as the screen would intersect the square, and
    // a small box beside it could lie within the margin. The margin grows the square at (420, 80)
    // of 90 x 90 to one at (380, 40) of 170 x 170.
    EXPECT_TRUE(found.intersects(object))
        << found.x() << "," << found.y() << " " << found.width() << "x" << found.height();
    EXPECT_TRUE(object.adjusted(-40, -40, 40, 40).contains(found.toAlignedRect()))
        << found.x() << "," << found.y() << " " << found.width() << "x" << found.height();
}

TEST_F(OpenCVImageAnalyzerTest, AnEvenImageHasNothingSalient)
{
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(120, 140, 160));
    // Finding nothing is an ordinary result, not an error: an empty list here, a null image for
    // the mask.
    EXPECT_TRUE(analyzer.salientObjects(image).empty());
    EXPECT_TRUE(analyzer.foregroundMask(image).isNull());
}

TEST_F(OpenCVImageAnalyzerTest, GridOfLinesGivesTheTablesRowsAndColumnsOnBothThemes)
{
    for (const bool dark : { false, true }) {
        const std::vector<TableGrid> grids = analyzer.detectTableGrids(ruledTable(4, 3, dark));
        ASSERT_EQ(grids.size(), 1u) << "dark " << dark;
        EXPECT_EQ(grids[0].rowCount(), 4);
        EXPECT_EQ(grids[0].columnCount(), 3);
        // Edges where they were drawn: x = 60 + 120 c of 800, y = 50 + 36 r of 400.
        EXPECT_NEAR(grids[0].columnEdges[1], 180.0 / 800, 2.0 / 800);
        // Row edges are fractions counted from the top: r = 2 gives 50 + 72 = 122, while counting
        // from the bottom would give 278. The tolerance is two pixels.
        EXPECT_NEAR(grids[0].rowEdges[2], 122.0 / 400, 2.0 / 400);
    }
}

TEST_F(OpenCVImageAnalyzerTest, OneRuledBoxOrPlainTextIsNoTable)
{
    QImage image(800, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    // A single frame has horizontal and vertical rulings but encloses just one cell, so rulings
    // alone must not be enough to report a table.
    painter.drawRect(100, 100, 400, 150); // a framed panel
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    painter.setFont(font);
    painter.drawText(QRect(120, 120, 360, 100), Qt::AlignLeft | Qt::TextWordWrap,
        QStringLiteral("A settings panel with a frame and some words in it, nothing tabular at all"));
    painter.end();
    EXPECT_TRUE(analyzer.detectTableGrids(image).empty());
}

TEST_F(OpenCVImageAnalyzerTest, SegmentationAtAPointInsideAFilledShapeCoversTheShape)
{
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(QColor(245, 245, 245));
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 90, 200));
    painter.drawEllipse(QRect(100, 80, 200, 160));
    painter.setBrush(QColor(30, 160, 60));
    painter.drawRect(QRect(400, 250, 120, 100));
    painter.end();

    // The point is given as fractions of width and height from the top left; (200, 160) is the
    // ellipse's centre.
    const QImage mask = analyzer.objectMaskAt(image, QPointF(200.0 / 600, 160.0 / 400));
    ASSERT_FALSE(mask.isNull());
    // The coverage checks below use image coordinates on the mask, which holds only when both have
    // the same size.
    ASSERT_EQ(mask.size(), image.size());
    // This rectangle lies wholly inside the ellipse: its top left corner is half a radius from the
    // centre on each axis, and 0.25 + 0.25 is below 1. A full mask would therefore cover all of
    // it.
    EXPECT_GT(coverage(mask, QRect(150, 120, 100, 80)), 0.97); // the ellipse's middle
    EXPECT_LT(coverage(mask, QRect(400, 250, 120, 100)), 0.01); // not the other shape
    EXPECT_LT(coverage(mask, QRect(0, 0, 600, 60)), 0.01); // not the background

    // A point on the background finds no object.
    EXPECT_TRUE(analyzer.objectMaskAt(image, QPointF(0.02, 0.95)).isNull());
}

TEST_F(OpenCVImageAnalyzerTest, ForegroundMaskFindsTheSubject)
{
    const QRect object(220, 120, 160, 140);
    const QImage image = screenWithObject(object);
    const QImage mask = analyzer.foregroundMask(image);
    ASSERT_FALSE(mask.isNull());
    EXPECT_EQ(mask.size(), image.size());
    // The square is shrunk by 10 pixels a side, so an imprecise mask border does not count against
    // the result.
    EXPECT_GT(coverage(mask, object.adjusted(10, 10, -10, -10)), 0.9);
    EXPECT_LT(coverage(mask, QRect(0, 0, 640, 80)), 0.02);
}

TEST_F(OpenCVImageAnalyzerTest, MeasuresTellAFlatInterfaceFromAPhotographAndASharpOneFromABlurredOne)
{
    const QImage interface = ruledTable(4, 3, false);
    // Photograph-like: vivid colours with grain everywhere.
    QImage photo(400, 300, QImage::Format_RGB32);
    // A fixed seed gives the same grain on every run; the unsigned arithmetic wraps by definition.
    quint32 seed = 12345;
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top five bits give 0 to 31, so the grain runs from 0 to 93 in steps of 3. It is
            // added equally to all three channels, and the sums are clamped because red at x = 399
            // could reach 254 + 93 = 347.
            const int grain = int(seed >> 27) * 3;
            photo.setPixel(x, y,
                qRgb(std::min(255, (x * 255) / 400 + grain), std::min(255, 40 + grain),
                    std::min(255, (y * 255) / 300 + grain)));
        }
    }
    const QImage blurred = analyzer.gaussianBlur(photo, 4);
    EXPECT_EQ(blurred.size(), photo.size());

    const ImageMeasures ui = analyzer.measure(interface);
    const ImageMeasures vivid = analyzer.measure(photo);
    const ImageMeasures soft = analyzer.measure(blurred);
    // The table takes up 360 x 144 of 800 x 400 pixels, about a sixth, so the white ground
    // dominates both of these measures.
    EXPECT_GT(ui.meanLuminance, 0.8);
    EXPECT_GT(ui.flatFraction, 0.5);
    EXPECT_LT(vivid.flatFraction, 0.1);
    EXPECT_GT(vivid.colourfulness, ui.colourfulness + 30);
    EXPECT_GT(vivid.sharpness, 10 * soft.sharpness);
}

// A 32-bit image is read in place and scaled before its channels are reordered; every other
// format is converted first. Both roads give the same numbers, boxes and rulings.
TEST_F(OpenCVImageAnalyzerTest, ReadingA32BitImageInPlaceGivesWhatItsConversionGives)
{
    QImage screen(1600, 900, QImage::Format_RGB32);
    quint32 seed = 777;
    for (int y = 0; y < screen.height(); ++y) {
        // Pixels are written straight into the row as QRgb, which fits because Format_RGB32 stores
        // 32 bits a pixel; qRgb also sets the top byte to 0xff, as that format expects.
        auto *line = reinterpret_cast<QRgb *>(screen.scanLine(y));
        for (int x = 0; x < screen.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The grain is 0 to 15, so green stays within 120 to 135 and needs no clamping.
            const int grain = int(seed >> 28);
            line[x] = qRgb((x * 255) / 1600, 120 + grain, (y * 255) / 900);
        }
    }
    QPainter painter(&screen);
    painter.fillRect(QRect(200, 150, 500, 300), QColor(250, 250, 250));
    painter.setPen(QPen(Qt::black, 1));
    // Five lines each way, 75 pixels apart down and 125 across, rule the white panel into 4 x 4
    // cells.
    for (int i = 0; i <= 4; ++i) {
        painter.drawLine(200, 150 + i * 75, 700, 150 + i * 75);
        painter.drawLine(200 + i * 125, 150, 200 + i * 125, 450);
    }
    painter.fillRect(QRect(1000, 300, 200, 200), QColor(230, 30, 30));
    painter.end();
    // Dropping the fourth byte leaves the 8-bit colour values unchanged, so differing results
    // could only come from how the analyzer reads the two formats.
    const QImage converted = screen.convertToFormat(QImage::Format_RGB888);

    const ImageMeasures a = analyzer.measure(screen);
    const ImageMeasures b = analyzer.measure(converted);
    EXPECT_DOUBLE_EQ(a.meanLuminance, b.meanLuminance);
    EXPECT_DOUBLE_EQ(a.luminanceSpread, b.luminanceSpread);
    EXPECT_DOUBLE_EQ(a.colourfulness, b.colourfulness);
    EXPECT_DOUBLE_EQ(a.sharpness, b.sharpness);
    EXPECT_DOUBLE_EQ(a.edgeDensity, b.edgeDensity);
    EXPECT_DOUBLE_EQ(a.flatFraction, b.flatFraction);
    // Turns boxes into tuples so that whole lists can be compared with ==, which demands the same
    // order and exactly equal coordinates.
    const auto boxes = [](const std::vector<Rect> &rects) {
        std::vector<std::tuple<double, double, double, double>> out;
        for (const Rect &r : rects)
            out.emplace_back(r.x, r.y, r.width, r.height);
        return out;
    };
    const std::vector<Rect> salient = analyzer.salientObjects(screen);
    // Without this, two empty lists would pass the comparison below.
    EXPECT_FALSE(salient.empty());
    EXPECT_EQ(boxes(salient), boxes(analyzer.salientObjects(converted)));
    const std::vector<TableGrid> grids = analyzer.detectTableGrids(screen);
    const std::vector<TableGrid> convertedGrids = analyzer.detectTableGrids(converted);
    ASSERT_EQ(grids.size(), 1u);
    ASSERT_EQ(convertedGrids.size(), 1u);
    EXPECT_EQ(grids[0].rowEdges, convertedGrids[0].rowEdges);
    EXPECT_EQ(grids[0].columnEdges, convertedGrids[0].columnEdges);
    if (analyzer.hasFaceDetector()) {
        EXPECT_EQ(boxes(analyzer.detectFaces(screen)), boxes(analyzer.detectFaces(converted)));
    }
}

TEST_F(OpenCVImageAnalyzerTest, NoFacesOnAScreenWithoutPeople)
{
    // The check has to come first, because detectFaces throws when no cascade was loaded.
    if (!analyzer.hasFaceDetector())
        GTEST_SKIP() << "opencv-data's face cascade is not installed";
    EXPECT_TRUE(analyzer.detectFaces(ruledTable(4, 3, false)).empty());
    EXPECT_TRUE(analyzer.detectFaces(screenWithObject(QRect(100, 100, 80, 80))).empty());
}

TEST(OpenCVImageAnalyzerFaces, AMissingCascadeThrowsSoTheEngineLosesOnlyTheFaces)
{
    // Construction succeeds with a folder that holds no cascade; the failure surfaces only when
    // faces are asked for.
    OpenCVImageAnalyzer analyzer(QStringLiteral("/nonexistent"));
    EXPECT_FALSE(analyzer.hasFaceDetector());
    EXPECT_ANY_THROW(analyzer.detectFaces(screenWithObject(QRect(10, 10, 20, 20))));
}

// The analyzer the tray program makes loads the library on its first call and then answers as
// the OpenCV analyzer does, with the cascade folder it was given.
TEST(ImageAnalysisLibrary, TheDeferredAnalyzerAnswersAsTheOpenCVAnalyzer)
{
    const QImage object = screenWithObject(QRect(420, 80, 90, 90));
    const QImage table = ruledTable(3, 2, false);
    std::shared_ptr<ImageAnalyzer> deferred = ImageAnalysisLibrary::deferredAnalyzer();
    OpenCVImageAnalyzer direct;
    struct Case {
        const char *call;
        std::function<QString(ImageAnalyzer &)> answer;
    };
    // Each case boils an answer down to a string so that one loop can compare different result
    // types. This compares summaries, such as the number of boxes or one blurred pixel, not
    // complete results.
    const std::vector<Case> cases {
        { "salientObjects", [&](ImageAnalyzer &a) { return QString::number(a.salientObjects(object).size()); } },
        { "detectTableGrids",
            [&](ImageAnalyzer &a) {
                const std::vector<TableGrid> grids = a.detectTableGrids(table);
                return grids.empty() ? QString()
                                     : QStringLiteral("%1x%2").arg(grids.front().rowCount()).arg(grids.front().columnCount());
            } },
        { "gaussianBlur", [&](ImageAnalyzer &a) { return QString::number(a.gaussianBlur(object, 3).pixel(420, 80)); } },
        { "foregroundMask", [&](ImageAnalyzer &a) { return QString::number(a.foregroundMask(object).size().width()); } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.answer(*deferred), c.answer(direct)) << c.call;
    // Checked after the loop, since it is the calls made there that load the library.
    EXPECT_TRUE(ImageAnalysisLibrary::isLoaded());
    std::shared_ptr<ImageAnalyzer> withoutCascade = ImageAnalysisLibrary::deferredAnalyzer(QStringLiteral("/nonexistent"));
    EXPECT_ANY_THROW(withoutCascade->detectFaces(object));
}

} // namespace
} // namespace tessaly

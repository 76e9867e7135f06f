/*
 * Checks VisionEngine's analysis against a FakeVisionRecognizer that serves as both text
 * recogniser and analyser. Scripted results are filed under one colour, and the test pictures are
 * filled with that colour, so a picture selects its own script. The fixture sets up the script
 * after the engine is built; tests then replace it, or hook into the analyser calls, before
 * running the engine. The same picture goes in either directly through the "Now" calls or as PNG
 * bytes through tasks that test::wait resolves. The face widening test needs no fixture, since it
 * is plain geometry.
 */
#include "Intelligence/AestheticsHeuristic.h"
#include "Intelligence/VisionEngine.h"
#include "Platform/Vision/FakeVisionRecognizer.h"
#include "tests/support/TaskWait.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tessaly {
namespace {

// Fully opaque on purpose: the lifting test compares it with QColor::rgb(), which gives an alpha
// of 255.
constexpr QRgb key = 0xff336699;

QImage keyed(QSize size = QSize(200, 100))
{
    // RGB32 holds no transparency, so a clear pixel in a result must come from the engine and not
    // from the input.
    QImage image(size, QImage::Format_RGB32);
    image.fill(key);
    return image;
}

// Keeps the order of the tags, so comparing the list checks their ranking as well as their
// presence.
QStringList identifiers(const std::vector<ImageTag> &tags)
{
    QStringList out;
    for (const ImageTag &tag : tags)
        out << tag.identifier;
    return out;
}

// A white subject square in the middle of a 200 x 100 mask.
QImage subjectMask()
{
    QImage mask(200, 100, QImage::Format_Grayscale8);
    mask.fill(0);
    QPainter painter(&mask);
    painter.fillRect(QRect(80, 30, 40, 40), Qt::white);
    return mask;
}

class VisionEngineAnalysisTest : public ::testing::Test {
protected:
    VisionEngineAnalysisTest()
    {
        // Five words in the table's first cell (top-left pixels 20-60 x 10-30 of 200 x 100).
        const Rect box { 0.1, 0.7, 0.2, 0.2 };
        // Boxes are fractions with the origin at the bottom left: y 0.7 plus height 0.2 ends at
        // 0.9, which is 0.1 below the top, or pixel row 10 of 100.
        fake->script(key,
            OCRResult(QStringLiteral("one two three four five"),
                { OCRLine(QStringLiteral("one two three four five"), box, 0.9f) }),
            { BarcodeResult { BarcodeResult::Symbology::qr, QStringLiteral("https://example.org"),
                Rect { 0.5, 0.5, 0.1, 0.1 } } });
        FakeVisionRecognizer::Analysis analysis;
        // Two separate boxes, so that the pass has something to join: x runs from 0.1 to 0.8 and y
        // from 0.1 to 0.9, giving a union of 0.7 x 0.8.
        analysis.salientObjects = { Rect { 0.1, 0.1, 0.2, 0.2 }, Rect { 0.5, 0.4, 0.3, 0.5 } };
        analysis.faces = { Rect { 0.4, 0.4, 0.1, 0.1 } };
        analysis.measures.meanLuminance = 0.9;
        analysis.measures.flatFraction = 0.8;
        analysis.measures.sharpness = 900;
        // Three boundaries each way make a grid of two by two cells. The scripted text spans 0.1
        // to 0.3 across, between the boundaries 0.05 and 0.5, so it belongs in the first column.
        analysis.tableGrids = { TableGrid { { 0.05, 0.5, 0.9 }, { 0.05, 0.5, 0.95 } } };
        analysis.subjectMask = subjectMask();
        fake->scriptAnalysis(key, analysis);
        // Kept so that tests can compute the expected score from the same input instead of
        // repeating a number.
        measures = analysis.measures;
    }

    // Must stay declared before the engine: members are initialised in this order, and the engine
    // is built from this pointer.
    std::shared_ptr<FakeVisionRecognizer> fake = std::make_shared<FakeVisionRecognizer>();
    // The third argument is the analyser. Sharing one fake lets scripts and hooks set later
    // through the fixture reach the engine.
    VisionEngine engine { fake, 1, fake };
    ImageMeasures measures;
};

TEST_F(VisionEngineAnalysisTest, PassFillsTagsSaliencyScoreAndTablesFromTheAnalyser)
{
    const UnifiedIndexResult result = engine.indexNow(keyed(), {});
    EXPECT_EQ(identifiers(result.tags), QStringList({ "text", "people", "barcode" }));
    ASSERT_TRUE(result.salientRect);
    // The union of both salient boxes.
    EXPECT_DOUBLE_EQ(result.salientRect->x, 0.1);
    EXPECT_DOUBLE_EQ(result.salientRect->y, 0.1);
    EXPECT_DOUBLE_EQ(result.salientRect->width, 0.7);
    EXPECT_DOUBLE_EQ(result.salientRect->height, 0.8);
    // An empty optional never equals a plain value, so this also fails when the score is missing.
    EXPECT_EQ(result.aestheticsScore, AestheticsHeuristic::score(measures));
    ASSERT_TRUE(result.tables);
    ASSERT_EQ(result.tables->size(), 1u);
    EXPECT_EQ(result.tables->front().rows[0][0], QStringLiteral("one two three four five"));
    EXPECT_TRUE(result.featurePrint);
    EXPECT_EQ(result.barcodes.size(), 1u);
}

TEST_F(VisionEngineAnalysisTest, AThrowingStepLosesOnlyItsOwnPart)
{
    // The analyser member made to throw, then what must still be in the result: the tags, and
    // whether the three optional parts have a value.
    struct Case {
        const char *member;
        QStringList tags;
        bool salient;
        bool score;
        bool tables;
    };
    const std::vector<Case> cases {
        { "salientObjects", { "text", "people", "barcode" }, false, true, true },
        { "detectFaces", { "text", "barcode" }, true, true, true },
        // The statistics feed both the tags and the score.
        { "measure", {}, true, false, true },
        { "detectTableGrids", { "text", "people", "barcode" }, true, true, false },
    };
    for (const Case &c : cases) {
        // Assigned anew for each case, because the lambda refers to the loop's current case. The
        // name is compared as a string_view, since comparing the pointers would compare addresses.
        fake->beforeAnalysis = [&c](QRgb, const char *member) {
            if (std::string_view(member) == c.member)
                throw std::runtime_error("scripted failure");
        };
        const UnifiedIndexResult result = engine.indexNow(keyed(), {});
        EXPECT_EQ(identifiers(result.tags), c.tags) << c.member;
        EXPECT_EQ(result.salientRect.has_value(), c.salient) << c.member;
        EXPECT_EQ(result.aestheticsScore.has_value(), c.score) << c.member;
        EXPECT_EQ(result.tables.has_value(), c.tables) << c.member;
        // Text, barcodes and feature print do not depend on the analyser steps, so they must
        // survive every one of these failures.
        EXPECT_EQ(result.ocrResult.fullText, QStringLiteral("one two three four five")) << c.member;
        EXPECT_EQ(result.barcodes.size(), 1u) << c.member;
        EXPECT_TRUE(result.featurePrint) << c.member;
    }
}

TEST_F(VisionEngineAnalysisTest, OptionsTurnStepsOffAndLimitTheTags)
{
    VisionEngine::Options options;
    options.classify = false;
    options.tables = false;
    int faceCalls = 0;
    fake->beforeAnalysis
        = [&faceCalls](QRgb, const char *member) { faceCalls += std::string_view(member) == "detectFaces"; };
    UnifiedIndexResult result = engine.indexNow(keyed(), options);
    EXPECT_TRUE(result.tags.empty());
    // Empty tags alone could also mean that faces were found and then dropped; the count shows
    // that the detector was not called.
    EXPECT_EQ(faceCalls, 0);
    EXPECT_FALSE(result.tables);
    EXPECT_TRUE(result.salientRect);

    // Back to the defaults first, otherwise classification would still be off and the tag limits
    // would prove nothing.
    options = {};
    options.maxTags = 2;
    EXPECT_EQ(identifiers(engine.indexNow(keyed(), options).tags), QStringList({ "text", "people" }));
    options.maxTags = 0;
    EXPECT_TRUE(engine.indexNow(keyed(), options).tags.empty());

    // Without an analyser the pass still reads text and codes and guesses nothing else.
    VisionEngine textOnly(fake, 1);
    result = textOnly.indexNow(keyed(), {});
    EXPECT_FALSE(result.ocrResult.fullText.isEmpty());
    EXPECT_TRUE(result.tags.empty());
    EXPECT_FALSE(result.salientRect);
    EXPECT_FALSE(result.aestheticsScore);
    EXPECT_FALSE(result.tables);
}

TEST(VisionEngineFaces, FacesAreWidenedAndClippedToTheImage)
{
    struct Case {
        Rect face;
        Rect widened;
    };
    // Expected values follow one pattern: 0.22 of the width is added on both sides, 0.18 of the
    // height below and 0.38 above. For the first face x is 0.4 - 0.022 = 0.378 and the height 0.2
    // + 0.036 + 0.076 = 0.312. In the third the top would reach 1.076, so the height is cut to 1 -
    // 0.764 = 0.236.
    const std::vector<Case> cases {
        { { 0.4, 0.4, 0.1, 0.2 }, { 0.378, 0.364, 0.144, 0.312 } },
        { { 0.0, 0.5, 0.1, 0.1 }, { 0.0, 0.482, 0.122, 0.156 } }, // touching the left edge
        { { 0.5, 0.8, 0.1, 0.2 }, { 0.478, 0.764, 0.144, 0.236 } }, // touching the top
    };
    for (const Case &c : cases) {
        const Rect w = VisionEngine::widenedFace(c.face);
        EXPECT_NEAR(w.x, c.widened.x, 1e-9);
        EXPECT_NEAR(w.y, c.widened.y, 1e-9);
        EXPECT_NEAR(w.width, c.widened.width, 1e-9);
        EXPECT_NEAR(w.height, c.widened.height, 1e-9);
    }
    // Clipped edges are held tighter than the 1e-9 above, which would let through a box reaching
    // slightly outside the image.
    const Rect top = VisionEngine::widenedFace({ 0.5, 0.8, 0.1, 0.2 });
    EXPECT_DOUBLE_EQ(top.y + top.height, 1.0);
    EXPECT_EQ(VisionEngine::widenedFace({ 0.0, 0.5, 0.1, 0.1 }).x, 0.0);
}

TEST_F(VisionEngineAnalysisTest, LiftedSubjectIsTransparentOutsideAtTheImagesSize)
{
    const std::optional<QImage> lifted = engine.liftSubjectNow(keyed());
    ASSERT_TRUE(lifted);
    EXPECT_EQ(lifted->size(), QSize(200, 100));
    // Pixel (100, 50) is the centre of the mask's square and (10, 10) lies well outside it.
    EXPECT_EQ(qAlpha(lifted->pixel(100, 50)), 255);
    EXPECT_EQ(QColor(lifted->pixel(100, 50)).rgb(), key);
    EXPECT_EQ(qAlpha(lifted->pixel(10, 10)), 0);

    const std::optional<QImage> blurred = engine.blurBackgroundNow(keyed(), 12);
    ASSERT_TRUE(blurred);
    EXPECT_EQ(blurred->size(), QSize(200, 100));
    // Outside the subject the blurred picture stays opaque, where the lifted one is clear.
    EXPECT_EQ(qAlpha(blurred->pixel(10, 10)), 255);

    // Through bytes: a PNG of the same size comes back.
    const std::optional<QByteArray> png = test::wait(engine.liftSubject(VisionEngine::encodePNG(keyed())));
    ASSERT_TRUE(png);
    EXPECT_EQ(QImage::fromData(*png).size(), QSize(200, 100));
}

TEST_F(VisionEngineAnalysisTest, WithoutASubjectNothingIsLiftedOrBlurred)
{
    // Scripting the same colour again replaces the fixture's analysis, so the mask is gone while
    // the picture stays the same.
    fake->scriptAnalysis(key, {});
    EXPECT_FALSE(engine.liftSubjectNow(keyed()));
    EXPECT_FALSE(engine.blurBackgroundNow(keyed(), 12));
    EXPECT_FALSE(engine.segmentObjectNow(keyed(), QPointF(0.5, 0.5), 96));
}

TEST_F(VisionEngineAnalysisTest, SegmentationGivesTheSubjectsBoxAndCellsOnlyUnderThePoint)
{
    const std::optional<SegmentedObject> object = engine.segmentObjectNow(keyed(), QPointF(0.5, 0.5), 96);
    ASSERT_TRUE(object);
    // The 40 x 40 square at (80, 30) of 200 x 100, grown by a coarse cell (200/128, 100/128).
    EXPECT_NEAR(object->boundingBox.x, (80 - 200.0 / 128) / 200, 0.01);
    // The top edge is expected at (30 - 0.78) / 100, about 0.292. The square is centred
    // vertically, so the figure is the same measured from the top or the bottom.
    EXPECT_NEAR(object->boundingBox.y, (30 - 100.0 / 128) / 100, 0.01);
    EXPECT_EQ(object->columns, 96);
    // Column 48 of 96 is the middle, as is half the rows: the cell under the requested point,
    // inside the square.
    EXPECT_TRUE(object->cell(48, object->rows / 2));

    // The analyser's mask does not cover the point: nothing.
    EXPECT_FALSE(engine.segmentObjectNow(keyed(), QPointF(0.05, 0.05), 96));
}

TEST_F(VisionEngineAnalysisTest, OperationsOnBadBytesGiveTheirEmptyResults)
{
    const QByteArray junk("not an image");
    EXPECT_TRUE(test::wait(engine.detectFaces(junk)).empty());
    EXPECT_FALSE(test::wait(engine.liftSubject(junk)));
    EXPECT_FALSE(test::wait(engine.blurBackground(QByteArray(), 12)));
    EXPECT_FALSE(test::wait(engine.segmentObject(junk, QPointF(0.5, 0.5), 96)));
    EXPECT_TRUE(test::wait(engine.recognizeTables(junk)).empty());
    EXPECT_FALSE(test::wait(engine.calculateAestheticsScore(junk)));

    // The same operations on a readable picture, showing that the empty results above come from
    // the bytes. PNG is lossless, so the decoded picture still has the colour its script is filed
    // under.
    const QByteArray png = VisionEngine::encodePNG(keyed());
    EXPECT_EQ(test::wait(engine.recognizeTables(png)).size(), 1u);
    EXPECT_EQ(test::wait(engine.calculateAestheticsScore(png)), AestheticsHeuristic::score(measures));
    EXPECT_EQ(test::wait(engine.detectFaces(png)).size(), 1u);
}

TEST_F(VisionEngineAnalysisTest, SingleTextRecognitionGivesTheLinesOrTheEmptyResult)
{
    EXPECT_EQ(test::wait(engine.recognizeText(QByteArray("not an image"))), OCRResult());
    EXPECT_EQ(test::wait(engine.recognizeText(QByteArray())), OCRResult());
    const OCRResult text = test::wait(engine.recognizeText(VisionEngine::encodePNG(keyed())));
    ASSERT_EQ(text.lines.size(), 1u);
    EXPECT_EQ(text.lines[0].text, QStringLiteral("one two three four five"));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(text.lines[0].boundingBox, (Rect { 0.1, 0.7, 0.2, 0.2 }));
}

// A single classification gives the pass's tags under its own limits; a single feature print is
// the pass's print. Bad bytes give the empty results.
TEST_F(VisionEngineAnalysisTest, SingleClassificationAndFeaturePrintMatchThePass)
{
    const QByteArray png = VisionEngine::encodePNG(keyed());
    const UnifiedIndexResult pass = engine.indexNow(keyed(), {});
    struct Case {
        int maxResults;
        float minimumConfidence;
        QStringList tags;
    };
    const Case cases[] = {
        { 8, 0.25f, { "text", "people", "barcode" } },
        { 2, 0.0f, { "text", "people" } },
        { 0, 0.0f, {} },
        // The rules' tags carry confidence 1: a minimum of exactly 1 keeps them, above it none.
        { 8, 1.0f, { "text", "people", "barcode" } },
        { 8, 1.01f, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.maxResults);
        EXPECT_EQ(identifiers(test::wait(engine.classify(png, c.maxResults, c.minimumConfidence))), c.tags);
    }
    EXPECT_EQ(identifiers(test::wait(engine.classify(png, 8, 0.25f))), identifiers(pass.tags));
    // Without an analyser there are no tags even with no minimum. The temporary engine lives until
    // the end of the full expression, so it outlasts the wait.
    EXPECT_TRUE(test::wait(VisionEngine(fake, 1).classify(png, 8, 0.0f)).empty());

    const std::optional<QByteArray> print = test::wait(engine.generateFeaturePrint(png));
    // Needed before the comparison, because two empty optionals would compare equal.
    ASSERT_TRUE(print);
    EXPECT_EQ(print, pass.featurePrint);
    for (const QByteArray &bad : { QByteArray(), QByteArray("not an image") }) {
        EXPECT_TRUE(test::wait(engine.classify(bad, 8, 0.0f)).empty());
        EXPECT_FALSE(test::wait(engine.generateFeaturePrint(bad)));
    }
}

} // namespace
} // namespace tessaly

/*
 * Builds image measures and recognised text by hand and checks the tags from
 * ScreenshotClassifier::classify and the rating from AestheticsHeuristic::score. Both tests use
 * lightInterface as the plain reference. The classifier cases vary it field by field or add text,
 * faces or barcodes, so a changed tag points at what was changed.
 */
#include "Intelligence/ScreenshotClassifier.h"
#include "Intelligence/AestheticsHeuristic.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

OCRResult textOf(const QStringList &lines)
{
    std::vector<OCRLine> ocrLines;
    for (const QString &line : lines)
        ocrLines.emplace_back(line, Rect {}, 1.0f);
    return OCRResult(lines.join(QLatin1Char('\n')), std::move(ocrLines));
}

ImageMeasures lightInterface()
{
    // These values must match no rule by themselves: the "nothing" case checks that, and the other
    // cases rely on it to tie their tags to what they add.
    ImageMeasures m;
    m.meanLuminance = 0.9;
    m.luminanceSpread = 0.15;
    m.colourfulness = 8;
    m.sharpness = 2500;
    m.edgeDensity = 0.05;
    m.flatFraction = 0.8;
    return m;
}

// Fifteen words, so the page of four such lines holds 60, far above the five that earn the text
// tag.
const QString prose = QStringLiteral(
    "The quarterly report shows steady growth across all regions and the board approved the plan");

struct Case {
    const char *name;
    ScreenshotClassifier::Input input;
    QStringList expected;
};

ScreenshotClassifier::Input input(ImageMeasures m, OCRResult text = {}, int faces = 0, int barcodes = 0)
{
    return { m, std::move(text), faces, barcodes };
}

TEST(ScreenshotClassifierTest, RulesGiveTheirTagsInRuleOrderWithConfidenceOne)
{
    ImageMeasures dark = lightInterface();
    dark.meanLuminance = 0.12;
    ImageMeasures photo = lightInterface();
    photo.colourfulness = 55;
    photo.flatFraction = 0.05;
    photo.meanLuminance = 0.5;
    // Copied after photo is complete, so it keeps colourfulness 55 and luminance 0.5. Flatness
    // alone, 0.6 instead of 0.05, takes the photo tag away.
    ImageMeasures vividInterface = photo;
    vividInterface.flatFraction = 0.6;

    QStringList page;
    for (int i = 0; i < 4; ++i)
        page << prose; // 64 words
    const QStringList code { QStringLiteral("int main() {"), QStringLiteral("    return run(argc, argv);"),
        QStringLiteral("}"), QStringLiteral("// done") };

    const std::vector<Case> cases {
        { "nothing", input(lightInterface()), {} },
        { "four words are not text",
            input(lightInterface(), textOf({ QStringLiteral("File Edit View Help") })), {} },
        { "five words", input(lightInterface(), textOf({ QStringLiteral("File Edit View Go Help") })),
            { "text" } },
        { "light page of prose", input(lightInterface(), textOf(page)), { "text", "document" } },
        { "prose on a dark page", input(dark, textOf(page)), { "text", "dark_mode" } },
        { "source code", input(lightInterface(), textOf(code)), { "text", "code" } },
        { "photograph with faces", input(photo, {}, 2), { "photo", "people" } },
        { "vivid but flat interface", input(vividInterface), {} },
        { "QR code", input(lightInterface(), {}, 0, 1), { "barcode" } },
    };
    for (const Case &c : cases) {
        const std::vector<ImageTag> tags = ScreenshotClassifier::classify(c.input);
        QStringList identifiers;
        for (const ImageTag &tag : tags) {
            identifiers << tag.identifier;
            EXPECT_EQ(tag.confidence, 1.0f) << c.name;
        }
        // QStringList equality includes order, so tags given in another order fail as well.
        EXPECT_EQ(identifiers, c.expected)
            << c.name << ": " << identifiers.join(QLatin1Char(',')).toStdString();
    }
}

TEST(AestheticsHeuristicTest, RatesASharpVividPhotographAboveAPlainInterfaceWithinMinusOneToOne)
{
    ImageMeasures photo;
    photo.meanLuminance = 0.5;
    photo.luminanceSpread = 0.25;
    photo.colourfulness = 70;
    photo.sharpness = 1500;
    photo.flatFraction = 0.02;
    ImageMeasures blurredPhoto = photo;
    // Sharpness is the one difference from photo, so the lower score expected below can come from
    // nothing else.
    blurredPhoto.sharpness = 8;

    const float best = AestheticsHeuristic::score(photo);
    const float plain = AestheticsHeuristic::score(lightInterface());
    EXPECT_GT(best, AestheticsHeuristic::score(blurredPhoto));
    EXPECT_GT(best, plain);
    EXPECT_NEAR(best, 1.0f, 0.01f);
    EXPECT_NEAR(AestheticsHeuristic::score(ImageMeasures {}), -0.7f, 1e-6f); // black, flat, blurred
    // No upper bound is needed here: plain is below best, which is at most 1.01.
    EXPECT_GE(plain, -1.0f);
}

} // namespace
} // namespace tessaly

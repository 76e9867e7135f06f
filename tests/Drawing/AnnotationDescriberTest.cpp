// Spoken descriptions of annotations: kinds, covered recognized text and positions.

#include "Drawing/AnnotationDescriber.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <limits>

using namespace tessaly;

namespace {

using Describer = AnnotationDescriber;
using Tool = Stroke::Tool;

const QSizeF canvas(1000, 800);

// The default points span a box from 0.1 to 0.5 in both directions, enough for tests that look at
// the kind of stroke and not its place.
Stroke strokeOf(Tool tool, std::vector<StrokePoint> points = { { 0.1, 0.1, 1 }, { 0.5, 0.5, 1 } })
{
    return Stroke(QUuid::createUuid(), std::move(points), CodableColor { 1, 0, 0, 1 }, 3, tool);
}

// Kind and fill are passed on as optionals so that a test can leave them absent, as the first row
// of the kinds table does; absent reads as an outlined rectangle.
Stroke shape(std::optional<Stroke::ShapeKind> kind, std::optional<bool> filled)
{
    Stroke stroke = strokeOf(Tool::shape);
    stroke.shapeKind = kind;
    stroke.filled = filled;
    return stroke;
}

// A redaction over the normalized box.
Stroke redactionOver(const QRectF &box)
{
    Stroke stroke
        = strokeOf(Tool::redact, { { box.left(), box.top(), 1 }, { box.right(), box.bottom(), 1 } });
    stroke.redactStyle = Stroke::RedactStyle::blur;
    return stroke;
}

// Each recognized line is 0.2 wide and 0.05 tall in normalized units; x and y give its top left
// corner.
AnnotationTextRegion line(double x, double y, const char *text)
{
    return AnnotationTextRegion { QRectF(x, y, 0.2, 0.05), QString::fromUtf8(text) };
}

// The expected strings contain numbers and percentages, whose form depends on the default locale,
// so tests on this fixture pin it to US English.
struct AnnotationDescriberInEnglish : ::testing::Test {
    // A default-constructed QLocale is a copy of the current default. The member is built before
    // SetUp() changes that default, so TearDown() can put it back for later tests.
    QLocale saved;
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(saved); }
};

} // namespace

TEST(AnnotationDescriber, KindsOfAnnotation)
{
    using Kind = Stroke::ShapeKind;
    // No redactStyle is set here, and the description still says blur: an absent style is
    // described as one.
    Stroke masked = strokeOf(Tool::redact);
    masked.redactMask = Stroke::RedactMask { 1, 1, { 0, 1 } };
    Stroke pixelated = strokeOf(Tool::redact);
    pixelated.redactStyle = Stroke::RedactStyle::pixelate;
    Stroke emptyText = strokeOf(Tool::text);
    // Sets the text to a null string, which differs from a stroke whose text is absent. Both have
    // rows below, and both give plain "Text".
    emptyText.text = QString();
    Stroke text = strokeOf(Tool::text);
    // "%1" is a placeholder for QString::arg(). Calling arg() again on a string that already holds
    // this text would replace it.
    text.text = QStringLiteral("Call %1 back");
    struct Row {
        Stroke stroke;
        const char *expected;
    };
    // A line has no inside, so its row sets the filled flag and still expects just "Line".
    const Row rows[] = {
        { shape(std::nullopt, std::nullopt), "Outlined rectangle" },
        { shape(Kind::rectangle, true), "Filled rectangle" },
        { shape(Kind::ellipse, false), "Outlined ellipse" },
        { shape(Kind::ellipse, true), "Filled ellipse" },
        { shape(Kind::line, true), "Line" },
        { strokeOf(Tool::redact), "Redaction, blur" },
        { pixelated, "Redaction, pixelate" },
        { masked, "Redaction, blur, fitted to object" },
        { emptyText, "Text" },
        { strokeOf(Tool::text), "Text" },
        { text, "Text, Call %1 back" }, // the user's text is inserted unchanged
        { strokeOf(Tool::number), "Number badge" },
        { strokeOf(Tool::objectRedact), "Select subject" },
        { strokeOf(Tool::highlighter), "Highlighter" },
    };
    for (const Row &row : rows)
        EXPECT_EQ(Describer::kindDescription(row.stroke), QString::fromUtf8(row.expected));
}

TEST(AnnotationDescriber, ALineCountsAsCoveredFromSixtyPercentOfItsArea)
{
    // The numbers are powers of two, so products such as 0.25 * 0.0625 carry no rounding error
    // into a comparison near the threshold.
    const std::vector<AnnotationTextRegion> regions { AnnotationTextRegion {
        QRectF(0.5, 0.5, 0.25, 0.0625), "Secret" } };
    // The redaction's right edge crosses the line: 0.59 and 0.6 of its width inside.
    const auto over
        = [](double share) { return redactionOver(QRectF(0.25, 0.25, 0.25 + 0.25 * share, 0.5)); };
    // The redaction spans the line's whole height, so the share of width is the share of area.
    // Here it ends at 0.6475 and covers 0.1475 of 0.25, which is 0.59.
    EXPECT_EQ(Describer::coveredText(over(0.59), regions, canvas), QString());
    // Ends at 0.65625 and covers 0.15625 of 0.25, which is 0.625 and enough.
    EXPECT_EQ(Describer::coveredText(over(0.625), regions, canvas), QStringLiteral("Secret"));
}

TEST(AnnotationDescriber, CoveredLinesAreReadInReadingOrderThreeAtMost)
{
    const QRectF all(0, 0, 1, 1);
    // "above" is the rightmost line but starts 0.0001 higher, and that puts it first. The other
    // two share a top edge, so their x decides: 0.1 before 0.5.
    const std::vector<AnnotationTextRegion> three { line(0.5, 0.3, "right"), line(0.1, 0.3, "left"),
        line(0.75, 0.2999, "above") };
    EXPECT_EQ(
        Describer::coveredText(redactionOver(all), three, canvas), QStringLiteral("above, left, right"));

    std::vector<AnnotationTextRegion> four = three;
    // The lowest line sorts last, so it is the one replaced by the count.
    four.push_back(line(0.0, 0.9, "last"));
    EXPECT_EQ(Describer::coveredText(redactionOver(all), four, canvas),
        QStringLiteral("above, left, right, and 1 more lines"));

    // A redaction without area covers nothing.
    EXPECT_EQ(Describer::coveredText(redactionOver(QRectF(0.1, 0.1, 0.5, 0)), three, canvas), QString());
}

TEST_F(AnnotationDescriberInEnglish, LabelsJoinTheirParts)
{
    const Stroke blur = redactionOver(QRectF(0.05, 0.05, 0.9, 0.5));
    // Listed bottom line first, while the label must read "Name" at 0.1 before "Card 4711" at 0.2.
    const std::vector<AnnotationTextRegion> two { line(0.1, 0.2, "Card 4711"), line(0.1, 0.1, "Name") };
    EXPECT_EQ(Describer::label(blur, 3, 4, two, canvas),
        QStringLiteral("Annotation 3 of 4. Redaction, blur. Covers Name, Card 4711"));
    // Without any regions the label says nothing about covering. The next case has a region
    // outside the box, and there it says that no text is covered.
    EXPECT_EQ(Describer::label(blur, 1, 1, {}, canvas), QStringLiteral("Annotation 1 of 1. Redaction, blur"));
    const std::vector<AnnotationTextRegion> elsewhere { line(0.1, 0.9, "Footer") };
    EXPECT_EQ(Describer::label(blur, 2, 2, elsewhere, canvas),
        QStringLiteral("Annotation 2 of 2. Redaction, blur. Covers no recognized text"));
    // The regions are passed here as well, but a badge hides nothing and gets no such part.
    EXPECT_EQ(Describer::label(strokeOf(Tool::number), 1, 2, two, canvas),
        QStringLiteral("Annotation 1 of 2. Number badge"));
}

TEST_F(AnnotationDescriberInEnglish, PercentagesAreWholeAndClamped)
{
    struct Row {
        double fraction;
        const char *expected;
    };
    // Infinity gives 0% while 1.3 gives 100%, so values that are not finite have to be sorted out
    // before clamping.
    const Row rows[] = { { 0.5, "50%" }, { 1.3, "100%" }, { -0.2, "0%" },
        { std::numeric_limits<double>::infinity(), "0%" }, { std::numeric_limits<double>::quiet_NaN(), "0%" },
        { 0.333, "33%" } };
    for (const Row &row : rows)
        EXPECT_EQ(Describer::percentText(row.fraction), QString::fromUtf8(row.expected)) << row.fraction;
}

TEST_F(AnnotationDescriberInEnglish, PositionsSpeakOfTheCentre)
{
    // The points span 0.45 to 0.55 and 0.4 to 0.6: centre 0.5, 0.5 and size 0.1 by 0.2. The line
    // width adds nothing to the size.
    const Stroke centred = strokeOf(Tool::arrow, { { 0.45, 0.4, 1 }, { 0.55, 0.6, 1 } });
    EXPECT_EQ(Describer::positionDescription(centred, canvas),
        QStringLiteral("50% from the left, 50% from the top, 10% wide, 20% tall"));
    // The first corner is the lower right one. The size must still come out positive, 0.8 - 0.2
    // and 0.9 - 0.1.
    EXPECT_EQ(Describer::cropPositionDescription({ 0.8, 0.9, 1 }, { 0.2, 0.1, 1 }),
        QStringLiteral("50% from the left, 50% from the top, 60% wide, 80% tall"));
    EXPECT_EQ(Describer::pointDescription(QPointF(0.25, 1.5)),
        QStringLiteral("25% from the left, 100% from the top"));
}

/*
 * Pins down what a snapshot lets out of a screenshot and what it holds back once strokes hide part
 * of the image. The tests start from a fixture record, set its strokes, OCR data or flags, build
 * the snapshot and compare its safe values with the source. The constructor is enough for text,
 * tags and names; image bytes go through withImage, which can return nothing at all. Later tests
 * fix the revision key format and the JSON form. Strokes and OCR boxes measure y from opposite
 * ends, so expected overlaps depend on flipping the boxes first.
 */
#include "ScreenshotFixtures.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

// The two points are opposite corners of the covered rectangle and may come in either order. Their
// y runs downward from the top, unlike the OCR boxes.
Stroke redact(double x0, double y0, double x1, double y1)
{
    return Stroke(QUuid::createUuid(), { StrokePoint { x0, y0, 0 }, StrokePoint { x1, y1, 0 } },
        CodableColor {}, 3.0, Stroke::Tool::redact);
}

// Three lines stacked from the top of the image: boxes have a bottom-left origin.
std::vector<OCRLine> threeLines()
{
    // Flipping y for the bottom line gives 1 - (0.2 + 0.1) = 0.7 to 0.8. The gaps between the
    // three boxes let a redaction cover one line without touching its neighbours.
    return { OCRLine(QStringLiteral("top"), Rect { 0.1, 0.8, 0.5, 0.1 }, 1),
        OCRLine(QStringLiteral("middle"), Rect { 0.1, 0.5, 0.5, 0.1 }, 1),
        OCRLine(QStringLiteral("bottom"), Rect { 0.1, 0.2, 0.5, 0.1 }, 1) };
}

Screenshot textScreenshot()
{
    Screenshot s = minimalScreenshot();
    // Has to stay the line texts joined by newlines, because the edge contact test expects this
    // same string back from a redacted record.
    s.ocrText = QStringLiteral("top\nmiddle\nbottom");
    s.ocrLines = threeLines();
    // Tags, name and feature print are filled in so that an absent safe value can mean withheld
    // and not merely missing from the source.
    s.tags = std::vector<QString> { QStringLiteral("document") };
    s.generatedName = QStringLiteral("Invoice");
    s.featurePrint = QByteArray("print");
    return s;
}

QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so without the fill the PNG content would be
    // undefined.
    image.fill(Qt::white);
    QByteArray bytes;
    // The buffer writes straight into bytes, so the array holds the encoded file as soon as save
    // returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(RedactionSafeSnapshot, CleanScreenshotGivesItsContentOut)
{
    Screenshot s = textScreenshot();
    // Neither pen nor objectRedact counts as a redaction, so having strokes is not in itself a
    // reason to withhold anything.
    s.annotations
        = std::vector<Stroke> { makeStroke(Stroke::Tool::pen), makeStroke(Stroke::Tool::objectRedact) };
    const RedactionSafeScreenshotSnapshot snapshot(s);
    EXPECT_FALSE(snapshot.hasRedactions);
    EXPECT_EQ(snapshot.safeText, s.ocrText);
    EXPECT_EQ(snapshot.safeTags, s.tags);
    EXPECT_EQ(snapshot.safeGeneratedName, s.generatedName);
    EXPECT_EQ(snapshot.safeFeaturePrint, s.featurePrint);
    const auto bytes = png(8, 8);
    // With nothing to hide, the image comes back byte for byte, not re-encoded.
    EXPECT_EQ(RedactionSafeScreenshotSnapshot::withImage(s, bytes)->safeImageData, bytes);
}

TEST(RedactionSafeSnapshot, RedactionWithholdsCoveredLinesAndWholeImageValues)
{
    Screenshot s = textScreenshot();
    // Covers the middle line (flipped: y from 0.4 to 0.5), drawn from its bottom-right corner.
    s.annotations = std::vector<Stroke> { redact(0.7, 0.48, 0.05, 0.42) };
    const RedactionSafeScreenshotSnapshot snapshot(s);
    ASSERT_EQ(snapshot.redactionRects.size(), 1u);
    // Corners are put in order first: x is min(0.7, 0.05) = 0.05 and the height is 0.48 - 0.42 =
    // 0.06, with nothing added for the stroke width. The tolerance absorbs binary rounding in that
    // subtraction.
    EXPECT_NEAR(snapshot.redactionRects[0].x, 0.05, 1e-12);
    EXPECT_NEAR(snapshot.redactionRects[0].height, 0.06, 1e-12);
    // The redaction spans y 0.42 to 0.48 inside a line spanning 0.4 to 0.5, so partial cover is
    // enough to drop a line. The text is then made up of the lines that remain.
    EXPECT_EQ(snapshot.safeText, QStringLiteral("top\nbottom"));
    ASSERT_TRUE(snapshot.safeLines);
    EXPECT_EQ(snapshot.safeLines->size(), 2u);
    // These values describe the whole image and cannot be cut down to its visible part, so one
    // resolvable redaction is enough to drop them.
    EXPECT_FALSE(snapshot.safeTags);
    EXPECT_FALSE(snapshot.safeGeneratedName);
    EXPECT_FALSE(snapshot.safeFeaturePrint);

    s.annotations = std::vector<Stroke> { redact(0, 0, 1, 1) };
    const RedactionSafeScreenshotSnapshot covered(s);
    // With no line left the text is absent, while the line list is present but empty. Callers have
    // to handle the two differently.
    EXPECT_FALSE(covered.safeText);
    EXPECT_EQ(covered.safeLines, std::vector<OCRLine> {});
}

TEST(RedactionSafeSnapshot, EdgeContactDoesNotCountAsOverlap)
{
    Screenshot s = textScreenshot();
    // The top line's flipped box spans y 0.1 to 0.2; this redaction starts at its bottom edge.
    s.annotations = std::vector<Stroke> { redact(0.1, 0.2, 0.6, 0.3) };
    // Both x ranges are 0.1 to 0.6, so the y comparison alone decides whether the top line is
    // kept.
    const RedactionSafeScreenshotSnapshot snapshot(s);
    EXPECT_EQ(snapshot.safeText, QStringLiteral("top\nmiddle\nbottom"));
}

TEST(RedactionSafeSnapshot, UntrustworthyGeometryFailsClosed)
{
    Stroke onePoint = redact(0.1, 0.1, 0.2, 0.2);
    // A single point spans no rectangle, so the place this stroke hides cannot be known.
    onePoint.points.resize(1);
    struct Case {
        const char *name;
        std::optional<std::vector<Stroke>> strokes;
        bool unreadable;
    };
    // The first case pairs a good redaction with a bad one: a single unresolvable stroke spoils
    // the whole set, and the good rectangle is not reported either.
    const std::vector<Case> cases = {
        { "one-point redaction", std::vector<Stroke> { redact(0, 0, 0.1, 0.1), onePoint }, false },
        { "unknown tool", std::vector<Stroke> { unknownToolStroke() }, false },
        { "unreadable annotations", std::nullopt, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Screenshot s = textScreenshot();
        s.annotations = c.strokes;
        s.annotationsUnreadable = c.unreadable;
        const RedactionSafeScreenshotSnapshot snapshot(s);
        // Three answers go together here: redactions exist, their place is unknown, and the
        // rectangle list is empty. Code that looked at the list alone would take this record for
        // one with nothing to hide.
        EXPECT_TRUE(snapshot.hasRedactions);
        EXPECT_TRUE(snapshot.isGeometryUnresolvable);
        EXPECT_TRUE(snapshot.redactionRects.empty());
        EXPECT_FALSE(snapshot.safeText || snapshot.safeLines || snapshot.safeTags
            || snapshot.safeGeneratedName || snapshot.safeFeaturePrint);
        // The PNG is valid, so the refusal comes from the geometry and not from decoding.
        EXPECT_FALSE(RedactionSafeScreenshotSnapshot::withImage(s, png(8, 8)));
        EXPECT_TRUE(snapshot.safeBarcodes(threeLines()).empty());
    }
}

TEST(RedactionSafeSnapshot, RedactedImageIsFlattenedAndUndecodableBytesGiveNothing)
{
    Screenshot s = textScreenshot();
    // Gives the record the same pixel size as the PNG made below.
    s.width = 40;
    s.height = 40;
    s.annotations = std::vector<Stroke> { redact(0, 0, 1, 1) };
    const auto source = png(40, 40);
    const auto snapshot = RedactionSafeScreenshotSnapshot::withImage(s, source);
    ASSERT_TRUE(snapshot && snapshot->safeImageData);
    EXPECT_NE(*snapshot->safeImageData, source);
    // A redacted image must be decoded before it can be covered. If that fails, the result is no
    // snapshot at all, not one that merely lacks its image.
    EXPECT_FALSE(RedactionSafeScreenshotSnapshot::withImage(s, QByteArray("not an image")));
    EXPECT_FALSE(RedactionSafeScreenshotSnapshot::withImage(s, QByteArray()));
}

TEST(RedactionSafeSnapshot, RevisionKeyAndTextRules)
{
    Screenshot s = minimalScreenshot();
    s.sha256 = QByteArray::fromHex("00112233445566778899");
    s.contentRevision = 3;
    // After the hash come edit time, content revision, stroke count, redaction count and the
    // unreadable flag. Ten hash bytes go in and the first eight appear as 16 hex digits; a missing
    // edit time is written as 0.0. The part in front of the hash is left out of the comparison.
    EXPECT_TRUE(RedactionSafeScreenshotSnapshot(s).contentRevision.endsWith(
        QStringLiteral(":0011223344556677:0.0:3:0:0:false")));
    s.editedAt = QDateTime::fromMSecsSinceEpoch(12500, Qt::UTC);
    s.annotations = std::vector<Stroke> { redact(0, 0, 0.1, 0.1), makeStroke(Stroke::Tool::pen) };
    // 12500 ms becomes 12.5 s; the two strokes, one of them a redaction, give 2:1.
    EXPECT_TRUE(
        RedactionSafeScreenshotSnapshot(s).contentRevision.endsWith(QStringLiteral(":12.5:3:2:1:false")));
    s.editedAt = QDateTime::fromMSecsSinceEpoch(12000, Qt::UTC);
    s.annotations.reset();
    s.annotationsUnreadable = true;
    // Whole seconds keep their decimal, 12.0. Both counts are 0 when annotations cannot be read,
    // so the final flag is what tells this state from a record without strokes.
    EXPECT_TRUE(
        RedactionSafeScreenshotSnapshot(s).contentRevision.endsWith(QStringLiteral(":12.0:3:0:0:true")));

    Screenshot t = minimalScreenshot();
    t.ocrText = QStringLiteral(" \n ");
    t.tags = std::vector<QString> {};
    // Text made only of whitespace counts as absent, as does an empty tag list. Text with
    // something in it keeps its outer spaces, as the last check shows.
    EXPECT_FALSE(RedactionSafeScreenshotSnapshot(t).safeText);
    EXPECT_FALSE(RedactionSafeScreenshotSnapshot(t).safeTags);
    t.ocrText = QStringLiteral("  a  ");
    EXPECT_EQ(RedactionSafeScreenshotSnapshot(t).safeText, QStringLiteral("  a  "));
}

TEST(RedactionSafeSnapshot, KeyedCodingRoundTripsAndRequiresTheRevision)
{
    Screenshot s = textScreenshot();
    s.annotations = std::vector<Stroke> { redact(0.05, 0.42, 0.7, 0.48) };
    const RedactionSafeScreenshotSnapshot snapshot(s);
    JsonValue json = snapshot.toJson();
    EXPECT_EQ(RedactionSafeScreenshotSnapshot::fromJson(json).value(), snapshot);
    // A missing optional value decodes as absent, whereas losing contentRevision fails the whole
    // decode.
    json.remove(QStringLiteral("safeText"));
    EXPECT_FALSE(RedactionSafeScreenshotSnapshot::fromJson(json).value().safeText);
    json.remove(QStringLiteral("contentRevision"));
    EXPECT_FALSE(RedactionSafeScreenshotSnapshot::fromJson(json).ok());
}

} // namespace
} // namespace tessaly::test

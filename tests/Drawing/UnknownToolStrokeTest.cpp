// A stroke of a tool this version does not know may be a newer version's redaction: it must
// stay flagged through every write, read, move and resize, and keep what it was written with.

#include "StrokeTestSupport.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// Combines three kinds of content that must survive differently: a tool name outside the known
// set, an optional key that Stroke understands (redactStyle), and a key it has no field for
// (futureOptions).
JsonValue futureStrokeJson()
{
    JsonValue json = minimalStrokeJson("smartRedact");
    json.insert(QStringLiteral("redactStyle"), JsonValue("solid"));
    json.insert(QStringLiteral("futureOptions"), parsed(R"({"feather":2,"targets":["face"]})"));
    return json;
}

// Goes through the encoded text, not just toJson and fromJson, so the list encoder and decoder are
// exercised too. The check on droppedCount tells a stroke that was read from one the decoder left
// out.
Stroke readBack(const Stroke &stroke)
{
    Result<QByteArray> text = encodeStrokesJSON({ stroke });
    EXPECT_TRUE(text.ok());
    Result<FailableStrokes> read = decodeStrokesJSON(text.ok() ? *text : QByteArray());
    EXPECT_TRUE(read.ok() && read->strokes.size() == 1 && read->droppedCount == 0);
    return read->strokes.front();
}

} // namespace

// An unknown tool falls back to pen in the tool field, so that field alone cannot tell it from a
// real pen; decodedUnknownTool() carries the difference.
TEST(UnknownToolStroke, ReadsAsFlaggedPen)
{
    Result<Stroke> stroke = Stroke::fromJson(futureStrokeJson());
    ASSERT_TRUE(stroke.ok());
    EXPECT_EQ(stroke->tool, Stroke::Tool::pen);
    EXPECT_TRUE(stroke->decodedUnknownTool());
    EXPECT_EQ(stroke->redactStyle, Stroke::RedactStyle::solid);
    // A case-changed known name is unknown too: raw values match exactly.
    Result<Stroke> capitalised = Stroke::fromJson(minimalStrokeJson("Redact"));
    ASSERT_TRUE(capitalised.ok());
    EXPECT_TRUE(capitalised->decodedUnknownTool());
}

TEST(UnknownToolStroke, WritesItsOriginalToolAndUnknownKeys)
{
    const Stroke stroke = *Stroke::fromJson(futureStrokeJson());
    const JsonValue written = stroke.toJson();
    // The tool field holds pen at this point, so writing must take the name from what was read,
    // not from the enum.
    EXPECT_EQ(written.find(u"tool")->toString(), QStringLiteral("smartRedact"));
    ASSERT_TRUE(written.contains(u"futureOptions"));
    EXPECT_EQ(*written.find(u"futureOptions"), parsed(R"({"feather":2,"targets":["face"]})"));
    // Unchanged values come back as the same text, in the same key order.
    EXPECT_EQ(compactText(written), compactText(futureStrokeJson()));
}

TEST(UnknownToolStroke, FlagSurvivesRepeatedWriteReadCycles)
{
    const Stroke original = *Stroke::fromJson(futureStrokeJson());
    Stroke current = original;
    // Each cycle feeds on the output of the one before, so a name or key lost only on a second or
    // third write is still caught.
    for (int cycle = 0; cycle < 3; ++cycle) {
        current = readBack(current);
        EXPECT_TRUE(current.decodedUnknownTool());
        EXPECT_EQ(current.tool, Stroke::Tool::pen);
        EXPECT_EQ(current.toJson().find(u"tool")->toString(), QStringLiteral("smartRedact"));
    }
    EXPECT_EQ(current, original);
    // The redaction check must answer true although the tool field says pen, because the unknown
    // tool may hide something.
    EXPECT_TRUE(annotationsJSONHasRedactions(QString::fromUtf8(*encodeStrokesJSON({ current }))));
}

// Edits the public fields directly, as a move and a resize would, and expects neither to clear the
// flag or the kept data. The first point goes from (0.1, 0.2) to (0.35, 0.075); the second is
// shifted to (0.75, 0.625) and then replaced by (0.95, 0.9).
TEST(UnknownToolStroke, MovingAndResizingKeepTheFlag)
{
    Stroke stroke = *Stroke::fromJson(futureStrokeJson());
    for (StrokePoint &point : stroke.points) { // a move
        point.x += 0.25;
        point.y -= 0.125;
    }
    stroke.points.back() = { 0.95, 0.9, 0.5 }; // a resize of the far corner
    stroke.lineWidth = 6;
    ASSERT_TRUE(stroke.decodedUnknownTool());

    const Stroke read = readBack(stroke);
    EXPECT_TRUE(read.decodedUnknownTool());
    EXPECT_EQ(read.points, stroke.points);
    EXPECT_EQ(read.lineWidth, 6.0);
    // Compares the whole stroke, so the flag and kept data must match after the trip as well as
    // the edited geometry.
    EXPECT_EQ(read, stroke);
    const JsonValue written = read.toJson();
    EXPECT_EQ(written.find(u"tool")->toString(), QStringLiteral("smartRedact"));
    EXPECT_TRUE(written.contains(u"futureOptions"));
}

// The JSON read in had redactStyle and no text, so the two edits cover both directions: a cleared
// optional must vanish from the output instead of being echoed from the kept object, and a newly
// set one must appear.
TEST(UnknownToolStroke, EditedOptionalsAreWrittenFromCurrentValues)
{
    Stroke stroke = *Stroke::fromJson(futureStrokeJson());
    stroke.redactStyle.reset();
    stroke.text = QStringLiteral("note");
    const JsonValue written = stroke.toJson();
    EXPECT_FALSE(written.contains(u"redactStyle")); // absent, never null
    EXPECT_EQ(written.find(u"text")->toString(), QStringLiteral("note"));
    const Stroke read = readBack(stroke);
    EXPECT_FALSE(read.redactStyle);
    EXPECT_EQ(read.text, QStringLiteral("note"));
    EXPECT_TRUE(read.decodedUnknownTool());
}

TEST(UnknownToolStroke, EqualityIncludesTheFlagAndKeptObject)
{
    const Stroke flagged = *Stroke::fromJson(futureStrokeJson());
    const Stroke plainPen = *Stroke::fromJson(minimalStrokeJson("pen"));
    // Matches the flagged stroke in its ordinary fields: same id, points, colour, width, pen tool
    // and solid style. What remains different is the flag and the kept object.
    Stroke samePenFields = plainPen;
    samePenFields.redactStyle = Stroke::RedactStyle::solid;
    EXPECT_FALSE(flagged == samePenFields);
    // Unequal values may share a hash in general; this asks that these two do not, with the seed
    // fixed at 0.
    EXPECT_NE(qHash(flagged, 0), qHash(samePenFields, 0));

    EXPECT_EQ(flagged, *Stroke::fromJson(futureStrokeJson()));
    // Both strokes are flagged and both read as pen, so only the original tool name can make them
    // unequal.
    JsonValue otherTool = futureStrokeJson();
    otherTool.insert(QStringLiteral("tool"), JsonValue("laserRedact"));
    EXPECT_FALSE(flagged == *Stroke::fromJson(otherTool));
    // Here the tool name agrees and only the key without a field differs.
    JsonValue otherExtras = futureStrokeJson();
    otherExtras.remove(u"futureOptions");
    EXPECT_FALSE(flagged == *Stroke::fromJson(otherExtras));
}

// Covers both ways to get an unflagged stroke: reading a known tool name, and building one in
// code, where no JSON was decoded at all.
TEST(UnknownToolStroke, AKnownToolIsNeverFlagged)
{
    const Stroke read = readBack(*Stroke::fromJson(minimalStrokeJson("objectRedact")));
    EXPECT_FALSE(read.decodedUnknownTool());
    EXPECT_EQ(read.tool, Stroke::Tool::objectRedact);
    const Stroke built(QUuid::createUuid(), {}, defaultAnnotationColor, 1, Stroke::Tool::pen);
    EXPECT_FALSE(built.decodedUnknownTool());
}

/*
 * Checks how strokes are written to JSON and read back, along with the enum names, equality and
 * hashing of the stroke types. The writing tests start from two strokes built in code, one with no
 * optional field and one with them all, and compare the resulting keys, text or round trip. The
 * reading tests start from minimalStrokeJson, change one thing at a time and pass the result to
 * Stroke::fromJson. A missing or mistyped required key refuses the stroke, a null optional counts
 * as absent, and an unknown style or shape name falls back to a default.
 */
#include "StrokeTestSupport.h"

#include <QHashFunctions>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// Shared by the strokes built here and by the read checks, so minimalStrokeJson has to carry the
// same id. The lower case does not matter, since a QUuid holds the value and not its spelling.
const QUuid strokeId(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));

// These values appear literally in the JSON text that the five-key test expects, so a change here
// needs the same change there.
Stroke requiredOnlyStroke()
{
    return Stroke(strokeId, { { 0.1, 0.2, 1 } }, defaultAnnotationColor, 3, Stroke::Tool::pen);
}

// The field filled is deliberately a present false: a writer or reader that took false for absent
// would fail the key order or round trip test. The mask runs alternate between unmasked and masked
// cells, beginning with unmasked, so { 0, 1, 1 } over 2 x 1 cells masks the first cell and leaves
// the second.
Stroke fullStroke()
{
    return Stroke(strokeId, { { 0.1, 0.2, 1 }, { 0.9, 0.8, 0.25 } }, annotationColorPalette[4], 2.5,
        Stroke::Tool::redact, QStringLiteral("label"), Stroke::RedactStyle::pixelate,
        Stroke::ShapeKind::ellipse, false, Stroke::RedactMask { 2, 1, { 0, 1, 1 } });
}

} // namespace

TEST(StrokeWriting, RequiredOnlyStrokeHasExactlyTheFiveKeys)
{
    const JsonValue json = requiredOnlyStroke().toJson();
    EXPECT_EQ(keysOf(json), QStringLiteral("id,points,color,lineWidth,tool"));
    // Upper-case id, and 32-bit colour components written with their own shortest text.
    EXPECT_EQ(compactText(json),
        QStringLiteral(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
                       R"("points":[{"x":0.1,"y":0.2,"pressure":1}],)"
                       R"("color":{"red":1,"green":0.231,"blue":0.188,"alpha":1},)"
                       R"("lineWidth":3,"tool":"pen"})"));
}

TEST(StrokeWriting, PresentOptionalsFollowInOrder)
{
    const JsonValue json = fullStroke().toJson();
    // Compares the keys as one joined string, so a changed order fails just as a missing key does.
    EXPECT_EQ(keysOf(json),
        QStringLiteral("id,points,color,lineWidth,tool,text,redactStyle,shapeKind,filled,redactMask"));
    EXPECT_EQ(json.find(u"tool")->toString(), QStringLiteral("redact"));
    EXPECT_EQ(json.find(u"redactStyle")->toString(), QStringLiteral("pixelate"));
    EXPECT_EQ(json.find(u"shapeKind")->toString(), QStringLiteral("ellipse"));
    EXPECT_EQ(json.find(u"filled")->toBool(), false);
    EXPECT_EQ(
        compactText(*json.find(u"redactMask")), QStringLiteral(R"({"columns":2,"rows":1,"runs":[0,1,1]})"));
}

TEST(StrokeWriting, RoundTripsEveryField)
{
    for (const Stroke &stroke : { requiredOnlyStroke(), fullStroke() }) {
        Result<QByteArray> text = encodeStrokesJSON({ stroke });
        ASSERT_TRUE(text.ok());
        Result<FailableStrokes> read = decodeStrokesJSON(*text);
        ASSERT_TRUE(read.ok());
        ASSERT_EQ(read->strokes.size(), 1u);
        // Exact equality needs number texts that read back to the very same value, including float
        // colour components.
        EXPECT_EQ(read->strokes[0], stroke);
        EXPECT_FALSE(read->strokes[0].decodedUnknownTool());
    }
}

// JSON has no way to write NaN or infinity. One bad number fails the whole list, even with a good
// stroke before it as in the first case, so a stroke is never left out silently. The number is
// tried in a width, a point and a colour, as each is written separately.
TEST(StrokeWriting, NonFiniteNumbersMakeEncodingFail)
{
    Stroke badWidth = requiredOnlyStroke();
    badWidth.lineWidth = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(encodeStrokesJSON({ requiredOnlyStroke(), badWidth }).ok());
    Stroke badPoint = requiredOnlyStroke();
    badPoint.points[0].x = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(encodeStrokesJSON({ badPoint }).ok());
    Stroke badColor = requiredOnlyStroke();
    badColor.color.alpha = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(encodeStrokesJSON({ badColor }).ok());
    // An empty list is a success with its own text, not a failure.
    EXPECT_EQ(*encodeStrokesJSON({}), QByteArray("[]"));
}

namespace {

// One row of the reading table: change edits a fresh minimal stroke, reads says whether it must
// still be accepted, and check runs only after a successful read. The default check does nothing,
// which suits rows where acceptance is the whole point.
struct ReadCase {
    const char *name;
    std::function<void(JsonValue &)> change;
    bool reads;
    std::function<void(const Stroke &)> check = [](const Stroke &) {};
};

// The valueText is JSON source, not a plain string: a string value brings its own quotes, as in
// "solid" with them, while null sets the key to JSON null and leaves it present. An existing key
// gets the new value.
void setKey(JsonValue &json, const char *key, const char *valueText)
{
    json.insert(QString::fromUtf8(key), parsed(valueText));
}

// Changes the second point, so a reader that looked only at the first would wrongly accept the
// stroke. It needs points to be present as an array of at least two. The array is copied, edited
// and then inserted back.
void setPointKey(JsonValue &json, const char *key, const char *valueText)
{
    JsonValue points = *json.find(u"points");
    (*points.toArray())[1].insert(QString::fromUtf8(key), parsed(valueText));
    json.insert(QStringLiteral("points"), points);
}

} // namespace

TEST(StrokeReading, TableOfObjects)
{
    const std::vector<ReadCase> cases {
        { "valid", [](JsonValue &) {}, true,
            [](const Stroke &s) {
                EXPECT_EQ(s.id(), strokeId);
                EXPECT_EQ(s.points.size(), 2u);
                EXPECT_EQ(s.points[1], (StrokePoint { 0.5, 0.75, 0.5 }));
                EXPECT_EQ(s.color, defaultAnnotationColor);
                EXPECT_EQ(s.lineWidth, 3.0);
                EXPECT_EQ(s.tool, Stroke::Tool::pen);
                // Tests the optionals for presence, not for their values, so even a present false
                // in filled would fail here.
                EXPECT_FALSE(s.text || s.redactStyle || s.shapeKind || s.filled || s.redactMask);
            } },
        { "no tool", [](JsonValue &j) { j.remove(u"tool"); }, false },
        { "no id", [](JsonValue &j) { j.remove(u"id"); }, false },
        { "no points", [](JsonValue &j) { j.remove(u"points"); }, false },
        { "no color", [](JsonValue &j) { j.remove(u"color"); }, false },
        { "no lineWidth", [](JsonValue &j) { j.remove(u"lineWidth"); }, false },
        { "tool null", [](JsonValue &j) { setKey(j, "tool", "null"); }, false },
        { "tool is a number", [](JsonValue &j) { setKey(j, "tool", "3"); }, false },
        { "id not a UUID",
            [](JsonValue &j) { setKey(j, "id", R"("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")"); }, false },
        { "id is a number", [](JsonValue &j) { setKey(j, "id", "7"); }, false },
        { "id in lower case",
            [](JsonValue &j) { setKey(j, "id", R"("6f9619ff-8b86-d011-b42d-00c04fc964ff")"); }, true,
            [](const Stroke &s) { EXPECT_EQ(s.id(), strokeId); } },
        { "points not an array", [](JsonValue &j) { setKey(j, "points", R"({"x":1})"); }, false },
        { "empty points", [](JsonValue &j) { setKey(j, "points", "[]"); }, true },
        { "point lacks pressure",
            [](JsonValue &j) {
                // The whole array is written out because setPointKey can set a key of a point but
                // not take one away.
                setKey(j, "points", R"([{"x":0.1,"y":0.2,"pressure":1},{"x":0.1,"y":0.2}])");
            },
            false },
        { "point x is a string", [](JsonValue &j) { setPointKey(j, "x", R"("0.5")"); }, false },
        { "point y is null", [](JsonValue &j) { setPointKey(j, "y", "null"); }, false },
        { "point is not an object", [](JsonValue &j) { setKey(j, "points", "[[0.1,0.2,1]]"); }, false },
        { "color lacks alpha", [](JsonValue &j) { setKey(j, "color", R"({"red":1,"green":0,"blue":0})"); },
            false },
        { "color beyond 32-bit range",
            [](JsonValue &j) { setKey(j, "color", R"({"red":1e39,"green":0,"blue":0,"alpha":1})"); }, false },
        { "color as decimals and integers",
            [](JsonValue &j) { setKey(j, "color", R"({"red":0,"green":0.5,"blue":1.0,"alpha":1})"); }, true,
            [](const Stroke &s) {
                EXPECT_EQ(s.color, (CodableColor { 0, 0.5f, 1, 1 }));
            } },
        { "lineWidth is a string", [](JsonValue &j) { setKey(j, "lineWidth", R"("3")"); }, false },
        { "lineWidth decimal", [](JsonValue &j) { setKey(j, "lineWidth", "2.75"); }, true,
            [](const Stroke &s) { EXPECT_EQ(s.lineWidth, 2.75); } },
        { "text", [](JsonValue &j) { setKey(j, "text", R"("Hi / there")"); }, true,
            [](const Stroke &s) { EXPECT_EQ(s.text, QStringLiteral("Hi / there")); } },
        { "text is a number", [](JsonValue &j) { setKey(j, "text", "12"); }, false },
        { "text null is absent", [](JsonValue &j) { setKey(j, "text", "null"); }, true,
            [](const Stroke &s) { EXPECT_FALSE(s.text); } },
        { "redactStyle solid", [](JsonValue &j) { setKey(j, "redactStyle", R"("solid")"); }, true,
            [](const Stroke &s) { EXPECT_EQ(s.redactStyle, Stroke::RedactStyle::solid); } },
        { "redactStyle unknown reads as blur",
            [](JsonValue &j) { setKey(j, "redactStyle", R"("Pixelate")"); }, true,
            [](const Stroke &s) { EXPECT_EQ(s.redactStyle, Stroke::RedactStyle::blur); } },
        { "redactStyle number", [](JsonValue &j) { setKey(j, "redactStyle", "1"); }, false },
        { "redactStyle null is absent", [](JsonValue &j) { setKey(j, "redactStyle", "null"); }, true,
            [](const Stroke &s) { EXPECT_FALSE(s.redactStyle); } },
        { "shapeKind line", [](JsonValue &j) { setKey(j, "shapeKind", R"("line")"); }, true,
            [](const Stroke &s) { EXPECT_EQ(s.shapeKind, Stroke::ShapeKind::line); } },
        { "shapeKind unknown reads as rectangle", [](JsonValue &j) { setKey(j, "shapeKind", R"("star")"); },
            true, [](const Stroke &s) { EXPECT_EQ(s.shapeKind, Stroke::ShapeKind::rectangle); } },
        { "shapeKind number", [](JsonValue &j) { setKey(j, "shapeKind", "2"); }, false },
        { "filled", [](JsonValue &j) { setKey(j, "filled", "true"); }, true,
            [](const Stroke &s) { EXPECT_EQ(s.filled, true); } },
        { "filled is a number", [](JsonValue &j) { setKey(j, "filled", "1"); }, false },
        { "filled is a string", [](JsonValue &j) { setKey(j, "filled", R"("true")"); }, false },
        { "filled null is absent", [](JsonValue &j) { setKey(j, "filled", "null"); }, true,
            [](const Stroke &s) { EXPECT_FALSE(s.filled); } },
        { "redactMask",
            [](JsonValue &j) { setKey(j, "redactMask", R"({"columns":2,"rows":2,"runs":[1,2,1]})"); }, true,
            [](const Stroke &s) {
                // The runs add up to 1 + 2 + 1 = 4, the number of cells in a 2 x 2 mask.
                EXPECT_EQ(s.redactMask, (Stroke::RedactMask { 2, 2, { 1, 2, 1 } }));
            } },
        { "redactMask not an object", [](JsonValue &j) { setKey(j, "redactMask", "5"); }, true,
            [](const Stroke &s) {
                // A mask of the wrong type neither refuses the stroke nor counts as absent: it
                // becomes an empty, invalid mask, and the renderer redacts the whole box for an
                // invalid mask. The assertion leaves just this lambda, and the table goes on.
                ASSERT_TRUE(s.redactMask);
                EXPECT_EQ(*s.redactMask, (Stroke::RedactMask { 0, 0, {} }));
                EXPECT_FALSE(s.redactMask->isValid());
            } },
        { "redactMask mistyped fields",
            [](JsonValue &j) { setKey(j, "redactMask", R"({"columns":"2","rows":1.0,"runs":[1,"x"]})"); },
            true,
            [](const Stroke &s) {
                // Each field is read by itself: the string "2" gives 0 columns, 1.0 counts as the
                // whole number 1, and a single bad entry empties the runs instead of keeping the 1
                // before it.
                EXPECT_EQ(s.redactMask, (Stroke::RedactMask { 0, 1, {} }));
            } },
        { "redactMask runs not an array",
            [](JsonValue &j) { setKey(j, "redactMask", R"({"columns":2,"rows":2,"runs":4})"); }, true,
            [](const Stroke &s) {
                // Usable dimensions are kept although the runs are not.
                EXPECT_EQ(s.redactMask, (Stroke::RedactMask { 2, 2, {} }));
            } },
        { "redactMask null is absent", [](JsonValue &j) { setKey(j, "redactMask", "null"); }, true,
            [](const Stroke &s) { EXPECT_FALSE(s.redactMask); } },
        { "unknown keys are ignored", [](JsonValue &j) { setKey(j, "zIndex", R"({"a":[1,2]})"); }, true },
        { "not an object", [](JsonValue &j) { j = parsed("[1]"); }, false },
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so that no change carries over to the next.
        JsonValue json = minimalStrokeJson();
        c.change(json);
        Result<Stroke> stroke = Stroke::fromJson(json);
        // An expectation and not an assertion, so that one failing row does not hide those after
        // it.
        EXPECT_EQ(stroke.ok(), c.reads);
        if (stroke.ok()) {
            EXPECT_FALSE(stroke->decodedUnknownTool());
            c.check(*stroke);
        }
    }
}

TEST(StrokeReading, KeyOrderIsFree)
{
    // The tool comes first and the id last, so a reader that relied on the written order would
    // fail. It also shows that an arrow with no points can be read: the geometry is not judged at
    // this stage.
    const JsonValue json = parsed(R"({"tool":"arrow","lineWidth":4,"color":{"alpha":0.5,"blue":0,
        "green":0,"red":0},"points":[],"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","filled":false})");
    Result<Stroke> stroke = Stroke::fromJson(json);
    ASSERT_TRUE(stroke.ok());
    EXPECT_EQ(stroke->tool, Stroke::Tool::arrow);
    EXPECT_EQ(stroke->color.alpha, 0.5f);
    EXPECT_EQ(stroke->filled, false);
}

TEST(StrokeEnums, RawValuesEqualCaseNamesInOrder)
{
    // The list must follow the declaration order of Stroke::Tool, as each index is cast to the
    // enum: index 6 has to be redact. A tool inserted in the middle of the enum needs its name
    // inserted at the same place here.
    const QStringList tools { "select", "pen", "highlighter", "arrow", "shape", "text", "redact", "crop",
        "number", "objectRedact" };
    for (int i = 0; i < tools.size(); ++i) {
        const auto tool = static_cast<Stroke::Tool>(i);
        EXPECT_EQ(toString(tool), tools[i]);
        EXPECT_EQ(toolFromRawValue(tools[i]), tool);
    }
    EXPECT_EQ(toString(Stroke::RedactStyle::solid), QStringLiteral("solid"));
    EXPECT_EQ(toString(Stroke::ShapeKind::ellipse), QStringLiteral("ellipse"));
    // Raw names match by exact case, and the FromRawValue functions return nothing where the JSON
    // readers fall back to a default.
    EXPECT_FALSE(toolFromRawValue(u"Pen"));
    EXPECT_FALSE(redactStyleFromRawValue(u"BLUR"));
    EXPECT_FALSE(shapeKindFromRawValue(u""));
    EXPECT_EQ(shapeKindFromRawValue(u"line"), Stroke::ShapeKind::line);
}

TEST(StrokeEnums, TolerantReadersOutsideAStroke)
{
    // Read on its own, an unknown tool simply becomes pen. Within a stroke the substitution is
    // also recorded, in decodedUnknownTool, and the renderer relies on that. A value that is not a
    // string fails in both places.
    EXPECT_EQ(*toolFromJson(JsonValue("lasso")), Stroke::Tool::pen);
    EXPECT_EQ(*toolFromJson(JsonValue("crop")), Stroke::Tool::crop);
    EXPECT_FALSE(toolFromJson(JsonValue(1)).ok());
    EXPECT_EQ(*redactStyleFromJson(JsonValue("mosaic")), Stroke::RedactStyle::blur);
    EXPECT_FALSE(redactStyleFromJson(JsonValue(true)).ok());
    EXPECT_EQ(*shapeKindFromJson(JsonValue("triangle")), Stroke::ShapeKind::rectangle);
    EXPECT_FALSE(shapeKindFromJson(JsonValue()).ok());
}

TEST(StrokeValue, EqualityAndHashTreatSignedZerosAlike)
{
    const StrokePoint plus { 0.0, 0.5, 0.0 };
    const StrokePoint minus { -0.0, 0.5, -0.0 };
    EXPECT_EQ(plus, minus);
    // Equal values must have equal hashes, or lookups in a QHash go wrong. 0.0 and -0.0 compare
    // equal but differ in their sign bit, so hashing the raw bits would break the rule.
    EXPECT_EQ(qHash(plus, 7), qHash(minus, 7));
    const CodableColor black { 0.0f, 0.0f, 0.0f, 1.0f };
    const CodableColor negativeBlack { -0.0f, -0.0f, -0.0f, 1.0f };
    EXPECT_EQ(black, negativeBlack);
    EXPECT_EQ(qHash(black, 3), qHash(negativeBlack, 3));

    // The same rule for a whole stroke, with the signed zeros in a nested point and in lineWidth.
    Stroke a = fullStroke();
    Stroke b = fullStroke();
    a.points[0] = plus;
    b.points[0] = minus;
    a.lineWidth = 0.0;
    b.lineWidth = -0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a, 11), qHash(b, 11));
    EXPECT_EQ(qHash(*a.redactMask, 1), qHash(*b.redactMask, 1));
}

TEST(StrokeValue, EqualityCoversEveryField)
{
    // Starts from the stroke with all optionals set, so that clearing one is a real change. A
    // comparison that forgot a field would still find the two strokes equal.
    const Stroke base = fullStroke();
    const std::vector<std::function<void(Stroke &)>> changes {
        [](Stroke &s) { s.points.pop_back(); },
        [](Stroke &s) { s.color.alpha = 0.5f; },
        [](Stroke &s) { s.lineWidth = 2; },
        [](Stroke &s) { s.tool = Stroke::Tool::shape; },
        [](Stroke &s) { s.text.reset(); },
        [](Stroke &s) { s.redactStyle = Stroke::RedactStyle::blur; },
        [](Stroke &s) { s.shapeKind.reset(); },
        [](Stroke &s) { s.filled = true; },
        [](Stroke &s) {
            // Columns and rows stay at 2 x 1, so the difference lies in the runs alone.
            s.redactMask->runs = { 1, 1 };
        },
        [](Stroke &s) { s.points[0].pressure = std::numeric_limits<double>::quiet_NaN(); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        // A fresh copy per change, so that each inequality comes from a single field.
        Stroke changed = base;
        changes[i](changed);
        EXPECT_FALSE(changed == base);
    }
    // The id is given through the constructor, so this case builds a new stroke from the other
    // fields of base instead of changing a copy.
    const Stroke otherId(QUuid::createUuid(), base.points, base.color, base.lineWidth, base.tool, base.text,
        base.redactStyle, base.shapeKind, base.filled, base.redactMask);
    EXPECT_FALSE(otherId == base);
}

/*
 * Pins how stored annotation JSON is read back. A list of strokes decodes element by element, so a
 * bad element costs only itself, while input that is not an array fails as a whole. The redaction
 * check leans the other way: whatever it cannot read counts as holding a redaction. The helpers
 * start from a minimal valid stroke, so a test can spoil one field and know that this field caused
 * the result. The last tests fix the colour palette and the JSON form of its single-precision
 * channels.
 */
#include "StrokeTestSupport.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

QString arrayText(const std::vector<JsonValue> &elements)
{
    return compactText(JsonValue(JsonValue::Array(elements.begin(), elements.end())));
}

// The fixed id lets a test tell which strokes survived and in what order.
JsonValue strokeWithId(const char *id, const char *tool = "pen")
{
    JsonValue json = minimalStrokeJson(tool);
    json.insert(QStringLiteral("id"), JsonValue(id));
    return json;
}

} // namespace

TEST(FailableStrokes, BadElementsDropAloneAndNeighboursKeepTheirOrder)
{
    const char *ids[] = { "00000000-0000-0000-0000-000000000001", "00000000-0000-0000-0000-000000000002",
        "00000000-0000-0000-0000-000000000003" };
    // Each of these keys is required: taking any one of them away makes the whole stroke
    // undecodable.
    for (const char *dropped : { "tool", "id", "points", "color", "lineWidth" }) {
        SCOPED_TRACE(dropped);
        JsonValue broken = strokeWithId("00000000-0000-0000-0000-0000000000FF");
        broken.remove(QString::fromUtf8(dropped));
        // The broken stroke and the bare number stand between good strokes, at indexes 1 and 3, so
        // two elements drop and the survivors close up to indexes 0, 1 and 2.
        const JsonValue array(JsonValue::Array {
            strokeWithId(ids[0]), broken, strokeWithId(ids[1]), JsonValue(7), strokeWithId(ids[2], "crop") });
        Result<FailableStrokes> read = decodeFailableStrokes(array);
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(read->droppedCount, 2u);
        ASSERT_EQ(read->strokes.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(read->strokes[i].id(), QUuid(QString::fromUtf8(ids[i])));
        EXPECT_EQ(read->strokes[2].tool, Stroke::Tool::crop);
    }
    EXPECT_FALSE(FailableStroke::fromJson(JsonValue("x")).stroke);
    EXPECT_TRUE(FailableStroke::fromJson(minimalStrokeJson()).stroke);
}

TEST(FailableStrokes, OnlyANonArrayFails)
{
    // A single stroke object is not taken as a list of one.
    EXPECT_FALSE(decodeFailableStrokes(minimalStrokeJson()).ok());
    EXPECT_FALSE(decodeStrokesJSON("not json").ok());
    EXPECT_FALSE(decodeStrokesJSON(R"({"a":1})").ok());
    Result<FailableStrokes> empty = decodeStrokesJSON("[]");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->strokes.empty());
    EXPECT_EQ(empty->droppedCount, 0u);
}

TEST(AnnotationsJSONHasRedactions, Table)
{
    JsonValue pointWithoutPressure = minimalStrokeJson();
    pointWithoutPressure.insert(QStringLiteral("points"), parsed(R"([{"x":0,"y":0}])"));
    // The mask is a number instead of an object. The stroke must still count as a redaction,
    // because its tool says so whatever the mask holds.
    JsonValue maskedRedact = minimalStrokeJson("redact");
    maskedRedact.insert(QStringLiteral("redactMask"), JsonValue(5));

    struct Case {
        const char *name;
        std::optional<QString> json;
        bool expected;
    };
    // Only absent or empty text, and arrays whose strokes all decode with known tools other than
    // redact, give false. Two spaces are not empty text, so they count as unreadable and give
    // true.
    const std::vector<Case> cases {
        { "absent", std::nullopt, false },
        { "empty text", QString(), false },
        { "empty array", QStringLiteral("[]"), false },
        { "pen, arrow and crop",
            arrayText({ minimalStrokeJson("pen"), minimalStrokeJson("arrow"), minimalStrokeJson("crop") }),
            false },
        { "objectRedact is an editor mode", arrayText({ minimalStrokeJson("objectRedact") }), false },
        { "redact stroke", arrayText({ minimalStrokeJson("pen"), minimalStrokeJson("redact") }), true },
        { "redact with an unreadable mask", arrayText({ maskedRedact }), true },
        { "unknown tool", arrayText({ minimalStrokeJson("eraseBackground") }), true },
        { "one undecodable element", arrayText({ minimalStrokeJson("pen"), pointWithoutPressure }), true },
        { "element not an object", QStringLiteral("[1]"), true },
        { "not JSON", QStringLiteral("redact"), true },
        { "truncated JSON", QStringLiteral("[{\"tool\":\"pen\""), true },
        { "object, not array", compactText(minimalStrokeJson("pen")), true },
        { "whitespace only", QStringLiteral("  "), true },
        { "lone surrogate", QString(QChar(0xD800)), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(annotationsJSONHasRedactions(c.json), c.expected);
    }
}

TEST(AnnotationColors, PaletteConstants)
{
    const std::vector<CodableColor> expected {
        { 1.0f, 0.231f, 0.188f, 1.0f },
        { 1.0f, 0.58f, 0.0f, 1.0f },
        { 1.0f, 0.8f, 0.0f, 1.0f },
        { 0.2f, 0.78f, 0.35f, 1.0f },
        { 0.0f, 0.48f, 1.0f, 1.0f },
        { 0.69f, 0.32f, 0.87f, 1.0f },
        { 0.0f, 0.0f, 0.0f, 1.0f },
        { 1.0f, 1.0f, 1.0f, 1.0f },
    };
    EXPECT_EQ(annotationColorPalette, expected);
    EXPECT_EQ(defaultAnnotationColor, annotationColorPalette.front());
    // Channels are written as the short decimal of the float. Widened to double, 0.69f would print
    // as 0.68999999..., and alpha must come out as 1 without a fraction.
    EXPECT_EQ(compactText(annotationColorPalette[5].toJson()),
        QStringLiteral(R"({"red":0.69,"green":0.32,"blue":0.87,"alpha":1})"));
}

TEST(AnnotationColors, ColourJsonRoundTripsSinglePrecision)
{
    // 0.1 and 1/3 have no exact binary form, so the exact comparison below holds only if enough
    // digits are written to restore the same float.
    const CodableColor color { 0.1f, 1.0f / 3.0f, 0.999f, 0.35f };
    Result<CodableColor> read = CodableColor::fromJson(color.toJson());
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, color);
}

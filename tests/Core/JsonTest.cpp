/*
 * Tests the JSON value type, its parser and its writer, mostly by comparing exact text. The two
 * helpers unwrap results that should succeed, while tests that expect a failure call parseJson and
 * writeJson directly. Several expectations depend on each other: integers stay exact within 64
 * bits, larger ones become doubles, and members keep their insertion order unless sorting is asked
 * for.
 */
#include "Core/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using tessaly::JsonValue;
using tessaly::JsonWriteOptions;
using tessaly::parseJson;
using tessaly::writeJson;

namespace {

// A failed write gives an empty array, which equals no valid JSON text, so the caller's comparison
// fails too.
QByteArray write(const JsonValue &value, const JsonWriteOptions &options = {})
{
    auto result = writeJson(value, options);
    EXPECT_TRUE(result.ok()) << result.error().message.toStdString();
    return result.ok() ? *result : QByteArray();
}

// The view made from a plain pointer ends at the first NUL, so input with an embedded NUL has to
// go to parseJson with an explicit length.
JsonValue parse(const char *text)
{
    auto result = parseJson(QByteArrayView(text));
    EXPECT_TRUE(result.ok()) << text << ": " << (result.ok() ? "" : result.error().message.toStdString());
    return result.ok() ? *result : JsonValue();
}

} // namespace

TEST(Json, CompactKeepsInsertionOrderAndEscapesSlashes)
{
    JsonValue object = JsonValue::object();
    object.insert(QStringLiteral("b"), "x/y");
    object.insert(QStringLiteral("a"), 1);
    // Escaping the slash is an option, not a default: the same object is written below with a bare
    // slash.
    EXPECT_EQ(write(object, JsonWriteOptions::compact()), R"({"b":"x\/y","a":1})");
    EXPECT_EQ(write(object), R"({"b":"x/y","a":1})");
}

TEST(Json, PrettySortedLayout)
{
    JsonValue object = JsonValue::object();
    object.insert(QStringLiteral("b"), JsonValue::object());
    object.insert(QStringLiteral("a"), JsonValue(JsonValue::Array { 1, 2 }));
    object.insert(QStringLiteral("c"), JsonValue::array());
    object.insert(QStringLiteral("d/e"), "f/g");
    // An empty object or array still takes a blank line between its brackets, and no newline
    // follows the last brace.
    const QByteArray expected = "{\n"
                                "  \"a\" : [\n"
                                "    1,\n"
                                "    2\n"
                                "  ],\n"
                                "  \"b\" : {\n"
                                "\n"
                                "  },\n"
                                "  \"c\" : [\n"
                                "\n"
                                "  ],\n"
                                "  \"d\\/e\" : \"f\\/g\"\n"
                                "}";
    EXPECT_EQ(write(object, JsonWriteOptions::prettySorted()), expected);
    EXPECT_EQ(write(JsonValue::object(), JsonWriteOptions::prettySorted()), "{\n\n}");
}

TEST(Json, SortsKeysByCodePoint)
{
    // U+FF01 sorts before U+1F600 by code point, after it by UTF-16 unit.
    JsonValue object = JsonValue::object();
    // In UTF-16 this character starts with the unit 0xD83D, which is below 0xFF01, so a plain
    // QString comparison would put it first. The keys are inserted in the reverse of the expected
    // order, so insertion order cannot pass either.
    object.insert(QString::fromUtf8("\xF0\x9F\x98\x80"), 1);
    object.insert(QString::fromUtf8("\xEF\xBC\x81"), 2);
    object.insert(QStringLiteral("B"), 3);
    object.insert(QStringLiteral("a"), 4);
    JsonWriteOptions options;
    options.sortKeys = true;
    EXPECT_EQ(
        write(object, options), QByteArray("{\"B\":3,\"a\":4,\"\xEF\xBC\x81\":2,\"\xF0\x9F\x98\x80\":1}"));
}

TEST(Json, WritesScalars)
{
    struct Case {
        JsonValue value;
        const char *text;
    };
    const Case cases[] = {
        { JsonValue(), "null" },
        { JsonValue(true), "true" },
        { JsonValue(false), "false" },
        { JsonValue(int64_t(9007199254740993)), "9007199254740993" },
        { JsonValue(std::numeric_limits<int64_t>::min()), "-9223372036854775808" },
        { JsonValue(1.0), "1" },
        { JsonValue(-0.5), "-0.5" },
        { JsonValue(0.1), "0.1" },
        { JsonValue(1e21), "1e+21" },
        { JsonValue(1.0 / 3.0), "0.3333333333333333" },
        { JsonValue(QStringLiteral("q\"b\\n\nr\rt\tb\bf\f")), R"("q\"b\\n\nr\rt\tb\bf\f")" },
        { JsonValue(QString(QChar(1)) + QChar(0x1f)), R"("\u0001\u001f")" },
        { JsonValue(QString::fromUtf8("é😀")), "\"é😀\"" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(write(c.value), QByteArray(c.text)) << c.text;
}

TEST(Json, NonFiniteIsAnError)
{
    EXPECT_FALSE(writeJson(JsonValue(std::nan(""))).ok());
    JsonValue array = JsonValue::array();
    // One bad number deep inside is enough to fail the whole write.
    array.append(std::numeric_limits<double>::infinity());
    EXPECT_FALSE(writeJson(array).ok());
}

TEST(Json, ParsesValues)
{
    const JsonValue value
        = parse(R"( {"z": [1, -2.5, 1e2, true, null, "s"], "a": {"k": "\u00e9\ud83d\ude00\/"},
                                      "big": 9223372036854775807, "bigger": 9223372036854775808} )");
    // The lines below dereference what toObject() and find() return, so the test stops here if the
    // parse fell back to null.
    ASSERT_TRUE(value.isObject());
    const auto &members = *value.toObject();
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].first, QStringLiteral("z"));
    EXPECT_EQ(members[1].first, QStringLiteral("a"));
    const auto &array = *value.find(u"z")->toArray();
    EXPECT_TRUE(array[0].isInt());
    EXPECT_EQ(array[1].toDouble(), -2.5);
    // An exponent makes the number a double even when it is whole. toInt() still gives 100,
    // because nothing is lost in the conversion.
    EXPECT_TRUE(array[2].isDouble());
    EXPECT_EQ(array[2].toInt(), 100);
    EXPECT_EQ(array[3].toBool(), true);
    EXPECT_TRUE(array[4].isNull());
    EXPECT_EQ(value.find(u"a")->find(u"k")->toString(), QString::fromUtf8("é😀/"));
    EXPECT_EQ(value.find(u"big")->toInt(), std::numeric_limits<int64_t>::max());
    // 9223372036854775808 is 2^63, one more than the largest int64_t, so it falls back to a double
    // instead of wrapping or failing.
    EXPECT_TRUE(value.find(u"bigger")->isDouble());
    EXPECT_EQ(parse("-0").toInt(), 0);
    // A number too small for a double becomes zero, while one too large, such as 1e400, is
    // refused.
    EXPECT_EQ(parse("1e-400").toDouble(), 0.0);
    EXPECT_EQ(parse("12e-400").toDouble(), 0.0);
}

TEST(Json, DuplicateKeysLastWinsInFirstPosition)
{
    const JsonValue value = parse(R"({"a":1,"b":2,"a":3})");
    // The second "a" replaces the value of the first and adds no member, so "a" stays ahead of
    // "b".
    ASSERT_EQ(value.size(), 2u);
    EXPECT_EQ(value.find(u"a")->toInt(), 3);
    EXPECT_EQ(write(value), R"({"a":3,"b":2})");
}

TEST(Json, RoundTripsThroughWriter)
{
    const char *texts[] = {
        R"({"b":[1,2.5,"x",{"c":null}],"a":false})",
        R"([-9223372036854775808,0.1,1e+300,"\"\\\n\u0000"])",
        R"("é😀")",
    };
    for (const char *text : texts) {
        EXPECT_EQ(write(parse(text)), QByteArray(text)) << text;
    }
}

TEST(Json, RefusesMalformedInput)
{
    // The last entries show that the input must hold exactly one value. Half a surrogate pair is
    // refused in either order, as it has no valid UTF-8 form.
    const char *texts[] = {
        "",
        " ",
        "{",
        "[1,]",
        "{\"a\":1,}",
        "{a:1}",
        "{'a':1}",
        "01",
        "-",
        "1.",
        ".5",
        "1e",
        "+1",
        "NaN",
        "Infinity",
        "1e400",
        "tru",
        "nul",
        "[1 2]",
        "{\"a\" 1}",
        "\"abc",
        "\"tab\there\"",
        "\"\\x\"",
        "\"\\u12\"",
        "\"\\ud83d\"",
        "\"\\ude00\"",
        "\"\\ud83dx\"",
        "\"\\ud83d\\u0041\"",
        "\"\xC0\xAF\"", // overlong "/"
        "\"\xED\xA0\x80\"", // encoded surrogate
        "\"\xF4\x90\x80\x80\"", // beyond U+10FFFF
        "\"\x80\"",
        "\"\xE2\x82\"",
        "1 2",
        "{} x",
    };
    for (const char *text : texts)
        EXPECT_FALSE(parseJson(QByteArrayView(text)).ok()) << text;
}

TEST(Json, RefusesEmbeddedNulAndBoundsDepth)
{
    // The length counts the quotes and the NUL: five bytes.
    EXPECT_FALSE(parseJson(QByteArrayView("\"a\0b\"", 5)).ok());
    // A NUL after a complete value counts as trailing data, not as the end of the text.
    EXPECT_FALSE(parseJson(QByteArrayView("1\0", 2)).ok());
    // The nesting limit is inclusive: 300 levels pass with a limit of 300 but fail with the
    // default. The pairs below show the same edge at 2 and 3.
    const QByteArray deep = QByteArray(300, '[') + QByteArray(300, ']');
    EXPECT_FALSE(parseJson(deep).ok());
    EXPECT_TRUE(parseJson(deep, 300).ok());
    EXPECT_FALSE(parseJson(QByteArray(3, '[') + QByteArray(3, ']'), 2).ok());
    EXPECT_TRUE(parseJson(QByteArray(2, '[') + QByteArray(2, ']'), 2).ok());
}

TEST(Json, ValueModel)
{
    JsonValue a = JsonValue::object();
    a.insert(QStringLiteral("x"), 1);
    a.insert(QStringLiteral("y"), "t");
    JsonValue b = a; // copy-on-write: changing b leaves a alone
    b.insert(QStringLiteral("x"), 2);
    EXPECT_EQ(a.find(u"x")->toInt(), 1);
    EXPECT_FALSE(a == b);
    b.insert(QStringLiteral("x"), 1);
    EXPECT_TRUE(a == b);
    // Member order does not count in equality, although the writer keeps it.
    JsonValue reordered(JsonValue::Object { { QStringLiteral("y"), "t" }, { QStringLiteral("x"), 1 } });
    EXPECT_TRUE(a == reordered);
    EXPECT_TRUE(b.remove(u"x"));
    EXPECT_FALSE(b.contains(u"x"));
    EXPECT_EQ(JsonValue(2.5).toInt(), std::nullopt);
    // 9.3e18 is whole but above 2^63, about 9.22e18, so there is no integer to return. 2.5 fails
    // because of its fraction.
    EXPECT_EQ(JsonValue(9.3e18).toInt(), std::nullopt);
    EXPECT_EQ(JsonValue(qint64(5)).toInt(), 5);
    EXPECT_EQ(JsonValue(uint64_t(1) << 63).type(), JsonValue::Type::Double);
    // Strings and numbers are not converted into each other.
    EXPECT_EQ(JsonValue("x").toInt(), std::nullopt);
    EXPECT_EQ(JsonValue(1).toString(), std::nullopt);
}

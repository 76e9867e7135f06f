/*
 * Tests the small value types that hold recognition results and device details: their JSON form,
 * equality and hashing, plus table text and the source inferred from a device model. Two helpers
 * carry most of the JSON checks, one parsing literals and one listing an object's keys so that
 * order and omitted keys show. Where a type has both equality and a hash, the tests look for pairs
 * that are equal despite different stored values, because equal values with different hashes would
 * break sets and hash maps.
 */
#include "ScreenshotFixtures.h"

#include "Core/Json.h"
#include "VisionTypes/DeviceMetadata.h"
#include "VisionTypes/DocumentTable.h"
#include "VisionTypes/ImageTag.h"
#include "VisionTypes/OCRLine.h"
#include "VisionTypes/OCRResult.h"

#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace tessaly;

namespace {

// The value must be a JSON object, since the result of toObject is dereferenced. Keys come out in
// the object's own iteration order, which the callers compare as a list.
QStringList keysOf(const JsonValue &json)
{
    QStringList keys;
    for (const auto &member : *json.toObject())
        keys.append(member.first);
    return keys;
}

JsonValue parsed(const char *text)
{
    Result<JsonValue> json = parseJson(QByteArray(text));
    // EXPECT is needed here because the ASSERT macros return without a value and cannot be used in
    // a function that returns one. A bad literal therefore records a failure and yields a default
    // value, which keeps a mistyped literal from passing unnoticed in a test that expects refusal.
    EXPECT_TRUE(json.ok()) << text;
    return json.ok() ? *json : JsonValue();
}

} // namespace

TEST(DocumentTable, TabSeparatedText)
{
    struct Case {
        std::vector<std::vector<QString>> rows;
        QString expected;
    };
    // Tabs and newlines go between cells and rows, not after the last one. An empty row still
    // takes part in the joining, hence the leading or trailing newline. Tabs and line breaks
    // inside a cell are kept unchanged, so the text cannot be split back into the same cells
    // reliably.
    const std::vector<Case> cases {
        { { { "a", "b" }, { "c" } }, QStringLiteral("a\tb\nc") },
        { {}, QString() },
        { { {}, { "x" } }, QStringLiteral("\nx") },
        { { { "x" }, {} }, QStringLiteral("x\n") },
        { { { "tab\there", "line\nbreak" } }, QStringLiteral("tab\there\tline\nbreak") },
    };
    for (const Case &c : cases)
        EXPECT_EQ(DocumentTable(c.rows).tabSeparatedText(), c.expected);
}

TEST(DocumentTable, CodingAndHashing)
{
    const DocumentTable table({ { "a", "b" }, { "c" } });
    const JsonValue json = table.toJson();
    EXPECT_EQ(json, parsed(R"({"rows":[["a","b"],["c"]]})"));
    EXPECT_EQ(DocumentTable::fromJson(json).value(), table);
    // One cell that is not a string refuses the whole table.
    EXPECT_FALSE(DocumentTable::fromJson(parsed(R"({"rows":[["a", 1]]})")).ok());
    EXPECT_FALSE(DocumentTable::fromJson(parsed(R"({})")).ok());
    // Same cells, different row split: unequal.
    EXPECT_NE(DocumentTable({ { "a" }, { "b", "c" } }), table);
    EXPECT_EQ(qHash(DocumentTable({ { "a", "b" }, { "c" } })), qHash(table));
}

TEST(DeviceMetadata, InferredSource)
{
    struct Case {
        const char *model;
        ScreenshotSource expected;
    };
    // Matching ignores case and looks for "apple watch" before "ipad", which is why a model naming
    // both becomes watch. The space matters: "AppleWatch" matches neither and falls back to
    // iphone, as do the empty string and a Mac model.
    const std::vector<Case> cases {
        { "Apple Watch Series 9", ScreenshotSource::watch },
        { "APPLE WATCH Ultra", ScreenshotSource::watch },
        { "iPad Pro (12.9-inch)", ScreenshotSource::ipad },
        { "IPAD mini", ScreenshotSource::ipad },
        { "iPhone 15 Pro", ScreenshotSource::iphone },
        { "", ScreenshotSource::iphone },
        { "MacBookPro18,3", ScreenshotSource::iphone },
        { "iPad companion for Apple Watch", ScreenshotSource::watch },
        { "AppleWatch", ScreenshotSource::iphone },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(
            DeviceMetadata(QStringLiteral("Apple"), QString::fromUtf8(c.model)).inferredSource(), c.expected);
    }
    // The maker plays no part.
    EXPECT_EQ(DeviceMetadata(QStringLiteral("Apple Watch"), QStringLiteral("x")).inferredSource(),
        ScreenshotSource::iphone);
}

TEST(DeviceMetadata, Coding)
{
    const DeviceMetadata bare(QStringLiteral("Apple"), QStringLiteral("iPhone 15"));
    // Unset optional fields are left out instead of being written as null.
    EXPECT_EQ(keysOf(bare.toJson()), (QStringList { "make", "model" }));

    const DeviceMetadata full(QStringLiteral("Apple"), QStringLiteral("iPhone 15"), QStringLiteral("17.4"),
        QStringLiteral("Notes"), QStringLiteral("com.apple.mobilenotes"));
    EXPECT_EQ(keysOf(full.toJson()),
        (QStringList { "make", "model", "software", "capturedAppName", "capturedAppBundleId" }));
    EXPECT_EQ(DeviceMetadata::fromJson(full.toJson()).value(), full);

    struct Case {
        const char *json;
        bool ok;
    };
    // On reading, null for an optional field counts as absent, but a value of the wrong type is an
    // error even there.
    const std::vector<Case> cases {
        { R"({"make":"Apple","model":"iPhone"})", true },
        { R"({"make":"Apple","model":"iPhone","software":null,"extra":1})", true },
        { R"({"model":"iPhone"})", false },
        { R"({"make":"Apple"})", false },
        { R"({"make":"Apple","model":7})", false },
        { R"({"make":"Apple","model":"iPhone","software":17})", false },
        { R"(["Apple","iPhone"])", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(DeviceMetadata::fromJson(parsed(c.json)).ok(), c.ok);
    }
    const DeviceMetadata decoded = DeviceMetadata::fromJson(parsed(R"({"make":"A","model":"B"})")).value();
    EXPECT_FALSE(decoded.software || decoded.capturedAppName || decoded.capturedAppBundleId);
}

TEST(OCRLine, CodingEqualityAndHashing)
{
    const OCRLine line(QStringLiteral("Total"), Rect { 0.1, 0.2, 0.3, 0.05 }, 0.5f);
    const JsonValue json = line.toJson();
    EXPECT_EQ(json, parsed(R"({"text":"Total","boundingBox":[[0.1,0.2],[0.3,0.05]],"confidence":0.5})"));
    EXPECT_EQ(keysOf(json), (QStringList { "text", "boundingBox", "confidence" }));
    EXPECT_EQ(OCRLine::fromJson(json).value(), line);

    EXPECT_FALSE(OCRLine::fromJson(parsed(R"({"text":"T","confidence":1})")).ok());
    EXPECT_FALSE(OCRLine::fromJson(parsed(R"({"text":"T","boundingBox":[[0,0]],"confidence":1})")).ok());
    // 1e300 is a valid JSON number but exceeds the float range of about 3.4e38, so it is refused
    // instead of becoming infinity.
    EXPECT_FALSE(
        OCRLine::fromJson(parsed(R"({"text":"T","boundingBox":[[0,0],[1,1]],"confidence":1e300})")).ok());

    // A negative width is the same line with its origin on the other edge.
    // (Binary fractions, so that moving the origin is exact.)
    const OCRLine boxed(QStringLiteral("Total"), Rect { 0.125, 0.25, 0.5, 0.0625 }, 0.5f);
    // Starting at 0.625 with width -0.5, the rectangle spans 0.125 to 0.625, the same as boxed.
    // The hash has to be taken from the normalised rectangle too, or the two equal lines would
    // hash differently.
    const OCRLine flipped(QStringLiteral("Total"), Rect { 0.625, 0.25, -0.5, 0.0625 }, 0.5f);
    EXPECT_EQ(flipped, boxed);
    EXPECT_EQ(qHash(flipped), qHash(boxed));
    EXPECT_NE(flipped, line);

    const OCRLine nan(
        QStringLiteral("Total"), Rect { 0.1, 0.2, 0.3, 0.05 }, std::numeric_limits<float>::quiet_NaN());
    // NaN is unequal to itself, so a shortcut that treats the same object as equal would break
    // this.
    EXPECT_NE(nan, nan);

    const OCRLine zero(QStringLiteral("a"), Rect { 0.0, 0.0, 1, 1 }, 0.0f);
    // Zero and negative zero compare equal but differ in their sign bit, so hashing the raw bits
    // would separate equal lines.
    const OCRLine negativeZero(QStringLiteral("a"), Rect { -0.0, -0.0, 1, 1 }, -0.0f);
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(qHash(zero), qHash(negativeZero));
}

TEST(OCRLine, ConfidenceIsWrittenAsTheFloatsShortestText)
{
    // Widened to double, 0.9f is about 0.8999999761581421, and that is what would appear if the
    // confidence were written as an ordinary double.
    const OCRLine line(QStringLiteral("x"), Rect {}, 0.9f);
    EXPECT_EQ(writeJson(line.toJson()).value(),
        QByteArray(R"({"text":"x","boundingBox":[[0,0],[0,0]],"confidence":0.9})"));
    EXPECT_EQ(OCRLine::fromJson(line.toJson())->confidence, 0.9f);
}

TEST(OCRResult, EmptyAndCoding)
{
    EXPECT_EQ(OCRResult::empty(), OCRResult(QString(), {}));
    // Comparing addresses shows that empty() returns a reference to one shared object, not a fresh
    // value.
    EXPECT_EQ(&OCRResult::empty(), &OCRResult::empty());

    // One-time creation from several threads gives one instance.
    const OCRResult *seen[4] = {};
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it. Each thread writes its
    // own slot of seen, so no lock is needed.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&seen, i] { seen[i] = &OCRResult::empty(); });
    // Joining makes the writes visible to the loop below, and destroying a thread that is still
    // joinable would terminate the program.
    for (std::thread &t : threads)
        t.join();
    for (const OCRResult *p : seen)
        EXPECT_EQ(p, &OCRResult::empty());

    const OCRResult result(QStringLiteral("a\nb"),
        { OCRLine(QStringLiteral("a"), Rect { 0, 0.5, 1, 0.5 }, 1.0f),
            OCRLine(QStringLiteral("b"), Rect { 0, 0, 1, 0.5 }, 0.25f) });
    EXPECT_EQ(keysOf(result.toJson()), (QStringList { "fullText", "lines" }));
    EXPECT_EQ(OCRResult::fromJson(result.toJson()).value(), result);
    EXPECT_FALSE(OCRResult::fromJson(parsed(R"({"fullText":""})")).ok());
    // A single incomplete line refuses the whole result.
    EXPECT_FALSE(OCRResult::fromJson(parsed(R"({"fullText":"","lines":[{"text":"x"}]})")).ok());
}

TEST(ImageTag, CodingAndEquality)
{
    const ImageTag tag(QStringLiteral("document"), 0.75f);
    EXPECT_EQ(tag.toJson(), parsed(R"({"identifier":"document","confidence":0.75})"));
    EXPECT_EQ(ImageTag::fromJson(tag.toJson()).value(), tag);
    EXPECT_FALSE(ImageTag::fromJson(parsed(R"({"identifier":"document"})")).ok());
    EXPECT_NE(tag, ImageTag(QStringLiteral("document"), 0.5f));
    // The first string uses a precomposed é, the second an e followed by a combining accent. They
    // are canonically equivalent in Unicode but differ in code units, so both equality and the
    // hash must allow for that.
    EXPECT_EQ(ImageTag(QString::fromUtf8("caf\u00e9"), 1), ImageTag(QString::fromUtf8("cafe\u0301"), 1));
    EXPECT_EQ(qHash(ImageTag(QString::fromUtf8("caf\u00e9"), 1)),
        qHash(ImageTag(QString::fromUtf8("cafe\u0301"), 1)));
    QSet<ImageTag> tags { tag, ImageTag(QStringLiteral("document"), 0.75f) };
    EXPECT_EQ(tags.size(), 1);
}

TEST(Rect, StandardizedEqualityAndCoding)
{
    // An origin of (1, 1) with size (-1, -1) covers the square from (0, 0) to (1, 1).
    EXPECT_EQ((Rect { 1, 1, -1, -1 }), (Rect { 0, 0, 1, 1 }));
    EXPECT_NE((Rect { 0, 0, 1, 1 }), (Rect { 0, 0, 1, 2 }));
    EXPECT_EQ(Rect::fromJson(parsed("[[1,2],[3,4]]")).value(), (Rect { 1, 2, 3, 4 }));
    // The nested pairs are required; the same four numbers in a flat array are refused.
    EXPECT_FALSE(Rect::fromJson(parsed("[1,2,3,4]")).ok());
    EXPECT_FALSE(Rect::fromJson(parsed("[[1,2],[3,\"4\"]]")).ok());
    EXPECT_FALSE(Rect::fromJson(parsed(R"({"x":1})")).ok());
    EXPECT_EQ(std::hash<Rect>()(Rect { 1, 1, -1, -1 }), std::hash<Rect>()(Rect { 0, 0, 1, 1 }));
}

/*
 * Fixes the stored JSON form of a screenshot record: which keys are written, in what order, in
 * what value form, and which inputs the decoder refuses. Two key lists hold the expected layout,
 * and fixture records are encoded, sometimes passed through text, and decoded again. The failure
 * tests mostly change one key of a valid record through decodeWith, so the outcome can be traced
 * to that key. Round trips need a field by field comparison, since the equality operator of the
 * record ignores part of its data.
 */
#include "ScreenshotFixtures.h"

#include "Core/DateText.h"
#include "Core/Json.h"
#include "VisionTypes/Screenshot.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// Serves two tests: the minimal record must write exactly these 23 keys in this order, and
// removing one of them must fail decoding. A new field that is not optional belongs here and in
// the full list, at the same relative position.
const QStringList requiredKeys {
    "id",
    "source",
    "sourceLocalId",
    "sha256",
    "createdAt",
    "width",
    "height",
    "syncState",
    "syncAttempts",
    "syncPermanentlyFailed",
    "thumbnailSynced",
    "originalConfirmedOnServer",
    "annotationsUnreadable",
    "ocrIndexed",
    "generatedNameRevision",
    "isPrivate",
    "isShared",
    "sharedCanEdit",
    "sharedOut",
    "contentRevision",
    "originalIsPlaceholder",
    "originalUpgradeAttempts",
    "aiSummaryRevision",
};

// Compared as a list, so moving a key breaks the test just as adding or dropping one does. The 21
// keys missing from requiredKeys are the optional ones, which are left out of the JSON when they
// have no value.
const QStringList allKeysInOrder {
    "id",
    "source",
    "sourceLocalId",
    "sha256",
    "createdAt",
    "width",
    "height",
    "thumbnailPath",
    "originalPath",
    "hiThumbPath",
    "lastAccessedAt",
    "deviceMetadata",
    "cloudRecordId",
    "syncState",
    "trashedAt",
    "syncAttempts",
    "syncPermanentlyFailed",
    "thumbnailSynced",
    "originalConfirmedOnServer",
    "annotations",
    "annotationsUnreadable",
    "editedAt",
    "ocrText",
    "ocrIndexed",
    "tags",
    "ocrLines",
    "generatedName",
    "generatedNameRevision",
    "isPrivate",
    "featurePrint",
    "salientRect",
    "sentenceEmbedding",
    "aestheticsScore",
    "isShared",
    "sharedCanEdit",
    "shareRecordName",
    "sharedOut",
    "ckSystemFields",
    "contentRevision",
    "originalIsPlaceholder",
    "originalUpgradeAttempts",
    "aiSummary",
    "aiSummaryRevision",
    "photosEditAppliedAt",
};

// Equality covers 26 fields; this compares the other 18 too.
void expectAllFieldsEqual(const Screenshot &a, const Screenshot &b)
{
    // Equality alone would pass a decoder that lost ocrText or annotations, hence the separate
    // checks below. A new field that equality ignores needs its own line here, or its loss in a
    // round trip goes unseen.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.sha256, b.sha256);
    EXPECT_EQ(a.lastAccessedAt, b.lastAccessedAt);
    EXPECT_EQ(a.deviceMetadata, b.deviceMetadata);
    EXPECT_EQ(a.syncAttempts, b.syncAttempts);
    EXPECT_EQ(a.syncPermanentlyFailed, b.syncPermanentlyFailed);
    EXPECT_EQ(a.annotations, b.annotations);
    EXPECT_EQ(a.annotationsUnreadable, b.annotationsUnreadable);
    EXPECT_EQ(a.ocrText, b.ocrText);
    EXPECT_EQ(a.tags, b.tags);
    EXPECT_EQ(a.ocrLines, b.ocrLines);
    EXPECT_EQ(a.featurePrint, b.featurePrint);
    EXPECT_EQ(a.sentenceEmbedding, b.sentenceEmbedding);
    EXPECT_EQ(a.aestheticsScore, b.aestheticsScore);
    EXPECT_EQ(a.shareRecordName, b.shareRecordName);
    EXPECT_EQ(a.ckSystemFields, b.ckSystemFields);
    EXPECT_EQ(a.contentRevision, b.contentRevision);
    EXPECT_EQ(a.originalIsPlaceholder, b.originalIsPlaceholder);
    EXPECT_EQ(a.originalUpgradeAttempts, b.originalUpgradeAttempts);
}

// Starts from a valid minimal record and sets one key, replacing the old value if there is one, so
// success or failure depends on the given value.
Result<Screenshot> decodeWith(const QString &key, JsonValue value)
{
    JsonValue json = minimalScreenshot().toJson();
    json.insert(key, std::move(value));
    return Screenshot::fromJson(json);
}

} // namespace

TEST(ScreenshotCoding, MinimalRecordWritesExactlyTheRequiredKeysAndRoundTrips)
{
    const Screenshot original = minimalScreenshot();
    const JsonValue json = original.toJson();
    // Absent optional fields must leave no key behind, not even one with a null value.
    EXPECT_EQ(objectKeys(json), requiredKeys);

    const Result<Screenshot> decoded = Screenshot::fromJson(json);
    // Stops the test here on failure, because the lines below dereference the result.
    ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
    expectAllFieldsEqual(*decoded, original);
    // Absent lists must not come back as empty ones: absent and empty are distinct states of the
    // record.
    EXPECT_FALSE(decoded->annotations.has_value());
    EXPECT_FALSE(decoded->ocrLines.has_value());
}

TEST(ScreenshotCoding, FullRecordWritesAll44KeysInDeclarationOrderAndRoundTripsThroughText)
{
    const Screenshot original = fullScreenshot();
    const JsonValue json = original.toJson();
    EXPECT_EQ(objectKeys(json), allKeysInOrder);

    // Going through bytes also covers number formatting, string escaping and key order in the
    // writer and parser, which a decode straight from the value tree would skip.
    const Result<QByteArray> text = writeJson(json);
    ASSERT_TRUE(text.ok());
    const Result<JsonValue> reparsed = parseJson(*text);
    ASSERT_TRUE(reparsed.ok());
    const Result<Screenshot> decoded = Screenshot::fromJson(*reparsed);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
    expectAllFieldsEqual(*decoded, original);
    EXPECT_EQ(decoded->hiThumbPath, original.hiThumbPath);
    EXPECT_EQ(decoded->salientRect, original.salientRect);
}

TEST(ScreenshotCoding, ValuesUseTheKeyedFormsOfTheStoredFormat)
{
    const JsonValue json = fullScreenshot().toJson();
    // Ids are written in upper case without braces, while QUuid::toString() by default gives lower
    // case with braces.
    EXPECT_EQ(json.find(u"id")->toString(), QStringLiteral("6F1C2A3B-4D5E-4F60-8A1B-2C3D4E5F6001"));
    EXPECT_EQ(json.find(u"source")->toString(), QStringLiteral("macos"));
    EXPECT_EQ(json.find(u"syncState")->toString(), QStringLiteral("uploaded"));
    // Binary data is stored as base64 text; here it is 32 bytes of 0x5a.
    EXPECT_EQ(json.find(u"sha256")->toString(), QString::fromLatin1(QByteArray(32, '\x5a').toBase64()));
    EXPECT_EQ(json.find(u"createdAt")->toDouble(), referenceDateSeconds(utc(2025, 3, 7, 8, 5, 59, 250)));
    // Dates are plain numbers, in seconds since 2001-01-01 00:00 UTC. That day lies 8834 days
    // before the one noted here, and 8834 * 86400 = 763257600.
    EXPECT_EQ(json.find(u"photosEditAppliedAt")->toDouble(), 763257600.0); // 2025-03-10 00:00 UTC
    EXPECT_TRUE(json.find(u"width")->isInt());
    // A rectangle is a pair of number pairs, not an object with named sides. This is why a flat
    // list of two numbers is refused in WrongTypesFail.
    EXPECT_EQ(*json.find(u"salientRect"),
        JsonValue(JsonValue::Array {
            JsonValue(JsonValue::Array { 0.25, 0.5 }), JsonValue(JsonValue::Array { 0.5, 0.25 }) }));
    EXPECT_EQ(json.find(u"tags")->size(), 2u);
    EXPECT_EQ(json.find(u"annotations")->size(), 2u);
}

TEST(ScreenshotCoding, EachMissingRequiredKeyFailsTheRecordNamingTheKey)
{
    for (const QString &key : requiredKeys) {
        JsonValue json = minimalScreenshot().toJson();
        // Makes sure the key was really there; otherwise the decode below would be testing an
        // untouched record.
        ASSERT_TRUE(json.remove(key));
        const Result<Screenshot> decoded = Screenshot::fromJson(json);
        ASSERT_FALSE(decoded.ok()) << key.toStdString();
        // The message has to name the key, since that is what tells a reader of the error which
        // part of the record is broken.
        EXPECT_TRUE(decoded.error().message.contains(key)) << decoded.error().message.toStdString();
    }
}

TEST(ScreenshotCoding, NullRequiredKeyFails)
{
    // For a required key null is as bad as missing; it does not turn into zero or another default.
    EXPECT_FALSE(decodeWith(QStringLiteral("syncAttempts"), JsonValue(nullptr)).ok());
}

TEST(ScreenshotCoding, OptionalKeysMayBeMissingOrNullAndUnknownKeysAreIgnored)
{
    // The full record is used so that the keys removed or set to null below had values before,
    // which makes their absence afterwards meaningful.
    JsonValue json = fullScreenshot().toJson();
    json.remove(u"annotations");
    json.remove(u"ocrLines");
    json.remove(u"ckSystemFields");
    json.insert(QStringLiteral("ocrText"), JsonValue(nullptr));
    json.insert(QStringLiteral("salientRect"), JsonValue(nullptr));
    // An unfamiliar key is skipped, so a record carrying additional fields can still be read.
    json.insert(QStringLiteral("someFutureField"), JsonValue("whatever"));
    const Result<Screenshot> decoded = Screenshot::fromJson(json);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
    EXPECT_FALSE(decoded->annotations.has_value());
    EXPECT_FALSE(decoded->ocrLines.has_value());
    EXPECT_FALSE(decoded->ckSystemFields.has_value());
    EXPECT_FALSE(decoded->ocrText.has_value());
    EXPECT_FALSE(decoded->salientRect.has_value());
    // Shows that the losses above leave the other optional fields intact.
    EXPECT_EQ(decoded->generatedName, QStringLiteral("coffee_receipt.png"));
}

TEST(ScreenshotCoding, SourceAndSyncStateStrings)
{
    struct Case {
        const char *key;
        JsonValue value;
        bool ok;
        std::optional<Screenshot::Source> source;
        std::optional<Screenshot::SyncState> state;
    };
    // The two enums treat unfamiliar text differently: a source falls back to unknown, but a
    // syncState fails the record. Matching is case sensitive, so "IPHONE" is an unknown source.
    // Values that are not strings fail for both.
    const std::vector<Case> cases {
        { "source", JsonValue("iphone"), true, Screenshot::Source::iphone, {} },
        { "source", JsonValue("carplay"), true, Screenshot::Source::carplay, {} },
        { "source", JsonValue("vision"), true, Screenshot::Source::unknown, {} },
        { "source", JsonValue("IPHONE"), true, Screenshot::Source::unknown, {} },
        { "source", JsonValue(3), false, {}, {} },
        { "syncState", JsonValue("uploaded"), true, {}, Screenshot::SyncState::uploaded },
        { "syncState", JsonValue("failed"), true, {}, Screenshot::SyncState::failed },
        { "syncState", JsonValue("pending"), true, {}, Screenshot::SyncState::pending },
        { "syncState", JsonValue("queued"), false, {}, {} },
        { "syncState", JsonValue(true), false, {}, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + writeJson(c.value)->toStdString());
        const Result<Screenshot> decoded = decodeWith(QString::fromLatin1(c.key), c.value);
        // Ends the test on a mismatch. Rows that must fail carry no expected enum, so the checks
        // below never dereference a failed result.
        ASSERT_EQ(decoded.ok(), c.ok);
        if (c.source) {
            EXPECT_EQ(decoded->source, *c.source);
        }
        if (c.state) {
            EXPECT_EQ(decoded->syncState, *c.state);
        }
    }
}

TEST(ScreenshotCoding, UnknownSyncStateErrorNamesTheValue)
{
    const Result<Screenshot> decoded = decodeWith(QStringLiteral("syncState"), JsonValue("queued"));
    ASSERT_FALSE(decoded.ok());
    // The offending text has to appear in the message, not merely the name of the key.
    EXPECT_TRUE(decoded.error().message.contains(QStringLiteral("queued")));
}

TEST(ScreenshotCoding, OneMalformedStrokeFailsTheWholeRecord)
{
    JsonValue bad = makeStroke(Stroke::Tool::pen).toJson();
    bad.remove(u"points");
    // The broken stroke sits between two good ones. The decoder must neither skip it nor keep the
    // strokes around it, because a list that lost a stroke in silence could have lost a redaction.
    const JsonValue annotations(JsonValue::Array {
        makeStroke(Stroke::Tool::pen).toJson(), bad, makeStroke(Stroke::Tool::arrow).toJson() });
    const Result<Screenshot> decoded = decodeWith(QStringLiteral("annotations"), annotations);
    ASSERT_FALSE(decoded.ok());
    EXPECT_TRUE(decoded.error().message.contains(QStringLiteral("annotations")));
}

TEST(ScreenshotCoding, StrokeOfAnUnknownToolDecodesAndCountsAsRedaction)
{
    JsonValue stroke = makeStroke(Stroke::Tool::pen).toJson();
    // Everything but the tool name stays valid, which separates this case from a malformed stroke:
    // the record decodes and the stroke is kept.
    stroke.insert(QStringLiteral("tool"), JsonValue("hologram"));
    const Result<Screenshot> decoded
        = decodeWith(QStringLiteral("annotations"), JsonValue(JsonValue::Array { stroke }));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
    ASSERT_EQ(decoded->annotations->size(), 1u);
    // The stroke remembers that its tool was not recognised, and hasRedactions treats it as hiding
    // something. The unreadable flag stays false because the list itself was read.
    EXPECT_TRUE(decoded->annotations->front().decodedUnknownTool());
    EXPECT_TRUE(decoded->hasRedactions());
    EXPECT_FALSE(decoded->annotationsUnreadable);
}

TEST(ScreenshotCoding, WrongTypesFail)
{
    struct Case {
        const char *key;
        JsonValue value;
        bool ok;
    };
    // Types are strict, with a few allowances: 2880.0 is accepted as an integer but 2880.5 is not,
    // a date may be a whole number, and an id may be in lower case but not in braces. An empty
    // string is valid base64 for zero bytes. One number among the tags fails the entire list, and
    // an object holding nothing but "make" is not enough for deviceMetadata.
    const std::vector<Case> cases {
        { "width", JsonValue("2880"), false },
        { "width", JsonValue(2880.5), false },
        { "width", JsonValue(2880.0), true },
        { "isPrivate", JsonValue(1), false },
        { "sha256", JsonValue("not base64!"), false },
        { "sha256", JsonValue(""), true },
        { "createdAt", JsonValue("2025-03-07"), false },
        { "createdAt", JsonValue(int64_t(763257600)), true },
        { "id", JsonValue("6f1c2a3b-4d5e-4f60-8a1b-2c3d4e5f6001"), true },
        { "id", JsonValue("{6F1C2A3B-4D5E-4F60-8A1B-2C3D4E5F6001}"), false },
        { "ocrText", JsonValue(12), false },
        { "tags", JsonValue(JsonValue::Array { JsonValue("a"), JsonValue(2) }), false },
        { "salientRect", JsonValue(JsonValue::Array { JsonValue(0.1), JsonValue(0.2) }), false },
        { "deviceMetadata", JsonValue(JsonValue::Object { { QStringLiteral("make"), JsonValue("Apple") } }),
            false },
        { "aestheticsScore", JsonValue("high"), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + writeJson(c.value)->toStdString());
        EXPECT_EQ(decodeWith(QString::fromLatin1(c.key), c.value).ok(), c.ok);
    }
}

TEST(ScreenshotCoding, NonObjectFails)
{
    // Anything other than an object gives an error, not a record filled with defaults.
    EXPECT_FALSE(Screenshot::fromJson(JsonValue(JsonValue::Array {})).ok());
    EXPECT_FALSE(Screenshot::fromJson(JsonValue("x")).ok());
}

TEST(ScreenshotCoding, AnnotationsUnreadableIsTakenFromItsKeyOnly)
{
    // The flag is true here although no annotations are stored, so the decoder copies it and does
    // not work it out from the list.
    const Result<Screenshot> decoded = decodeWith(QStringLiteral("annotationsUnreadable"), JsonValue(true));
    ASSERT_TRUE(decoded.ok());
    EXPECT_TRUE(decoded->annotationsUnreadable);
    EXPECT_FALSE(decoded->annotations.has_value());
}

/*
 * Checks how a fetched cloud record turns into a Screenshot row, in two stages.
 * RecordScalars::make first reads the five required fields and gives nothing if one is absent or
 * has the wrong type; screenshotFromRecord then combines these scalars with the optional fields,
 * the file paths and the system fields passed by the caller. Optional fields never reject a record
 * in these tests: they fall back to empty, to zero or to a flag. The tables start from one
 * complete record and change it per case, so a differing result comes from that single change.
 */
#include "Sync/SyncEngine.h"

#include "CloudConfig/CloudConfig.h"
#include "Drawing/Stroke.h"

#include <gtest/gtest.h>

#include <functional>

namespace tessaly {
namespace {

// A well-formed UUID, so the row can take its id from the record name. The last test covers a name
// that is not one.
const QString kName = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
// The 250 ms are there on purpose: a conversion that cut the time to whole seconds would fail the
// comparison.
const QDateTime kCreated = QDateTime(QDate(2024, 3, 1), QTime(9, 30, 15, 250), Qt::UTC);
const QDateTime kEdited = QDateTime(QDate(2024, 3, 2), QTime(10, 0), Qt::UTC);

CloudDate cloudDate(const QDateTime &when)
{
    return CloudDate { when.toMSecsSinceEpoch() };
}

// A record as another machine's record builder writes it, with the five scalars.
CloudRecord screenshotRecord(const QString &name = kName)
{
    CloudRecord record(CloudConfig::recordType(), CloudRecordID { name, CloudConfig::screenshotsZoneID() });
    record.setValue(QStringLiteral("source"), QStringLiteral("ipad"));
    // A SHA-256 digest has 32 bytes, and the field holds them raw, not as hex text.
    record.setValue(QStringLiteral("sha256"), QByteArray(32, '\x5a'));
    record.setValue(QStringLiteral("createdAt"), cloudDate(kCreated));
    // The explicit int64_t stores an integer value. The type matters, since a height stored as a
    // real is refused even when it is a whole number.
    record.setValue(QStringLiteral("width"), int64_t(1170));
    record.setValue(QStringLiteral("height"), int64_t(2532));
    return record;
}

// Uses the real encoder, so the text follows the stroke format as the code writes it. The result
// is a JSON array with one stroke, and a later case relies on its last character being the closing
// bracket. Each call makes a new stroke id.
QString penStrokesJSON()
{
    const Stroke pen(QUuid::createUuid(), { StrokePoint { 1, 2, 1 }, StrokePoint { 3, 4, 1 } },
        CodableColor {}, 4, Stroke::Tool::pen);
    return QString::fromUtf8(encodeStrokesJSON({ pen }).value());
}

// Nothing is converted between types: the number 5 is no date, the text "1170" is no width and
// 2532.0 is no height. One bad field makes the whole result empty, so a caller never gets a partly
// filled set of scalars.
TEST(RecordScalars, ReadsTheFiveScalarsOrNothing)
{
    struct Case {
        const char *name;
        std::function<void(CloudRecord &)> change;
        bool readable;
    };
    const Case cases[] = {
        { "complete", [](CloudRecord &) {}, true },
        { "no source", [](CloudRecord &r) { r.setNil(QStringLiteral("source")); }, false },
        { "sha256 as text",
            [](CloudRecord &r) { r.setValue(QStringLiteral("sha256"), QStringLiteral("ab")); }, false },
        { "no createdAt", [](CloudRecord &r) { r.setNil(QStringLiteral("createdAt")); }, false },
        { "createdAt as a number",
            [](CloudRecord &r) { r.setValue(QStringLiteral("createdAt"), int64_t(5)); }, false },
        { "width as text",
            [](CloudRecord &r) { r.setValue(QStringLiteral("width"), QStringLiteral("1170")); }, false },
        { "height as a real", [](CloudRecord &r) { r.setValue(QStringLiteral("height"), 2532.0); }, false },
        { "no height", [](CloudRecord &r) { r.setNil(QStringLiteral("height")); }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CloudRecord record = screenshotRecord();
        c.change(record);
        const auto scalars = SyncEngine::RecordScalars::make(record);
        ASSERT_EQ(scalars.has_value(), c.readable);
        // The unreadable cases end here, as there is nothing to dereference. The readable one goes
        // on to compare the values.
        if (!scalars)
            continue;
        EXPECT_EQ(scalars->source, Screenshot::Source::ipad);
        EXPECT_EQ(scalars->sha256, QByteArray(32, '\x5a'));
        EXPECT_EQ(scalars->createdAt, kCreated);
        EXPECT_EQ(scalars->width, 1170);
        EXPECT_EQ(scalars->height, 2532);
    }
}

// The match is exact and minds the case, so "Watch" is not watch. A text that matches no name
// still leaves the record readable with source unknown, whereas a source that is absent makes it
// unreadable, as the table above shows. Records from a newer kind of device therefore still get a
// row.
TEST(RecordScalars, SourceTextsMapToTheirCaseAndAnythingElseToUnknown)
{
    const std::pair<const char *, Screenshot::Source> cases[] = {
        { "iphone", Screenshot::Source::iphone },
        { "ipad", Screenshot::Source::ipad },
        { "macos", Screenshot::Source::macos },
        { "watch", Screenshot::Source::watch },
        { "carplay", Screenshot::Source::carplay },
        { "unknown", Screenshot::Source::unknown },
        { "Watch", Screenshot::Source::unknown },
        { "linux", Screenshot::Source::unknown },
        { "", Screenshot::Source::unknown },
    };
    for (const auto &[text, source] : cases) {
        SCOPED_TRACE(text);
        CloudRecord record = screenshotRecord();
        record.setValue(QStringLiteral("source"), QString::fromLatin1(text));
        const auto scalars = SyncEngine::RecordScalars::make(record);
        ASSERT_TRUE(scalars);
        EXPECT_EQ(scalars->source, source);
    }
}

// The row a fetched record becomes, field by field.
TEST(ScreenshotFromRecord, MapsEveryField)
{
    CloudRecord record = screenshotRecord();
    record.setValue(QStringLiteral("sourceLocalId"), QStringLiteral("local-7"));
    record.setValue(QStringLiteral("deviceMetadataJSON"),
        QStringLiteral(R"({"make":"Apple","model":"iPad13,4","software":"17.2"})"));
    record.setValue(QStringLiteral("annotationsJSON"), penStrokesJSON());
    record.setValue(QStringLiteral("editedAt"), cloudDate(kEdited));
    record.setValue(QStringLiteral("generatedName"), QStringLiteral("Boarding pass"));
    record.setValue(QStringLiteral("generatedNameRevision"), int64_t(3));
    record.setValue(QStringLiteral("aiSummary"), QStringLiteral("A boarding pass."));
    record.setValue(QStringLiteral("aiSummaryRevision"), int64_t(2));
    // This path differs from the original path passed to the conversion below. The row must take
    // its path from the argument; the asset in the record just settles whether the original counts
    // as confirmed on the server.
    record.setValue(QStringLiteral("original"), CloudAsset { QStringLiteral("/nowhere/original"), {}, 10 });
    const auto scalars = SyncEngine::RecordScalars::make(record);
    ASSERT_TRUE(scalars);

    // The three paths have the same type and sit side by side, so swapping two of them would still
    // compile. The three different values make such a swap fail. The last argument asks for the
    // record to be searched for the original asset.
    const Screenshot shot = SyncEngine::screenshotFromRecord(record, *scalars, QStringLiteral("/t/thumb.jpg"),
        QStringLiteral("/o/original.png"), QStringLiteral("/t/hi.jpg"), QByteArray("system-fields"), true);

    EXPECT_EQ(shot.id(), QUuid::fromString(kName));
    EXPECT_EQ(shot.source, Screenshot::Source::ipad);
    EXPECT_EQ(shot.sourceLocalId, QStringLiteral("local-7"));
    EXPECT_EQ(shot.sha256, QByteArray(32, '\x5a'));
    EXPECT_EQ(shot.createdAt, kCreated);
    EXPECT_EQ(shot.width, 1170);
    EXPECT_EQ(shot.height, 2532);
    EXPECT_EQ(shot.thumbnailPath, QStringLiteral("/t/thumb.jpg"));
    EXPECT_EQ(shot.originalPath, QStringLiteral("/o/original.png"));
    EXPECT_EQ(shot.hiThumbPath, QStringLiteral("/t/hi.jpg"));
    // No access time comes with the record, so the row starts without one.
    EXPECT_FALSE(shot.lastAccessedAt);
    ASSERT_TRUE(shot.deviceMetadata);
    EXPECT_EQ(shot.deviceMetadata->make, QStringLiteral("Apple"));
    EXPECT_EQ(shot.deviceMetadata->model, QStringLiteral("iPad13,4"));
    EXPECT_EQ(shot.deviceMetadata->software, QStringLiteral("17.2"));
    EXPECT_EQ(shot.cloudRecordId, kName);
    // The row comes from the server, so it starts as uploaded with no attempts counted. As
    // pending, it would be sent straight back by the next requeue pass.
    EXPECT_EQ(shot.syncState, Screenshot::SyncState::uploaded);
    EXPECT_FALSE(shot.trashedAt);
    EXPECT_EQ(shot.syncAttempts, 0);
    EXPECT_FALSE(shot.syncPermanentlyFailed);
    EXPECT_TRUE(shot.thumbnailSynced);
    EXPECT_TRUE(shot.originalConfirmedOnServer);
    ASSERT_TRUE(shot.annotations);
    ASSERT_EQ(shot.annotations->size(), 1u);
    EXPECT_EQ(shot.annotations->front().tool, Stroke::Tool::pen);
    EXPECT_FALSE(shot.annotationsUnreadable);
    EXPECT_EQ(shot.editedAt, kEdited);
    // None of the values checked as empty from here on were set in the record. The checks make
    // sure that the conversion invents nothing for them, and that a new field is not filled by
    // accident.
    EXPECT_FALSE(shot.ocrText);
    EXPECT_FALSE(shot.ocrIndexed);
    EXPECT_FALSE(shot.tags);
    EXPECT_FALSE(shot.ocrLines);
    EXPECT_EQ(shot.generatedName, QStringLiteral("Boarding pass"));
    EXPECT_EQ(shot.generatedNameRevision, 3);
    EXPECT_FALSE(shot.isPrivate);
    EXPECT_FALSE(shot.featurePrint);
    EXPECT_FALSE(shot.salientRect);
    EXPECT_FALSE(shot.sentenceEmbedding);
    EXPECT_FALSE(shot.aestheticsScore);
    EXPECT_FALSE(shot.isShared);
    EXPECT_FALSE(shot.sharedCanEdit);
    EXPECT_FALSE(shot.shareRecordName);
    EXPECT_FALSE(shot.sharedOut);
    // Stored byte for byte as passed in; the conversion does not look inside.
    EXPECT_EQ(shot.ckSystemFields, QByteArray("system-fields"));
    EXPECT_EQ(shot.contentRevision, 0);
    EXPECT_FALSE(shot.originalIsPlaceholder);
    EXPECT_EQ(shot.originalUpgradeAttempts, 0);
    EXPECT_EQ(shot.aiSummary, QStringLiteral("A boarding pass."));
    EXPECT_EQ(shot.aiSummaryRevision, 2);
    EXPECT_FALSE(shot.photosEditAppliedAt);
}

// What the optional fields give when they are absent, mistyped or unreadable.
TEST(ScreenshotFromRecord, OptionalFieldsTable)
{
    struct Case {
        const char *name;
        std::function<void(CloudRecord &)> change;
        // Passed as the last argument of screenshotFromRecord. With false, the original counts as
        // confirmed whatever the record holds; with true, it is confirmed if the field holds an
        // asset, so both an absent field and a text give false.
        bool readsOriginalAsset;
        std::function<void(const Screenshot &)> check;
    };
    const Case cases[] = {
        { "bare record", [](CloudRecord &) {}, false,
            [](const Screenshot &s) {
                // Without a sourceLocalId of its own, the row falls back to the record name, so
                // the field is still filled.
                EXPECT_EQ(s.sourceLocalId, kName);
                EXPECT_FALSE(s.deviceMetadata);
                // No annotations and unreadable annotations are two different results. In both the
                // list is empty, and annotationsUnreadable alone tells that the record does hold
                // something that could not be decoded.
                EXPECT_FALSE(s.annotations);
                EXPECT_FALSE(s.annotationsUnreadable);
                EXPECT_FALSE(s.editedAt);
                EXPECT_FALSE(s.generatedName);
                EXPECT_EQ(s.generatedNameRevision, 0);
                EXPECT_FALSE(s.aiSummary);
                EXPECT_EQ(s.aiSummaryRevision, 0);
                EXPECT_FALSE(s.ckSystemFields);
                // The flag clear: confirmed without looking at the record.
                EXPECT_TRUE(s.originalConfirmedOnServer);
            } },
        { "asked to read the original, none there", [](CloudRecord &) {}, true,
            [](const Screenshot &s) { EXPECT_FALSE(s.originalConfirmedOnServer); } },
        { "original that is no asset",
            [](CloudRecord &r) { r.setValue(QStringLiteral("original"), QStringLiteral("x")); }, true,
            [](const Screenshot &s) { EXPECT_FALSE(s.originalConfirmedOnServer); } },
        { "empty annotations text",
            [](CloudRecord &r) { r.setValue(QStringLiteral("annotationsJSON"), QString()); }, false,
            [](const Screenshot &s) {
                EXPECT_FALSE(s.annotations);
                EXPECT_FALSE(s.annotationsUnreadable);
            } },
        { "annotations that are not JSON",
            [](CloudRecord &r) {
                r.setValue(QStringLiteral("annotationsJSON"), QStringLiteral("{not json"));
            },
            false,
            [](const Screenshot &s) {
                EXPECT_FALSE(s.annotations);
                EXPECT_TRUE(s.annotationsUnreadable);
            } },
        { "annotations with an unreadable stroke",
            [](CloudRecord &r) {
                QString text = penStrokesJSON();
                // Inserts before the closing bracket, so [pen] becomes [pen,{"id":42}]. That is
                // valid JSON with one broken stroke. The good pen stroke is not kept by itself: a
                // partial list would look complete and hide the loss.
                text.insert(text.size() - 1, QStringLiteral(",{\"id\":42}"));
                r.setValue(QStringLiteral("annotationsJSON"), text);
            },
            false,
            [](const Screenshot &s) {
                EXPECT_FALSE(s.annotations);
                EXPECT_TRUE(s.annotationsUnreadable);
            } },
        { "annotations that are bytes",
            [](CloudRecord &r) { r.setValue(QStringLiteral("annotationsJSON"), QByteArray("[]")); }, false,
            [](const Screenshot &s) {
                EXPECT_FALSE(s.annotations);
                // A value of the wrong type is treated like an absent field, not like unreadable
                // text, even though the bytes would spell a valid empty array.
                EXPECT_FALSE(s.annotationsUnreadable);
            } },
        { "device metadata that does not decode",
            [](CloudRecord &r) { r.setValue(QStringLiteral("deviceMetadataJSON"), QStringLiteral("[1,2]")); },
            false, [](const Screenshot &s) { EXPECT_FALSE(s.deviceMetadata); } },
        { "name without revision",
            [](CloudRecord &r) { r.setValue(QStringLiteral("generatedName"), QStringLiteral("Receipt")); },
            false,
            [](const Screenshot &s) {
                EXPECT_EQ(s.generatedName, QStringLiteral("Receipt"));
                // Name and revision are read independently. The name is kept and its revision
                // counts as 0.
                EXPECT_EQ(s.generatedNameRevision, 0);
            } },
        { "editedAt as text",
            [](CloudRecord &r) { r.setValue(QStringLiteral("editedAt"), QStringLiteral("2024-03-02")); },
            false, [](const Screenshot &s) { EXPECT_FALSE(s.editedAt); } },
        { "revisions as text",
            [](CloudRecord &r) {
                // The digits are not parsed: a revision has to be an integer value, and any other
                // type gives 0 as if it were absent.
                r.setValue(QStringLiteral("generatedNameRevision"), QStringLiteral("3"));
                r.setValue(QStringLiteral("aiSummaryRevision"), QStringLiteral("2"));
            },
            false,
            [](const Screenshot &s) {
                EXPECT_EQ(s.generatedNameRevision, 0);
                EXPECT_EQ(s.aiSummaryRevision, 0);
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CloudRecord record = screenshotRecord();
        c.change(record);
        const auto scalars = SyncEngine::RecordScalars::make(record);
        // No case here touches a required field, so the scalars must be readable each time;
        // without them the call below would dereference an empty optional.
        ASSERT_TRUE(scalars);
        c.check(SyncEngine::screenshotFromRecord(
            record, *scalars, std::nullopt, std::nullopt, std::nullopt, std::nullopt, c.readsOriginalAsset));
    }
}

// The id is made anew on each conversion, so converting one record twice gives two different ids.
// Whoever wants to find the existing row of such a record has to go by cloudRecordId, which keeps
// the name unchanged, and not by the id.
TEST(ScreenshotFromRecord, ANameThatIsNoUuidGetsAFreshIdAndKeepsTheName)
{
    const QString name = QStringLiteral("not-a-uuid");
    const CloudRecord record = screenshotRecord(name);
    const auto scalars = SyncEngine::RecordScalars::make(record);
    ASSERT_TRUE(scalars);
    const Screenshot first = SyncEngine::screenshotFromRecord(
        record, *scalars, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
    const Screenshot second = SyncEngine::screenshotFromRecord(
        record, *scalars, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
    EXPECT_FALSE(first.id().isNull());
    EXPECT_NE(first.id(), second.id());
    EXPECT_EQ(first.cloudRecordId, name);
    EXPECT_EQ(first.sourceLocalId, name);
}

} // namespace
} // namespace tessaly

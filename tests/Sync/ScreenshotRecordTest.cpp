// The "Screenshot" record: which keys a row assigns, clears or leaves alone; the stored system
// fields; the index payload a fetched record carries; and how a local row is laid onto the
// server's record in a local-wins merge.

#include "Sync/ScreenshotRecordBuilder.h"

#include "CloudConfig/CloudConfig.h"
#include "Core/Sha256.h"
#include "Persistence/ContentKeys.h"
#include "Sync/SyncEngine.h"

#include "tests/Sync/SyncEngineHarness.h"
#include "tests/support/RecordedLogLines.h"
#include "tests/support/TaskWait.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace tessaly {
namespace {

using test::SyncEngineHarness;

// How a record holds a key: a value, assigned nil (a save removes the server's value), or not
// assigned at all (a save keeps the server's value).
enum class Key { value, nil, absent };

// The order of checks makes the answer unique: a held value wins, then an explicit nil, and what
// is left was not assigned. The nil and absent states must stay apart, since a save removes the
// server's value for the one and keeps it for the other.
Key keyState(const CloudRecord &record, const QString &key)
{
    if (record.hasValue(key))
        return Key::value;
    if (record.isAssignedNil(key))
        return Key::nil;
    return Key::absent;
}

const char *keyText(Key state)
{
    switch (state) {
    case Key::value:
        return "value";
    case Key::nil:
        return "nil";
    case Key::absent:
        return "absent";
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a new one. This return covers the path that a value outside the enumerators would take.
    return "?";
}

// The table test uses this list in both directions: each key here is looked up in the expected
// states, and a record key that is not here counts as unexpected. A key added to the builder must
// therefore be added both here and to baseExpectation, because a missing entry there makes at()
// throw.
const QStringList &allRecordKeys()
{
    static const QStringList keys { QStringLiteral("source"), QStringLiteral("sha256"), QStringLiteral("createdAt"),
        QStringLiteral("width"), QStringLiteral("height"), QStringLiteral("sourceLocalId"), QStringLiteral("thumbnail"),
        QStringLiteral("original"), QStringLiteral("deviceMetadataJSON"), QStringLiteral("annotationsJSON"),
        QStringLiteral("editedAt"), QStringLiteral("aiSummary"), QStringLiteral("aiSummaryRevision"),
        QStringLiteral("generatedName"), QStringLiteral("generatedNameRevision"), QStringLiteral("indexPayload"),
        QStringLiteral("indexPayloadAsset"), QStringLiteral("indexContentKey"), QStringLiteral("indexComputedAt"),
        QStringLiteral("indexPayloadVersion"), QStringLiteral("indexQuality") };
    return keys;
}

// Builds a two-point stroke with a new random id on each call, so a test that compares encoded
// strokes must keep the stroke it made and not build a second one. Only the redact tool gets a
// redact style; the other tools carry nullopt.
Stroke stroke(Stroke::Tool tool)
{
    return Stroke(QUuid::createUuid(), { StrokePoint { 1, 2, 0 }, StrokePoint { 3, 4, 0 } }, CodableColor(), 2.0, tool,
        std::nullopt, tool == Stroke::Tool::redact ? std::optional(Stroke::RedactStyle::solid) : std::nullopt);
}

// The pictures and the payload are real files in a temporary directory, because the builder leaves
// out a picture whose file does not exist. GoogleTest makes a new fixture object for each test, so
// the files are not shared between tests, and the directory goes away with the fixture.
class ScreenshotRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        thumbnailFile = writeFile(QStringLiteral("thumb.jpg"));
        originalFile = writeFile(QStringLiteral("original.png"));
        // The payload gets bytes of its own in place of the default "x", because the incoming
        // index test compares what was read back from this file with them.
        payloadFile = writeFile(QStringLiteral("payload.lzfse"), QByteArray("file-payload"));
    }

    QString writeFile(const QString &name, const QByteArray &bytes = QByteArray("x"))
    {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QFile file(path);
        // EXPECT and not ASSERT: a fatal assertion expands to a plain return, which does not
        // compile in a function that returns a value. The QFile closes and flushes as it goes out
        // of scope, so the caller can read the file as soon as it has the path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The smallest row the tests start from: pictures and identity are set, while annotations,
    // summary, generated name, edit date and device metadata are left at their defaults.
    // baseExpectation describes exactly this row, so a field set here changes what the cases of
    // the table start from. The id is fixed so that the record name can be compared with a
    // literal.
    Screenshot baseRow() const
    {
        Screenshot shot(QUuid(QStringLiteral("{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}")));
        shot.source = Screenshot::Source::macos;
        shot.sha256 = QByteArray(32, '\x5a');
        // The time ends in 123 milliseconds, so a conversion that cut the date to whole seconds
        // would fail the comparison of createdAt.
        shot.createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
        shot.width = 1440;
        shot.height = 900;
        // A path with a user name and slashes in it: the digest test looks for both in the text
        // that is sent.
        shot.sourceLocalId = QStringLiteral("/home/alice/Pictures/Screenshots/Screenshot from 2024.png");
        shot.thumbnailPath = thumbnailFile;
        shot.originalPath = originalFile;
        return shot;
    }

    QTemporaryDir dir;
    QString thumbnailFile;
    QString originalFile;
    QString payloadFile;
};

// Each number is different, so a builder that swapped two of the fields would be caught by the
// value test. The bytes are inline here; the table test derives the file variant and the variant
// without bytes from this one.
SyncEngine::OutgoingIndexPayload inlinePayload()
{
    SyncEngine::OutgoingIndexPayload payload;
    payload.contentKey = 11;
    payload.computedAt = 22;
    payload.version = 3;
    payload.quality = 44;
    payload.inlineData = QByteArray("inline-payload");
    return payload;
}

using KeyStates = std::map<QString, Key>;

// Lays b over a: a state in b replaces the one in a, and a key that a lacks is added. The first
// map is taken by value, so the shared base expectation stays as it was for the next case.
KeyStates with(KeyStates a, const KeyStates &b)
{
    for (const auto &[key, state] : b)
        a[key] = state;
    return a;
}

// One row per case: the row as changed from the base row, the builder's other arguments, and the
// keys whose state differs from the base row's record.
TEST_F(ScreenshotRecord, KeysAssignedClearedOrLeftAlone)
{
    // What the base row gives with no original requested, no payload and no stash. Two groups
    // matter here: the original, the device metadata and the edit date are left absent, so the
    // server keeps what it has, while annotations, summary, generated name and index are assigned
    // nil, so a save clears them on the server.
    const KeyStates baseExpectation {
        { QStringLiteral("source"), Key::value },
        { QStringLiteral("sha256"), Key::value },
        { QStringLiteral("createdAt"), Key::value },
        { QStringLiteral("width"), Key::value },
        { QStringLiteral("height"), Key::value },
        { QStringLiteral("sourceLocalId"), Key::value },
        { QStringLiteral("thumbnail"), Key::value },
        { QStringLiteral("original"), Key::absent },
        { QStringLiteral("deviceMetadataJSON"), Key::absent },
        { QStringLiteral("annotationsJSON"), Key::nil },
        { QStringLiteral("editedAt"), Key::absent },
        { QStringLiteral("aiSummary"), Key::nil },
        { QStringLiteral("aiSummaryRevision"), Key::nil },
        { QStringLiteral("generatedName"), Key::nil },
        { QStringLiteral("generatedNameRevision"), Key::nil },
        { QStringLiteral("indexPayload"), Key::nil },
        { QStringLiteral("indexPayloadAsset"), Key::nil },
        { QStringLiteral("indexContentKey"), Key::nil },
        { QStringLiteral("indexComputedAt"), Key::nil },
        { QStringLiteral("indexPayloadVersion"), Key::nil },
        { QStringLiteral("indexQuality"), Key::nil },
    };
    // The base row's record clears the index keys; these states say that they are not touched at
    // all, which is how an index already on the server survives a save of the row.
    const KeyStates indexAbsent { { QStringLiteral("indexPayload"), Key::absent },
        { QStringLiteral("indexPayloadAsset"), Key::absent }, { QStringLiteral("indexContentKey"), Key::absent },
        { QStringLiteral("indexComputedAt"), Key::absent }, { QStringLiteral("indexPayloadVersion"), Key::absent },
        { QStringLiteral("indexQuality"), Key::absent } };
    const KeyStates noAssets { { QStringLiteral("thumbnail"), Key::absent }, { QStringLiteral("original"), Key::absent } };
    SyncEngine::OutgoingIndexPayload filePayload = inlinePayload();
    // The inline bytes must go before the path is set, so that the case has exactly one source for
    // the payload and shows that a file ends up under indexPayloadAsset while indexPayload stays
    // nil.
    filePayload.inlineData.reset();
    filePayload.assetFilePath = payloadFile;
    SyncEngine::OutgoingIndexPayload bareNumbers = inlinePayload();
    // Neither bytes nor a file remain. For this payload the builder still assigns the four numbers
    // but leaves both payload keys absent instead of nil, so the bytes on the server stay in
    // place.
    bareNumbers.inlineData.reset();
    // The four fields that go with a payload however its bytes travel; the cases add the key for
    // the bytes on top.
    const KeyStates numbers { { QStringLiteral("indexContentKey"), Key::value },
        { QStringLiteral("indexComputedAt"), Key::value }, { QStringLiteral("indexPayloadVersion"), Key::value },
        { QStringLiteral("indexQuality"), Key::value } };
    using State = ScreenshotIndexSync::State;
    // Whether the stash key equals the row's current index key.
    constexpr bool matching = true;
    constexpr bool other = false;

    // A case states only its difference from the base. For example, "second phase carries the
    // original" lists one key, and with() fills in the other twenty from baseExpectation. An empty
    // map means the record must look just like the base row's, which is a real check for the cases
    // that hand in something the builder has to ignore.
    const struct Case {
        const char *name;
        std::function<void(Screenshot &)> change;
        bool includeOriginal;
        std::optional<SyncEngine::OutgoingIndexPayload> payload;
        // Empty when the row has no stash. A stash spares the server's index only if its state is
        // sent, incoming or adopted and its key matches the row's content; a local one, or one of
        // other content, leads to the same clearing as none.
        std::optional<State> stash;
        bool stashMatches;
        KeyStates expected;
    } cases[] = {
        { "plain row, first phase", [](Screenshot &) {}, false, {}, {}, other, {} },
        { "second phase carries the original", [](Screenshot &) {}, true, {}, {}, other,
            { { QStringLiteral("original"), Key::value } } },
        { "thumbnail file missing", [](Screenshot &s) { s.thumbnailPath = QStringLiteral("/nonexistent/t.jpg"); },
            true, {}, {}, other,
            { { QStringLiteral("thumbnail"), Key::absent }, { QStringLiteral("original"), Key::value } } },
        { "no thumbnail, original missing",
            [](Screenshot &s) {
                // No path at all and a path without a file come to the same thing: the key is not
                // assigned, so a picture that the server already has is not removed.
                s.thumbnailPath.reset();
                s.originalPath = QStringLiteral("/nonexistent/o.png");
            },
            true, {}, {}, other, noAssets },
        { "empty annotations clear the key", [](Screenshot &s) { s.annotations = std::vector<Stroke> {}; }, false,
            {}, {}, other, {} },
        { "annotations", [](Screenshot &s) { s.annotations = std::vector<Stroke> { stroke(Stroke::Tool::pen) }; },
            false, {}, {}, other, { { QStringLiteral("annotationsJSON"), Key::value } } },
        { "unreadable annotations are left alone", [](Screenshot &s) { s.annotationsUnreadable = true; }, false, {},
            {}, other, { { QStringLiteral("annotationsJSON"), Key::absent } } },
        { "shared with annotations: no pictures, no index",
            [](Screenshot &s) {
                // An index payload is handed in as well, yet the index keys are expected nil as in
                // the base: sharing outranks the payload. The later case of a row shared out
                // without annotations goes further and adds a sent stash of matching content,
                // which on an unshared row would leave the keys absent.
                s.isShared = true;
                s.annotations = std::vector<Stroke> { stroke(Stroke::Tool::redact) };
            },
            true, inlinePayload(), {}, other, with(noAssets, { { QStringLiteral("annotationsJSON"), Key::value } }) },
        { "shared out with unreadable annotations: no pictures",
            [](Screenshot &s) {
                // With annotations that cannot be read there is no telling whether they hide part
                // of the picture, and here too the pictures are held back. The annotations key
                // itself stays absent, so the server's text is not cleared.
                s.sharedOut = true;
                s.annotationsUnreadable = true;
            },
            true, {}, {}, other, with(noAssets, { { QStringLiteral("annotationsJSON"), Key::absent } }) },
        { "shared out without annotations: pictures, no index", [](Screenshot &s) { s.sharedOut = true; }, true,
            inlinePayload(), State::sent, matching, { { QStringLiteral("original"), Key::value } } },
        { "edited",
            [](Screenshot &s) { s.editedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'100'000, Qt::UTC); }, false,
            {}, {}, other, { { QStringLiteral("editedAt"), Key::value } } },
        { "empty summary clears both",
            [](Screenshot &s) {
                // The revision has a value but the text is empty, and both keys must still come
                // out nil: a revision is sent only along with the text it belongs to.
                s.aiSummary = QString();
                s.aiSummaryRevision = 9;
            },
            false, {}, {}, other, {} },
        { "summary with its revision",
            [](Screenshot &s) {
                s.aiSummary = QStringLiteral("An invoice");
                s.aiSummaryRevision = 9;
            },
            false, {}, {}, other,
            { { QStringLiteral("aiSummary"), Key::value }, { QStringLiteral("aiSummaryRevision"), Key::value } } },
        { "generated name with its revision",
            [](Screenshot &s) {
                s.generatedName = QStringLiteral("Invoice");
                s.generatedNameRevision = 7;
            },
            false, {}, {}, other,
            { { QStringLiteral("generatedName"), Key::value },
                { QStringLiteral("generatedNameRevision"), Key::value } } },
        { "device metadata",
            [](Screenshot &s) { s.deviceMetadata = DeviceMetadata(QStringLiteral("Lenovo"), QStringLiteral("X1")); },
            false, {}, {}, other, { { QStringLiteral("deviceMetadataJSON"), Key::value } } },
        { "inline payload", [](Screenshot &) {}, false, inlinePayload(), {}, other,
            with(numbers, { { QStringLiteral("indexPayload"), Key::value } }) },
        { "payload file", [](Screenshot &) {}, false, filePayload, {}, other,
            with(numbers, { { QStringLiteral("indexPayloadAsset"), Key::value } }) },
        { "payload without bytes: only the numbers", [](Screenshot &) {}, false, bareNumbers, {}, other,
            with(numbers,
                { { QStringLiteral("indexPayload"), Key::absent },
                    { QStringLiteral("indexPayloadAsset"), Key::absent } }) },
        { "sent stash of this content: the server keeps its index", [](Screenshot &) {}, false, {}, State::sent,
            matching, indexAbsent },
        { "incoming stash of this content", [](Screenshot &) {}, false, {}, State::incoming, matching, indexAbsent },
        { "adopted stash of this content", [](Screenshot &) {}, false, {}, State::adopted, matching, indexAbsent },
        { "sent stash of other content", [](Screenshot &) {}, false, {}, State::sent, other, {} },
        { "local stash of this content", [](Screenshot &) {}, false, {}, State::local, matching, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Screenshot row = baseRow();
        // The change comes before the key is computed, since the key is derived from the row as it
        // will be sent. Computed from the base row, it could miss the content that the case has
        // just altered.
        c.change(row);
        const int64_t current = indexContentKey(row);
        // Adding one gives a key that is certain to differ from the current one, whatever the hash
        // of the row happens to be. Cases without a stash get it too; there is then no stash for
        // it to describe.
        const int64_t stashKey = c.stashMatches ? current : current + 1;

        const CloudRecord record
            = makeRecord(row, CloudConfig::screenshotsZoneID(), c.includeOriginal, c.payload, c.stash, stashKey);

        const KeyStates expected = with(baseExpectation, c.expected);
        // Goes over the full key list and not just over the keys the record holds, because an
        // absent key can only be noticed by asking for it.
        for (const QString &key : allRecordKeys()) {
            EXPECT_EQ(keyState(record, key), expected.at(key)) << qPrintable(key) << " is "
                                                               << keyText(keyState(record, key)) << ", expected "
                                                               << keyText(expected.at(key));
        }
        // The reverse check: a key that the builder assigns but the list does not name would pass
        // the loop above unseen.
        for (const QString &key : record.allKeys())
            EXPECT_TRUE(allRecordKeys().contains(key)) << "unexpected key " << qPrintable(key);
    }
}

// The table test looks only at whether keys are assigned; this one fills in every optional part of
// the row at once and compares the contents, including the kind each value is stored as.
TEST_F(ScreenshotRecord, ValuesOfTheKeys)
{
    Screenshot row = baseRow();
    row.annotations = std::vector<Stroke> { stroke(Stroke::Tool::redact), stroke(Stroke::Tool::pen) };
    row.editedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'100'500, Qt::UTC);
    row.aiSummary = QStringLiteral("Summary");
    // A negative revision has to travel as it is, as a signed 64-bit number, and must not be taken
    // for "no revision".
    row.aiSummaryRevision = -5;
    row.generatedName = QStringLiteral("Name");
    row.generatedNameRevision = 6;
    row.deviceMetadata = DeviceMetadata(QStringLiteral("Lenovo"), QStringLiteral("X1"));

    // The original is included and the payload is inline, so both assets' paths and all the index
    // numbers can be checked on one record. Without a stash the key 0 plays no part.
    const CloudRecord record
        = makeRecord(row, CloudConfig::screenshotsZoneID(), true, inlinePayload(), std::nullopt, 0);

    EXPECT_EQ(record.recordType(), QStringLiteral("Screenshot"));
    // The row's id was written in lower case with braces; the record name is the same UUID in
    // upper case without them. The name is what ties a row to its record, so a change of this form
    // would make the row look for another record.
    EXPECT_EQ(record.recordID().recordName, QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B"));
    EXPECT_EQ(record.recordID().zoneID, CloudConfig::screenshotsZoneID());
    EXPECT_EQ(record.valueAs<QString>(QStringLiteral("source")), QStringLiteral("macos"));
    EXPECT_EQ(record.valueAs<QByteArray>(QStringLiteral("sha256")), row.sha256);
    EXPECT_EQ(record.valueAs<CloudDate>(QStringLiteral("createdAt")), CloudDate { 1'700'000'000'123 });
    EXPECT_EQ(record.valueAs<int64_t>(QStringLiteral("width")), 1440);
    EXPECT_EQ(record.valueAs<int64_t>(QStringLiteral("height")), 900);
    EXPECT_EQ(record.valueAs<CloudAsset>(QStringLiteral("thumbnail"))->filePath, thumbnailFile);
    EXPECT_EQ(record.valueAs<CloudAsset>(QStringLiteral("original"))->filePath, originalFile);
    // The library flushes an original before a row names it, a thumbnail never: only the
    // original is handed over as on disk already, so a back-end that links it need not flush it.
    EXPECT_TRUE(record.valueAs<CloudAsset>(QStringLiteral("original"))->durable);
    EXPECT_FALSE(record.valueAs<CloudAsset>(QStringLiteral("thumbnail"))->durable);
    EXPECT_EQ(record.valueAs<CloudDate>(QStringLiteral("editedAt")), CloudDate { 1'700'000'100'500 });
    EXPECT_EQ(record.valueAs<QString>(QStringLiteral("aiSummary")), QStringLiteral("Summary"));
    EXPECT_EQ(record.valueAs<int64_t>(QStringLiteral("aiSummaryRevision")), -5);
    EXPECT_EQ(record.valueAs<QString>(QStringLiteral("generatedName")), QStringLiteral("Name"));
    EXPECT_EQ(record.valueAs<int64_t>(QStringLiteral("generatedNameRevision")), 6);
    const auto annotations = record.valueAs<QString>(QStringLiteral("annotationsJSON"));
    // A fatal check, because the next line dereferences the optional.
    ASSERT_TRUE(annotations);
    // Compares the exact bytes with a fresh encoding of the same strokes, so the encoder has to
    // give the same text each time for the same input. The record holds text, hence the step back
    // to UTF-8.
    EXPECT_EQ(annotations->toUtf8(), encodeStrokesJSON(*row.annotations).value());
    const auto metadata = record.valueAs<QString>(QStringLiteral("deviceMetadataJSON"));
    ASSERT_TRUE(metadata);
    EXPECT_TRUE(metadata->contains(QStringLiteral("\"make\"")));
    EXPECT_EQ(record.valueAs<QByteArray>(QStringLiteral("indexPayload")), QByteArray("inline-payload"));
    EXPECT_EQ(record.valueAs<int64_t>(QStringLiteral("indexContentKey")), 11);
    EXPECT_EQ(record.valueAs<int64_t>(QStringLiteral("indexComputedAt")), 22);
    EXPECT_EQ(record.valueAs<int64_t>(QStringLiteral("indexPayloadVersion")), 3);
    EXPECT_EQ(record.valueAs<int64_t>(QStringLiteral("indexQuality")), 44);
}

// An imported screenshot's sourceLocalId is the path of its file: the record carries an opaque
// digest of it instead, and a digest that came from another device goes back unchanged.
TEST_F(ScreenshotRecord, SourceLocalIdTravelsAsAnOpaqueDigest)
{
    const Screenshot row = baseRow();
    const CloudRecord record
        = makeRecord(row, CloudConfig::screenshotsZoneID(), false, std::nullopt, std::nullopt, 0);

    const QString sent = record.valueAs<QString>(QStringLiteral("sourceLocalId")).value();
    // SHA-256 gives 32 bytes; the first 16 are kept and written as two lower-case hex digits each,
    // which makes the 32 characters checked next.
    EXPECT_EQ(sent, QString::fromLatin1(Sha256::hash(row.sourceLocalId.toUtf8()).left(16).toHex()));
    EXPECT_EQ(sent.size(), 32);
    EXPECT_FALSE(sent.contains(QStringLiteral("alice")));
    EXPECT_FALSE(sent.contains(QLatin1Char('/')));

    // Plays the part of a row that came from the server, whose sourceLocalId is already a digest.
    // If the builder hashed it again, the value would change with each trip from device to device
    // and the record would no longer name the same source.
    Screenshot fetched = row;
    fetched.sourceLocalId = sent;
    const CloudRecord again
        = makeRecord(fetched, CloudConfig::screenshotsZoneID(), false, std::nullopt, std::nullopt, 0);
    EXPECT_EQ(again.valueAs<QString>(QStringLiteral("sourceLocalId")), sent);
    EXPECT_EQ(recordSourceLocalId(QString()).size(), 32);
    // The digest is written in lower-case hex, so the same digits in upper case are not recognised
    // as a digest and get hashed like any other id.
    EXPECT_NE(recordSourceLocalId(sent.toUpper()), sent.toUpper()) << "only the digest's own form passes unchanged";
}

// Stored system fields give the record its server change tag; fields that do not decode, or
// that describe another record, give a fresh record (logged), never a crash.
TEST_F(ScreenshotRecord, StoredSystemFields)
{
    const Screenshot base = baseRow();
    const QString name = SyncEngine::recordName(base.id());
    const CloudZoneID zone = CloudConfig::screenshotsZoneID();
    // The one set of fields that fits the row: same type, same name, same zone. Each of the
    // records below differs from it in a single respect, so a failing case points at the
    // comparison that was left out.
    CloudRecord server(CloudConfig::recordType(), CloudRecordID { name, zone });
    server.setRecordChangeTag(QStringLiteral("tag-7"));
    CloudRecord otherRecord(
        CloudConfig::recordType(), CloudRecordID { SyncEngine::recordName(QUuid::createUuid()), zone });
    otherRecord.setRecordChangeTag(QStringLiteral("tag-other"));
    // Same name and zone as the row's record but another type, so a check of the record id alone
    // would accept its change tag.
    CloudRecord otherType(QStringLiteral("Share"), CloudRecordID { name, zone });
    otherType.setRecordChangeTag(QStringLiteral("tag-share"));
    QByteArray truncated = server.encodeSystemFields();
    truncated.chop(3);

    // The change tag shows whether the stored fields were used: it is "tag-7" only for the
    // record's own fields and empty for a fresh record. Missing and empty fields are normal for a
    // row that was never saved, so they are not logged. The garbage case gives its length of 10
    // explicitly, because it begins with a zero byte that would otherwise end the string.
    const struct {
        const char *name;
        std::optional<QByteArray> fields;
        QString changeTag;
        bool logged;
    } cases[] = {
        { "none", std::nullopt, QString(), false },
        { "empty", QByteArray(), QString(), false },
        { "the record's own", server.encodeSystemFields(), QStringLiteral("tag-7"), false },
        { "garbage", QByteArray("\x00\xff garbage", 10), QString(), true },
        { "truncated", truncated, QString(), true },
        { "another record's", otherRecord.encodeSystemFields(), QString(), true },
        { "another type's", otherType.encodeSystemFields(), QString(), true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Screenshot row = base;
        row.ckSystemFields = c.fields;
        test::RecordedLogLines log;
        // Taken after the recorder is set up and just before the call, so that only lines written
        // by this one makeRecord count.
        const qsizetype mark = log.mark();

        const CloudRecord record = makeRecord(row, zone, false, std::nullopt, std::nullopt, 0);

        EXPECT_EQ(record.recordID().recordName, name);
        EXPECT_EQ(record.recordID().zoneID, zone);
        EXPECT_EQ(record.recordType(), QStringLiteral("Screenshot"));
        EXPECT_EQ(record.recordChangeTag(), c.changeTag);
        EXPECT_EQ(log.containsSince(mark, QStringLiteral("decodeSystemFields failed: ")), c.logged);
        // Falling back to a fresh record must not cost the row its values; they are laid onto
        // whichever record was chosen.
        EXPECT_TRUE(record.hasValue(QStringLiteral("sha256")));
    }
    EXPECT_FALSE(decodeSystemFields(QByteArray("nonsense")));
}

// The index payload of a fetched record, whatever the record holds: keys missing, values of
// the wrong kind, an asset whose file is gone.
TEST_F(ScreenshotRecord, IncomingIndexOfFetchedRecords)
{
    // Never created, so the asset names a path in an existing directory with no file behind it.
    const QString missingFile = dir.path() + QStringLiteral("/gone.lzfse");
    // A local copy, since a lambda can capture a local variable by value but not a member of the
    // fixture by its name.
    const QString file = payloadFile;
    // An empty payload here means that no index at all is expected, in which case the quality is
    // not looked at.
    const struct {
        const char *name;
        std::function<void(CloudRecord &)> change;
        std::optional<QByteArray> payload;
        int64_t quality;
    } cases[] = {
        { "bytes", [](CloudRecord &) {}, QByteArray("bytes"), 5 },
        { "bytes win over a file",
            [file](CloudRecord &r) {
                r.setValue(QStringLiteral("indexPayloadAsset"), CloudAsset { file, {}, -1 });
            },
            QByteArray("bytes"), 5 },
        { "a file",
            [file](CloudRecord &r) {
                // The inline bytes have to be cleared first, because they are preferred over a
                // file when both are there, as the case before this one shows.
                r.setNil(QStringLiteral("indexPayload"));
                r.setValue(QStringLiteral("indexPayloadAsset"), CloudAsset { file, {}, -1 });
            },
            QByteArray("file-payload"), 5 },
        { "a file that is gone",
            [missingFile](CloudRecord &r) {
                r.setNil(QStringLiteral("indexPayload"));
                r.setValue(QStringLiteral("indexPayloadAsset"), CloudAsset { missingFile, {}, -1 });
            },
            std::nullopt, 0 },
        { "an asset without a path",
            [](CloudRecord &r) {
                r.setNil(QStringLiteral("indexPayload"));
                r.setValue(QStringLiteral("indexPayloadAsset"), CloudAsset {});
            },
            std::nullopt, 0 },
        { "payload of the wrong kind",
            [](CloudRecord &r) { r.setValue(QStringLiteral("indexPayload"), QStringLiteral("text")); }, std::nullopt,
            0 },
        { "no payload at all", [](CloudRecord &r) { r.setNil(QStringLiteral("indexPayload")); }, std::nullopt, 0 },
        { "quality missing", [](CloudRecord &r) { r.setNil(QStringLiteral("indexQuality")); }, QByteArray("bytes"),
            0 },
        { "quality of the wrong kind", [](CloudRecord &r) { r.setValue(QStringLiteral("indexQuality"), 5.0); },
            QByteArray("bytes"), 0 },
        { "version missing", [](CloudRecord &r) { r.setNil(QStringLiteral("indexPayloadVersion")); }, std::nullopt,
            0 },
        { "key of the wrong kind",
            [](CloudRecord &r) { r.setValue(QStringLiteral("indexContentKey"), QStringLiteral("1")); }, std::nullopt,
            0 },
        { "computedAt a date",
            [](CloudRecord &r) { r.setValue(QStringLiteral("indexComputedAt"), CloudDate { 1 }); }, std::nullopt,
            0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The record name is not a UUID and looks like a relative path; reading the index fields
        // must not depend on it.
        CloudRecord record(
            CloudConfig::recordType(), CloudRecordID { QStringLiteral("../x"), CloudConfig::screenshotsZoneID() });
        record.setValue(QStringLiteral("indexPayload"), QByteArray("bytes"));
        // The casts matter: a record keeps the kind of a value along with it, and reading asks for
        // a 64-bit integer. That is why a quality of 5.0 in the cases is not read as 5. The
        // negative key shows that content keys use the whole signed range.
        record.setValue(QStringLiteral("indexContentKey"), int64_t(-9));
        record.setValue(QStringLiteral("indexComputedAt"), int64_t(1234));
        record.setValue(QStringLiteral("indexPayloadVersion"), int64_t(2));
        record.setValue(QStringLiteral("indexQuality"), int64_t(5));
        // Runs on a complete, valid index, so each case breaks just one thing and the result can
        // be put down to it.
        c.change(record);

        const auto index = SyncEngine::incomingIndex(record);

        // Fatal, as the lines below dereference both optionals and may do so only when the two
        // agree. A mismatch ends the whole test, so the cases after it are not run.
        ASSERT_EQ(index.has_value(), c.payload.has_value());
        if (!index)
            continue;
        EXPECT_EQ(index->payload, *c.payload);
        EXPECT_EQ(index->contentKey, -9);
        EXPECT_EQ(index->computedAt, 1234);
        EXPECT_EQ(index->version, 2);
        // Quality is the one number that may be missing or of the wrong kind: it falls back to 0
        // and the index is still accepted. Content key, computedAt and version are required, and
        // without a usable one there is no index.
        EXPECT_EQ(index->quality, c.quality);
    }
}

// Each side is given as content key, quality and time of computing. A side counts as fresh only if
// its key equals the row's current one; if both are fresh, the higher quality wins, then the later
// time, and a full tie goes to the local side. So { 77, 9, 100 } on the server beats a local { 77,
// 5, 200 } although it is older. With neither side fresh the fields are cleared.
TEST(IndexFieldsDecisionTable, EachRow)
{
    // The key of the row's present content. The keys 1, 2 and 3 in the cases stand for other
    // content, and those sides lose whatever their quality is.
    constexpr int64_t current = 77;
    using D = IndexFieldsDecision;
    const struct {
        const char *name;
        IndexSide server;
        IndexSide local;
        // Without a local payload the local side is out of the running even if its key matches: {
        // current, 9, 9 } with false here yields to a server index of quality 1.
        bool hasLocal;
        D expected;
    } cases[] = {
        { "both fresh, server ranks above", { current, 9, 100 }, { current, 5, 200 }, true, D::keepServer },
        { "both fresh, server later at equal quality", { current, 5, 300 }, { current, 5, 200 }, true,
            D::keepServer },
        { "both fresh, equal ranks", { current, 5, 200 }, { current, 5, 200 }, true, D::writeLocal },
        { "both fresh, local ranks above", { current, 5, 100 }, { current, 9, 100 }, true, D::writeLocal },
        { "local fresh, server other content", { 1, 9, 900 }, { current, 1, 1 }, true, D::writeLocal },
        { "local fresh, server none", { std::nullopt, 9, 900 }, { current, 1, 1 }, true, D::writeLocal },
        { "local stale, server matches", { current, 1, 1 }, { 2, 9, 9 }, true, D::keepServer },
        { "no local payload, server matches", { current, 1, 1 }, { current, 9, 9 }, false, D::keepServer },
        { "neither", { 3, 1, 1 }, { 2, 1, 1 }, true, D::clear },
        { "nothing at all", { std::nullopt, 0, 0 }, { std::nullopt, 0, 0 }, false, D::clear },
    };
    for (const auto &c : cases)
        EXPECT_EQ(decideIndexFields(c.server, c.local, c.hasLocal, current), c.expected) << c.name;
}

// The merge of a local row onto the server's record (a local-wins conflict): the row's values
// win, what the row does not carry of the keys it owns is removed, the server's change tag
// stays, and the index fields are settled against the server's own index.
class LocalWinsMerge : public ScreenshotRecord {
protected:
    // A server record of the same name as the row, holding keys the base row does not carry:
    // summary, annotations and device metadata. The merge treats these in different ways, which is
    // what the tests tell apart. The hash differs from the row's, so it is visible whose value
    // won.
    static CloudRecord serverRecord(const Screenshot &row)
    {
        CloudRecord server(CloudConfig::recordType(),
            CloudRecordID { SyncEngine::recordName(row.id()), CloudConfig::screenshotsZoneID() });
        server.setRecordChangeTag(QStringLiteral("server-tag"));
        server.setValue(QStringLiteral("sha256"), QByteArray(32, '\x01'));
        server.setValue(QStringLiteral("aiSummary"), QStringLiteral("server summary"));
        server.setValue(QStringLiteral("aiSummaryRevision"), int64_t(3));
        // Annotations with a tool name from a newer version, the kind of text that a device unable
        // to read it must not remove.
        server.setValue(QStringLiteral("annotationsJSON"), QStringLiteral("[{\"tool\":\"futureRedact\"}]"));
        server.setValue(QStringLiteral("deviceMetadataJSON"), QStringLiteral("{\"make\":\"A\",\"model\":\"B\"}"));
        // Makes the record look as if it had just been fetched, so that changedKeys() after a
        // merge shows what the merge assigned and not what was set up here.
        server.clearChangedKeys();
        return server;
    }
    static void setServerIndex(CloudRecord &server, int64_t key, int64_t quality)
    {
        server.setValue(QStringLiteral("indexPayload"), QByteArray("server-bytes"));
        server.setValue(QStringLiteral("indexContentKey"), key);
        // Earlier than the 600 of the local stash, so the server never wins on time in these
        // tests; where its index is kept over a local one, the quality decided.
        server.setValue(QStringLiteral("indexComputedAt"), int64_t(500));
        server.setValue(QStringLiteral("indexPayloadVersion"), int64_t(1));
        server.setValue(QStringLiteral("indexQuality"), quality);
    }
    // A 'local' index stash of the row's current content, ranked (quality, 600).
    static void stashLocalIndex(SyncEngineHarness &harness, const Screenshot &row, int64_t quality)
    {
        AppDatabase::IndexResultWrite results;
        results.ocrText = QStringLiteral("invoice");
        results.safeSearchText = QStringLiteral("invoice");
        AppDatabase::LocalIndexStash stash;
        // Must be the key of the row as it is merged. With any other key the stash would count as
        // stale and the local side would lose for the wrong reason.
        stash.contentKey = indexContentKey(row);
        stash.computedAt = 600;
        stash.quality = quality;
        auto writing = harness.database->writeIndexResult(
            row.id(), row.contentRevision, results, 1, QStringLiteral("indexed"), false, stash);
        // A fatal failure here only returns from this helper. The calling test is marked as failed
        // but runs on, so further failures after this one may just follow from the missing stash.
        ASSERT_TRUE(test::wait(writing));
    }
    // Takes the server record by value and moves it into the task, so a caller's own record is
    // left as it was and can be used again. The wait gives back the finished record.
    static CloudRecord merge(SyncEngineHarness &harness, const Screenshot &row, CloudRecord server)
    {
        auto merging = SyncEngine::makeRecordWithIndexPayload(row, std::move(server), harness.database);
        return test::wait(merging);
    }
};

TEST_F(LocalWinsMerge, RowValuesWinAndLocalKeysItLacksAreRemoved)
{
    SyncEngineHarness harness;
    const Screenshot row = baseRow();
    harness.insert({ row });

    const CloudRecord merged = merge(harness, row, serverRecord(row));

    EXPECT_EQ(merged.recordChangeTag(), QStringLiteral("server-tag"));
    EXPECT_EQ(merged.valueAs<QByteArray>(QStringLiteral("sha256")), row.sha256);
    // Nil and not absent: the server held a summary, and only an assigned nil makes the save
    // remove it. The annotations go the same way.
    EXPECT_EQ(keyState(merged, QStringLiteral("aiSummary")), Key::nil);
    EXPECT_EQ(keyState(merged, QStringLiteral("aiSummaryRevision")), Key::nil);
    EXPECT_EQ(keyState(merged, QStringLiteral("annotationsJSON")), Key::nil);
    EXPECT_EQ(keyState(merged, QStringLiteral("deviceMetadataJSON")), Key::value) << "not a key the row owns";
    EXPECT_EQ(keyState(merged, QStringLiteral("thumbnail")), Key::value);
    EXPECT_EQ(keyState(merged, QStringLiteral("indexContentKey")), Key::nil) << "no index on either side";
}

// A row whose annotations this device cannot read must not remove the server's text: it may hold
// a newer version's redactions.
TEST_F(LocalWinsMerge, UnreadableAnnotationsKeepTheServerText)
{
    SyncEngineHarness harness;
    Screenshot row = baseRow();
    row.annotationsUnreadable = true;
    harness.insert({ row });

    const CloudRecord merged = merge(harness, row, serverRecord(row));

    EXPECT_EQ(merged.valueAs<QString>(QStringLiteral("annotationsJSON")),
        QStringLiteral("[{\"tool\":\"futureRedact\"}]"));
    // The text being equal is not enough: the key must not count as changed either, or the save
    // would write it back as if it were this row's.
    EXPECT_FALSE(merged.changedKeys().contains(QStringLiteral("annotationsJSON")));
}

// The server's index for this very content survives the merge when the row has nothing fresher;
// an index of other content goes; a fresh local payload replaces a weaker one and yields to a
// stronger one.
TEST_F(LocalWinsMerge, IndexFieldsSettledAgainstTheServersIndex)
{
    enum class Expect { server, local, cleared };
    // serverMatches chooses between the row's own content key and one that differs from it; an
    // empty localQuality means that no stash is written at all.
    const struct {
        const char *name;
        bool serverMatches;
        int64_t serverQuality;
        std::optional<int64_t> localQuality;
        Expect expected;
    } cases[] = {
        { "server index of this content, nothing local", true, 5, std::nullopt, Expect::server },
        { "server index of other content, nothing local", false, 5, std::nullopt, Expect::cleared },
        { "server stronger than the local payload", true, 9, 1, Expect::server },
        { "local payload stronger", true, 1, 9, Expect::local },
        { "server of other content, local fresh", false, 9, 1, Expect::local },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case, so a stash written for one case is not in the database when
        // the next one runs with the same row id.
        SyncEngineHarness harness;
        const Screenshot row = baseRow();
        harness.insert({ row });
        if (c.localQuality)
            stashLocalIndex(harness, row, *c.localQuality);
        CloudRecord server = serverRecord(row);
        setServerIndex(server, c.serverMatches ? indexContentKey(row) : indexContentKey(row) + 1, c.serverQuality);

        const CloudRecord merged = merge(harness, row, server);

        switch (c.expected) {
        case Expect::cleared:
            // The whole group has to go together. A number left behind without its payload would
            // describe an index that is no longer there.
            for (const QString &key : SyncEngine::indexRecordKeys())
                EXPECT_EQ(keyState(merged, key), Key::nil) << qPrintable(key);
            break;
        case Expect::server:
            EXPECT_EQ(merged.valueAs<QByteArray>(QStringLiteral("indexPayload")), QByteArray("server-bytes"));
            EXPECT_EQ(merged.valueAs<int64_t>(QStringLiteral("indexQuality")), c.serverQuality);
            EXPECT_EQ(merged.valueAs<int64_t>(QStringLiteral("indexContentKey")), indexContentKey(row));
            break;
        case Expect::local:
            EXPECT_TRUE(merged.hasValue(QStringLiteral("indexPayload")));
            // The local bytes are produced from the stored results, so the test has no literal to
            // compare with; it checks that they are there and are not the server's. The quality
            // and the time 600 below then tie them to the stash.
            EXPECT_NE(merged.valueAs<QByteArray>(QStringLiteral("indexPayload")), QByteArray("server-bytes"));
            EXPECT_EQ(merged.valueAs<int64_t>(QStringLiteral("indexQuality")), c.localQuality);
            EXPECT_EQ(merged.valueAs<int64_t>(QStringLiteral("indexComputedAt")), 600);
            EXPECT_EQ(merged.valueAs<int64_t>(QStringLiteral("indexContentKey")), indexContentKey(row));
            break;
        }
    }
}

// Shared rows and records under a share never carry index results, whatever either side holds.
TEST_F(LocalWinsMerge, SharesClearTheIndexFields)
{
    for (const bool shareOnServer : { false, true }) {
        SCOPED_TRACE(shareOnServer ? "share on the server record" : "row shared out");
        SyncEngineHarness harness;
        Screenshot row = baseRow();
        // Exactly one side is shared in each round, so each of the two conditions is shown to be
        // enough by itself.
        row.sharedOut = !shareOnServer;
        harness.insert({ row });
        // Builds a new record for each use, since resolveIndexFields changes the record it is
        // given. Its index matches the row's content at quality 5, so with no share involved it
        // would be kept; the clearing can only come from the share.
        const auto serverWithIndex = [&] {
            CloudRecord server = serverRecord(row);
            setServerIndex(server, indexContentKey(row), 5);
            if (shareOnServer)
                server.setShareReference(CloudRecordID { QStringLiteral("share-1"), CloudConfig::screenshotsZoneID() });
            return server;
        };

        const CloudRecord merged = merge(harness, row, serverWithIndex());
        for (const QString &key : SyncEngine::indexRecordKeys())
            EXPECT_EQ(keyState(merged, key), Key::nil) << qPrintable(key);

        // Calls the deciding step directly too. It returns the decision and also applies it to the
        // record in place, so both are checked.
        CloudRecord resolved = serverWithIndex();
        auto resolving = resolveIndexFields(row, resolved, harness.database);
        EXPECT_EQ(test::wait(resolving), IndexFieldsDecision::clear);
        EXPECT_EQ(keyState(resolved, QStringLiteral("indexPayload")), Key::nil);
    }
}

// A server record holding garbage where the index and scalars should be: the merge still
// completes, and the garbage index counts as none.
TEST_F(LocalWinsMerge, GarbageOnTheServerRecord)
{
    SyncEngineHarness harness;
    const Screenshot row = baseRow();
    harness.insert({ row });
    // The content key is text, the time is a date and the payload is a number: each has the wrong
    // kind for its key. The server side thus has no usable content key and, with no local stash
    // either, the outcome is the same as for a record without an index.
    const auto garbage = [&] {
        CloudRecord server = serverRecord(row);
        server.setValue(QStringLiteral("indexContentKey"), QStringLiteral("not a number"));
        server.setValue(QStringLiteral("indexComputedAt"), CloudDate { 5 });
        server.setValue(QStringLiteral("indexPayload"), int64_t(12));
        server.setValue(QStringLiteral("width"), QStringLiteral("wide"));
        return server;
    };

    CloudRecord resolved = garbage();
    auto resolving = resolveIndexFields(row, resolved, harness.database);
    EXPECT_EQ(test::wait(resolving), IndexFieldsDecision::clear);

    const CloudRecord merged = merge(harness, row, garbage());
    // The server's text "wide" is replaced by the row's number, so a value of the wrong kind does
    // not outlive the merge for a key that the row assigns.
    EXPECT_EQ(merged.valueAs<int64_t>(QStringLiteral("width")), 1440);
    EXPECT_EQ(keyState(merged, QStringLiteral("indexContentKey")), Key::nil);
}

} // namespace
} // namespace tessaly

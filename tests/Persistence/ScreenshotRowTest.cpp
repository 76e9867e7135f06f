/*
 * Checks how a Screenshot is written to its table row and decoded back. The mapping tests use a
 * TempLibrary: they insert, update or save a record, then decode the row with fetch or look at one
 * raw column with storedColumn. The decoding tests need no table, because their fixture selects
 * literals on an in-memory connection and can feed ScreenshotRow::decode values that are
 * malformed, missing or of another type. They also read the captured log, since an unknown text or
 * unreadable JSON falls back to a default, while a bad id or date throws SqlError and loses the
 * row.
 */
#include "AppDatabaseTestSupport.h"

#include "Persistence/AppFileLocations.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// Written in upper case, the form the log messages show, and with letters in it, so that reading a
// lower-case spelling of the same id can be tested.
const char *const someId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// Runs ScreenshotRow::decode on rows that exist only as the result of a SELECT, so a test can give
// a column a value or type that a normal insert would not write.
class ScreenshotRowDecoding : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The texts already logged are remembered beyond a single test. Without this reset, a text
        // such as 'done' logged by one test would stay silent in the next, and the expected
        // messages would depend on the order of the tests.
        ScreenshotRow::forgetLoggedUnknownTexts();
        connection = SqlConnection::open(QStringLiteral(":memory:"), {});
    }

    // Decodes a row selected from literals: the required columns (overridable) plus `extra`.
    Screenshot decode(const QString &extra = {}, const QString &id = QLatin1String(someId),
        const QString &source = QStringLiteral("macos"), const QString &syncState = QStringLiteral("pending"))
    {
        // The three arguments are bound as ?1 to ?3, but `extra` is spliced in as SQL. Callers
        // therefore pass whole expressions with their own quotes and an AS name, for example
        // 'c.jpg' AS hiThumbPath.
        QString sql
            = QStringLiteral("SELECT ?1 AS id, ?2 AS source, 'local' AS sourceLocalId, x'0102' AS sha256, "
                             "'2025-03-01 08:05:09.123' AS createdAt, 1440 AS width, 900 AS height, "
                             "?3 AS syncState");
        if (!extra.isEmpty())
            sql += QStringLiteral(", ") + extra;
        SqlStatement row = connection->query(sql, id, source, syncState);
        // A statement has no current row until it is stepped, so this has to come before the
        // decode.
        EXPECT_TRUE(row.step());
        return ScreenshotRow::decode(row);
    }

    std::unique_ptr<SqlConnection> connection;
    // Reading texts() also empties the capture, so each check sees only what was logged since the
    // one before. Adding or removing a call changes what the next check expects.
    PersistenceLogCapture log;
};

// Every field set to a non-default value.
Screenshot fullRecord()
{
    Screenshot s = sampleScreenshot(7);
    s.source = Screenshot::Source::ipad;
    // The paths must lie in the current library folders. A row keeps only the file name and
    // decoding puts it back under these prefixes, so a path in another folder would not
    // round-trip.
    s.thumbnailPath = AppFileLocations::thumbsPathPrefix() + QStringLiteral("t.jpg");
    s.originalPath = AppFileLocations::originalsPathPrefix() + QStringLiteral("o.png");
    s.hiThumbPath = AppFileLocations::thumbsPathPrefix() + QStringLiteral("h.jpg");
    // The dates set here differ in day and in milliseconds, so two swapped columns or a lost
    // fraction would break the round trip.
    s.lastAccessedAt = utc("2025-03-02 10:00:00.001");
    s.deviceMetadata
        = DeviceMetadata(QStringLiteral("Apple"), QStringLiteral("iPad14,1"), QStringLiteral("17.0"));
    s.cloudRecordId = QStringLiteral("record/1");
    s.syncState = Screenshot::SyncState::failed;
    s.trashedAt = utc("2025-03-03 11:00:00.002");
    s.syncAttempts = 3;
    s.syncPermanentlyFailed = true;
    s.thumbnailSynced = true;
    s.originalConfirmedOnServer = true;
    s.annotations = std::vector<Stroke> { *Stroke::fromJson(*parseJson(strokeJson("pen").toUtf8())) };
    s.editedAt = utc("2025-03-04 12:00:00.003");
    s.ocrText = QStringLiteral("text");
    // Has to agree with ocrText: the insert derives this column from the presence of text, so
    // false here would come back as true.
    s.ocrIndexed = true;
    // The slash is there for the stored form, where JSON text escapes it.
    s.tags = std::vector<QString> { QStringLiteral("a/b"), QStringLiteral("c") };
    // These fractions are exact in binary, so the conversion to JSON and back, including the float
    // confidence, cannot introduce a rounding difference.
    s.ocrLines
        = std::vector<OCRLine> { OCRLine(QStringLiteral("line"), Rect { 0.25, 0.5, 0.125, 0.0625 }, 0.75f) };
    s.generatedName = QStringLiteral("name");
    s.generatedNameRevision = 2;
    s.isPrivate = true;
    s.featurePrint = QByteArray("fp");
    s.salientRect = Rect { 0.1, 0.2, 0.3, 0.4 };
    s.sentenceEmbedding = QByteArray(8, '\x02');
    s.aestheticsScore = -0.25;
    s.isShared = true;
    s.sharedCanEdit = true;
    s.shareRecordName = QStringLiteral("share");
    s.sharedOut = true;
    s.ckSystemFields = QByteArray("ck");
    s.contentRevision = 4;
    s.originalIsPlaceholder = true;
    s.originalUpgradeAttempts = 5;
    s.aiSummary = QStringLiteral("summary");
    s.aiSummaryRevision = 6;
    s.photosEditAppliedAt = utc("2025-03-05 13:00:00.004");
    return s;
}

// Selects every column, so nothing in the decoded record is a default caused by a column left out.
// Decoding happens inside the read, while the statement and its connection are in use.
Screenshot fetch(TempLibrary &library, const QUuid &id)
{
    return library.read([id](SqlConnection &c) {
        SqlStatement row = c.query(QStringLiteral("SELECT * FROM screenshot WHERE id = ?"), uuidText(id));
        EXPECT_TRUE(row.step());
        return ScreenshotRow::decode(row);
    });
}

// Returns the value as SQLite holds it, without decode, which would hide the stored form. The
// column name goes into the SQL text because an identifier cannot be bound as a parameter; the id
// is bound as usual.
SqlValue storedColumn(TempLibrary &library, const QUuid &id, const char *column)
{
    return library.read([id, column](SqlConnection &c) {
        SqlStatement row
            = c.query(QStringLiteral("SELECT \"%1\" FROM screenshot WHERE id = ?").arg(QLatin1String(column)),
                uuidText(id));
        EXPECT_TRUE(row.step());
        return row.value(0);
    });
}

} // namespace

TEST(ScreenshotRowMapping, EveryFieldRoundTrips)
{
    TempLibrary library;
    const Screenshot s = fullRecord();
    library.insert(s);
    const Screenshot back = fetch(library, s.id());
    EXPECT_EQ(back.toJson(), s.toJson());
    EXPECT_FALSE(back.annotationsUnreadable);

    // The second record leaves the fields of fullRecord at their sample values, which shows that
    // absent ones come back absent and not as empty values.
    Screenshot minimal = sampleScreenshot(8);
    library.insert(minimal);
    EXPECT_EQ(fetch(library, minimal.id()).toJson(), minimal.toJson());
}

TEST(ScreenshotRowMapping, StoredFormsOfIdsDatesPathsAndJson)
{
    TempLibrary library;
    const Screenshot s = fullRecord();
    library.insert(s);
    EXPECT_EQ(storedColumn(library, s.id(), "id"),
        SqlValue(QStringLiteral("00000000-0000-4000-8000-000000000007")));
    // Dates are stored as UTC text of a fixed width with three digits of milliseconds, so sorting
    // the text sorts by time.
    EXPECT_EQ(
        storedColumn(library, s.id(), "createdAt"), SqlValue(QStringLiteral("2025-03-01 08:12:09.123")));
    EXPECT_EQ(
        storedColumn(library, s.id(), "lastAccessedAt"), SqlValue(QStringLiteral("2025-03-02 10:00:00.001")));
    // Only the file name is stored, without the folder, so rows stay valid when the library folder
    // moves.
    EXPECT_EQ(storedColumn(library, s.id(), "thumbnailPath"), SqlValue(QStringLiteral("t.jpg")));
    EXPECT_EQ(storedColumn(library, s.id(), "syncState"), SqlValue(QStringLiteral("failed")));
    EXPECT_EQ(storedColumn(library, s.id(), "source"), SqlValue(QStringLiteral("ipad")));
    // The exact text is compared: the tag a/b is written as a\/b. A writer that leaves the slash
    // alone would be valid JSON too, but would fail here.
    EXPECT_EQ(storedColumn(library, s.id(), "tagsJSON"), SqlValue(QStringLiteral(R"(["a\/b","c"])")));
    EXPECT_EQ(storedColumn(library, s.id(), "salientRectJSON"),
        SqlValue(QStringLiteral(R"({"x":0.1,"y":0.2,"width":0.3,"height":0.4})")));
    EXPECT_EQ(storedColumn(library, s.id(), "isPrivate"), SqlValue(int64_t(1)));
}

TEST(ScreenshotRowMapping, OcrIndexedIsWrittenFromThePresenceOfText)
{
    TempLibrary library;
    Screenshot withText = sampleScreenshot(1);
    withText.ocrText = QStringLiteral("x");
    withText.ocrIndexed = false;
    Screenshot without = sampleScreenshot(2);
    without.ocrIndexed = true;
    library.insert(withText);
    library.insert(without);
    // Both flags were set against the text on purpose: text with false gives 1, and no text with
    // true gives 0. The field of the record is ignored on insert.
    EXPECT_EQ(storedColumn(library, withText.id(), "ocrIndexed"), SqlValue(int64_t(1)));
    EXPECT_EQ(storedColumn(library, without.id(), "ocrIndexed"), SqlValue(int64_t(0)));
}

TEST(ScreenshotRowMapping, EmptyTagsAreStoredAsNullAndReadBackAbsent)
{
    TempLibrary library;
    Screenshot s = sampleScreenshot(1);
    s.tags = std::vector<QString> {};
    s.ocrLines = std::vector<OCRLine> {};
    s.annotations = std::vector<Stroke> {};
    library.insert(s);
    // Only tags turn an empty list into NULL, so empty and absent tags cannot be told apart after
    // reading. The OCR lines and annotations keep the difference by storing [].
    EXPECT_TRUE(storedColumn(library, s.id(), "tagsJSON").isNull());
    EXPECT_EQ(storedColumn(library, s.id(), "ocrLinesJSON"), SqlValue(QStringLiteral("[]")));
    EXPECT_EQ(storedColumn(library, s.id(), "annotationsJSON"), SqlValue(QStringLiteral("[]")));
    const Screenshot back = fetch(library, s.id());
    EXPECT_FALSE(back.tags.has_value());
    ASSERT_TRUE(back.ocrLines.has_value());
    EXPECT_TRUE(back.ocrLines->empty());
}

TEST(ScreenshotRowMapping, NonFiniteJsonValuesAreWrittenAsNull)
{
    TempLibrary library;
    PersistenceLogCapture log;
    Screenshot s = sampleScreenshot(1);
    s.salientRect = Rect { NAN, 0, 1, 1 };
    s.ocrLines = std::vector<OCRLine> { OCRLine(QStringLiteral("x"), Rect { INFINITY, 0, 1, 1 }, 1) };
    library.insert(s);
    // JSON has no form for NaN or infinity, so the whole column becomes NULL, not just the bad
    // number. One infinite coordinate in one line costs the entire list of lines, and nothing is
    // logged.
    EXPECT_TRUE(storedColumn(library, s.id(), "salientRectJSON").isNull());
    EXPECT_TRUE(storedColumn(library, s.id(), "ocrLinesJSON").isNull());
    EXPECT_TRUE(log.texts().isEmpty());
}

TEST(ScreenshotRowMapping, FullUpdateKeepsUnreadableAnnotationsAsStored)
{
    TempLibrary library;
    Screenshot s = sampleScreenshot(1);
    s.ocrText = QStringLiteral("secret");
    library.insert(s);
    // One stroke that decodes and one object that does not, so the record read back holds fewer
    // strokes than the column.
    const QString stored = QLatin1Char('[') + strokeJson("pen") + QStringLiteral(R"(,{"broken":true}])");
    library.write([id = uuidText(s.id()), stored](SqlConnection &c) {
        c.execute(QStringLiteral("UPDATE screenshot SET annotationsJSON = ? WHERE id = ?"), stored, id);
    });
    Screenshot read = fetch(library, s.id());
    ASSERT_TRUE(read.annotationsUnreadable);
    read.generatedName = QStringLiteral("renamed");
    // The record in memory has lost the broken stroke, so writing its annotations would destroy
    // data. The update leaves that column as it was and still writes the others, here the new
    // name.
    library.write([read](SqlConnection &c) { EXPECT_TRUE(ScreenshotRow::update(c, read)); });
    EXPECT_EQ(storedColumn(library, s.id(), "annotationsJSON"), SqlValue(stored));
    EXPECT_EQ(storedColumn(library, s.id(), "generatedName"), SqlValue(QStringLiteral("renamed")));
    // A screenshot with unreadable annotations counts as redacted, so its recognised text must not
    // be left in the search table, where a search could reveal it.
    EXPECT_EQ(
        library.count(QStringLiteral("SELECT COUNT(*) FROM screenshot_fts WHERE ocrText IS NOT NULL")), 0);
}

TEST(ScreenshotRowMapping, InsertOfUnreadableAnnotationsStaysRedacted)
{
    TempLibrary library;
    Screenshot s = sampleScreenshot(1);
    s.ocrText = QStringLiteral("secret");
    s.annotationsUnreadable = true;
    library.insert(s);
    // An insert has no stored text to preserve. It writes an array with one element that is no
    // stroke, so the next decode sets annotationsUnreadable again and the screenshot stays
    // redacted.
    EXPECT_EQ(storedColumn(library, s.id(), "annotationsJSON"), SqlValue(QStringLiteral("[null]")));
    EXPECT_TRUE(fetch(library, s.id()).annotationsUnreadable);
    EXPECT_EQ(
        library.count(QStringLiteral("SELECT COUNT(*) FROM screenshot_fts WHERE ocrText IS NOT NULL")), 0);
}

TEST(ScreenshotRowMapping, InsertAllWritesWhatOneInsertAfterAnotherWrites)
{
    // More rows than one statement takes, plain and filled ones, private and trashed ones, one
    // with unreadable annotations: each library ends with the same rows under the same row
    // ids, and the same search rows, artifacts and visible counts the triggers keep.
    const Screenshot full = fullRecord();
    std::vector<Screenshot> shots;
    for (int n = 1; n <= 57; ++n) {
        Screenshot s = sampleScreenshot(n);
        // Two of every three rows are filled, 38 of the 57, and the rest stay plain. The mix means
        // a statement that writes many rows has to handle set and absent values side by side.
        if (n % 3 != 0) {
            s.source = n % 2 == 0 ? Screenshot::Source::ipad : Screenshot::Source::macos;
            s.ocrText = QStringLiteral("text %1").arg(n);
            s.tags = full.tags;
            s.generatedName = QStringLiteral("name %1").arg(n);
            s.annotations = full.annotations;
            // Different divisors give each combination: n = 8 is private only, n = 5 is trashed
            // only, and n = 20 is both.
            s.isPrivate = n % 4 == 0;
            s.trashedAt = n % 5 == 0 ? full.trashedAt : std::nullopt;
        }
        // Row 20 is also filled, private and trashed, so the unreadable flag meets real strokes
        // and both hidden states in one row.
        s.annotationsUnreadable = n == 20;
        shots.push_back(s);
    }
    using Rows = std::vector<std::vector<SqlValue>>;
    // Flattens the four tables into one list of rows that can be compared with ==. Each query has
    // its own ORDER BY, as SQLite promises no order without one, and the first two include the
    // rowid, so a different numbering counts as a difference.
    const auto snapshot = [](TempLibrary &library) {
        return library.read([](SqlConnection &c) {
            Rows rows;
            for (const char *sql :
                { "SELECT rowid, * FROM screenshot ORDER BY rowid",
                    "SELECT rowid, ocrText, tagsText, generatedName FROM screenshot_fts ORDER BY rowid",
                    "SELECT source, visible FROM screenshot_visible_count ORDER BY source",
                    "SELECT screenshotId, contentRevision, safeSearchText, safeGeneratedName, status "
                    "FROM screenshot_intelligence_artifact ORDER BY screenshotId" }) {
                SqlStatement statement = c.query(QString::fromLatin1(sql));
                while (statement.step()) {
                    std::vector<SqlValue> values;
                    for (int i = 0; i < statement.columnCount(); ++i)
                        values.push_back(statement.value(i));
                    rows.push_back(std::move(values));
                }
            }
            return rows;
        });
    };
    TempLibrary oneByOne;
    oneByOne.write([shots](SqlConnection &c) {
        for (const Screenshot &s : shots)
            ScreenshotRow::insert(c, s);
    });
    TempLibrary together;
    together.write([shots](SqlConnection &c) {
        // The pointers refer to elements of the captured vector, which lives until the lambda
        // returns. The loop variable must stay a reference: with a copy per round, the pointers
        // would dangle.
        std::vector<const Screenshot *> rows;
        for (const Screenshot &s : shots)
            rows.push_back(&s);
        ScreenshotRow::insertAll(c, rows);
    });
    // The size is checked first, because two libraries that had both lost rows would still compare
    // equal. Three tables with 57 rows make 171, and the counts for ipad and macos bring it to
    // 173.
    const Rows expected = snapshot(oneByOne);
    // The rows, their search rows and artifacts, and a count per source.
    EXPECT_EQ(expected.size(), size_t(57 * 3 + 2));
    EXPECT_EQ(snapshot(together), expected);
}

TEST(ScreenshotRowMapping, SaveUpdatesOrInserts)
{
    TempLibrary library;
    Screenshot s = sampleScreenshot(1);
    library.write([s](SqlConnection &c) { ScreenshotRow::save(c, s); });
    s.width = 10;
    // The id is unchanged, so this save finds the row and updates it: the count stays 1 and the
    // width becomes 10.
    library.write([s](SqlConnection &c) { ScreenshotRow::save(c, s); });
    EXPECT_EQ(library.count(QStringLiteral("SELECT COUNT(*) FROM screenshot")), 1);
    EXPECT_EQ(fetch(library, s.id()).width, 10);
    // Unlike save, update never inserts: it returns false when no row has the id.
    library.write([](SqlConnection &c) { EXPECT_FALSE(ScreenshotRow::update(c, sampleScreenshot(9))); });
}

TEST_F(ScreenshotRowDecoding, InvalidUuidFailsTheRow)
{
    // A try block instead of EXPECT_THROW, because the code and the message are checked too. FAIL
    // covers the case where nothing is thrown.
    try {
        decode({}, QStringLiteral("not-a-uuid"));
        FAIL() << "decoded";
    } catch (const SqlError &error) {
        EXPECT_EQ(error.code(), 1);
        EXPECT_EQ(error.message(), QStringLiteral("Invalid UUID: not-a-uuid"));
    }
    // Reading ignores the case of the hex digits: the lower-case spelling gives the same id as
    // someId.
    EXPECT_EQ(decode({}, QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")).id(),
        QUuid::fromString(QLatin1String(someId)));
}

TEST_F(ScreenshotRowDecoding, SourceAndSyncStateTexts)
{
    EXPECT_EQ(decode({}, QLatin1String(someId), QStringLiteral("ipad")).source, Screenshot::Source::ipad);
    EXPECT_TRUE(log.texts().isEmpty());
    EXPECT_EQ(
        decode({}, QLatin1String(someId), QStringLiteral("android")).source, Screenshot::Source::unknown);
    EXPECT_EQ(log.texts(),
        QStringList { QStringLiteral("unknown source 'android' for %1 — defaulting to .unknown")
                          .arg(QLatin1String(someId)) });
    EXPECT_EQ(
        decode({}, QLatin1String(someId), QStringLiteral("unknown")).source, Screenshot::Source::unknown);
    // The earlier messages were already taken, so this one comes from the last decode: the stored
    // text 'unknown' is not a recognised source either and is logged like any other.
    EXPECT_EQ(log.texts().size(), 1);
    // An unknown sync state becomes pending, and the rest of the row is still used.
    EXPECT_EQ(decode({}, QLatin1String(someId), QStringLiteral("macos"), QStringLiteral("done")).syncState,
        Screenshot::SyncState::pending);
    EXPECT_EQ(log.texts(),
        QStringList { QStringLiteral("unknown syncState 'done' for %1 — defaulting to .pending")
                          .arg(QLatin1String(someId)) });
    EXPECT_EQ(decode({}, QLatin1String(someId), QStringLiteral("macos"), QStringLiteral("failed")).syncState,
        Screenshot::SyncState::failed);
    EXPECT_TRUE(log.texts().isEmpty());
}

// A library whose rows hold an unknown text reads it in every row: the text is logged once, with
// the first row it came from, and another unknown text is logged on its own.
TEST_F(ScreenshotRowDecoding, AnUnknownTextIsLoggedOncePerText)
{
    const QString otherId = QStringLiteral("7F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(decode({}, QLatin1String(someId), QStringLiteral("android")).source, Screenshot::Source::unknown);
    EXPECT_EQ(decode({}, otherId, QStringLiteral("android")).source, Screenshot::Source::unknown);
    EXPECT_EQ(decode({}, otherId, QStringLiteral("macos"), QStringLiteral("done")).syncState,
        Screenshot::SyncState::pending);
    // The rows come in the opposite order here, so the message for 'done' must name otherId, where
    // the text was seen first.
    EXPECT_EQ(decode({}, QLatin1String(someId), QStringLiteral("macos"), QStringLiteral("done")).syncState,
        Screenshot::SyncState::pending);
    EXPECT_EQ(decode({}, otherId, QStringLiteral("beos")).source, Screenshot::Source::unknown);
    // The same text in the other column is that column's own.
    EXPECT_EQ(decode({}, otherId, QStringLiteral("done")).source, Screenshot::Source::unknown);
    // Six decodes give four messages: the second 'android' and the second 'done' in syncState are
    // silent, while 'done' as a source is logged again because texts are remembered per column.
    EXPECT_EQ(log.texts(),
        (QStringList { QStringLiteral("unknown source 'android' for %1 — defaulting to .unknown")
                           .arg(QLatin1String(someId)),
            QStringLiteral("unknown syncState 'done' for %1 — defaulting to .pending").arg(otherId),
            QStringLiteral("unknown source 'beos' for %1 — defaulting to .unknown").arg(otherId),
            QStringLiteral("unknown source 'done' for %1 — defaulting to .unknown").arg(otherId) }));
}

TEST_F(ScreenshotRowDecoding, PathsAreRebuiltInTheCurrentFolders)
{
    const Screenshot s
        = decode(QStringLiteral("'/Volumes/Old/Tessaly/thumbs/a.jpg' AS thumbnailPath, "
                                "'/old/originals/b.png/' AS originalPath, 'c.jpg' AS hiThumbPath"));
    // Only the last part of a stored path counts: the old folder is dropped, a trailing slash is
    // ignored, and a bare name works as well.
    EXPECT_EQ(s.thumbnailPath, AppFileLocations::thumbsPathPrefix() + QStringLiteral("a.jpg"));
    EXPECT_EQ(s.originalPath, AppFileLocations::originalsPathPrefix() + QStringLiteral("b.png"));
    EXPECT_EQ(s.hiThumbPath, AppFileLocations::thumbsPathPrefix() + QStringLiteral("c.jpg"));
    // A stored name that would step out of the folder gives no path at all.
    const Screenshot escaping = decode(QStringLiteral("'/x/..' AS thumbnailPath, '' AS originalPath"));
    // The last part of '/x/..' is '..', which would lead to the parent of the thumbs folder. Such
    // a path is left unset and logged, but the row still decodes.
    EXPECT_FALSE(escaping.thumbnailPath.has_value());
    EXPECT_FALSE(escaping.originalPath.has_value());
    EXPECT_EQ(log.texts().size(), 2);
}

TEST_F(ScreenshotRowDecoding, Annotations)
{
    // Has its own SELECT so that the JSON can be bound as a parameter; spliced in through `extra`,
    // any quote inside it would need escaping. A null QString is bound as SQL NULL.
    const auto decodeAnnotations = [&](const QString &json) {
        SqlStatement row = connection->query(
            QStringLiteral(
                "SELECT ?1 AS id, 'macos' AS source, 'l' AS sourceLocalId, x'00' AS sha256, "
                "'2025-01-01 00:00:00.000' AS createdAt, 1 AS width, 1 AS height, 'pending' AS syncState, "
                "?2 AS annotationsJSON"),
            QString::fromLatin1(someId), json.isNull() ? SqlValue() : SqlValue(json));
        EXPECT_TRUE(row.step());
        return ScreenshotRow::decode(row);
    };
    Screenshot s = decodeAnnotations(QString());
    EXPECT_FALSE(s.annotations.has_value());
    EXPECT_FALSE(s.annotationsUnreadable);
    s = decodeAnnotations(QStringLiteral(""));
    EXPECT_FALSE(s.annotations.has_value());
    EXPECT_FALSE(s.annotationsUnreadable);
    s = decodeAnnotations(QStringLiteral("[]"));
    // An empty array is a present but empty list, unlike NULL, which gives no list at all. Neither
    // counts as unreadable.
    ASSERT_TRUE(s.annotations.has_value());
    EXPECT_TRUE(s.annotations->empty());
    EXPECT_FALSE(s.annotationsUnreadable);
    EXPECT_TRUE(log.texts().isEmpty());

    s = decodeAnnotations(QStringLiteral("oops"));
    EXPECT_FALSE(s.annotations.has_value());
    // Text that is not JSON gives no strokes, but the flag records that there was something, so
    // the column is not mistaken for a screenshot without annotations.
    EXPECT_TRUE(s.annotationsUnreadable);
    QStringList messages = log.texts();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(
        QStringLiteral("annotations decode failed for %1: ").arg(QLatin1String(someId))));

    // The number 42 is no stroke. Decoding skips it and keeps the pen and the arrow, so 2 strokes
    // remain and the message reports 1 undecodable.
    s = decodeAnnotations(QLatin1Char('[') + strokeJson("pen") + QStringLiteral(",42,") + strokeJson("arrow")
        + QLatin1Char(']'));
    ASSERT_TRUE(s.annotations.has_value());
    EXPECT_EQ(s.annotations->size(), 2u);
    EXPECT_TRUE(s.annotationsUnreadable);
    // Neither remaining stroke is a redaction. The answer is still true, because the lost one
    // might have been, and the screenshot must not be shown as if nothing were covered.
    EXPECT_TRUE(s.hasRedactions());
    EXPECT_EQ(log.texts(),
        QStringList { QStringLiteral("annotations: 1 stroke(s) undecodable for %1 — treated as redacted")
                          .arg(QLatin1String(someId)) });
}

TEST_F(ScreenshotRowDecoding, AnnotationsBlobThatIsNotUtf8IsUnreadable)
{
    // The byte ff cannot occur in UTF-8. The blob is refused for its encoding instead of being
    // parsed with replacement characters.
    const Screenshot s = decode(QStringLiteral("x'ff5b5d' AS annotationsJSON"));
    EXPECT_TRUE(s.annotationsUnreadable);
    const QStringList messages = log.texts();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral("annotationsJSON is not UTF-8")));
}

TEST_F(ScreenshotRowDecoding, UnreadableJsonColumnsTakeDefaultsAndLog)
{
    // Each column is valid JSON of the wrong shape: a number for make, a number as a tag, a line
    // without fields and a rectangle without a height. Each one falls back by itself and the row
    // survives.
    const Screenshot s = decode(
        QStringLiteral("'{\"make\":1}' AS deviceMetadataJSON, '[1]' AS tagsJSON, "
                       "'[{}]' AS ocrLinesJSON, '{\"x\":0,\"y\":0,\"width\":1}' AS salientRectJSON"));
    EXPECT_FALSE(s.deviceMetadata.has_value());
    EXPECT_FALSE(s.tags.has_value());
    EXPECT_FALSE(s.ocrLines.has_value());
    EXPECT_FALSE(s.salientRect.has_value());
    const QStringList messages = log.texts();
    ASSERT_EQ(messages.size(), 3); // the salient rectangle fails silently
    EXPECT_TRUE(messages[0].startsWith(
        QStringLiteral("deviceMetadataJSON decode failed for %1: ").arg(QLatin1String(someId))));
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("tagsJSON decode failed for ")));
    EXPECT_TRUE(messages[2].startsWith(QStringLiteral("ocrLinesJSON decode failed for ")));

    // Whole numbers are accepted where fractions are expected, so a rectangle written as 0 and 1
    // still reads.
    EXPECT_EQ(decode(QStringLiteral("'{\"x\":0,\"y\":0.5,\"width\":1,\"height\":2}' AS salientRectJSON"))
                  .salientRect,
        (Rect { 0, 0.5, 1, 2 }));
    // The height is the text "2", which is not converted to a number, so the whole rectangle is
    // dropped.
    EXPECT_FALSE(decode(QStringLiteral("'{\"x\":0,\"y\":0,\"width\":1,\"height\":\"2\"}' AS salientRectJSON"))
                     .salientRect);
}

TEST_F(ScreenshotRowDecoding, ColumnsLeftOutOfTheQueryReadAsNull)
{
    // A query may select only part of the columns. What it leaves out reads as absent, zero or
    // false and causes no error, provided the required columns are there.
    const Screenshot s = decode(QStringLiteral("'text' AS ocrText"));
    EXPECT_TRUE(s.ocrIndexed); // taken from the presence of the text
    EXPECT_FALSE(s.annotations.has_value());
    EXPECT_FALSE(s.annotationsUnreadable);
    EXPECT_FALSE(s.deviceMetadata.has_value());
    EXPECT_EQ(s.syncAttempts, 0);
    EXPECT_EQ(s.contentRevision, 0);
    EXPECT_FALSE(s.isPrivate);
    EXPECT_FALSE(decode().ocrIndexed);
    // When the column is selected, its value wins over the presence of text: the stored 0 is kept
    // although there is text.
    EXPECT_FALSE(decode(QStringLiteral("'t' AS ocrText, 0 AS ocrIndexed")).ocrIndexed);
}

TEST_F(ScreenshotRowDecoding, DatesFromTextAndNumbers)
{
    EXPECT_EQ(decode().createdAt, utc("2025-03-01 08:05:09.123"));
    // A number is read as seconds since 1970 in UTC, so 1700000000 becomes 1700000000000
    // milliseconds.
    EXPECT_EQ(decode(QStringLiteral("1700000000 AS trashedAt")).trashedAt,
        QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC));
    // The fraction survives to the millisecond: .25 seconds adds 250.
    EXPECT_EQ(decode(QStringLiteral("1700000000.25 AS editedAt")).editedAt,
        QDateTime::fromMSecsSinceEpoch(1700000000250, Qt::UTC));
    // trashedAt may be absent, but a value that is no date fails the whole row instead of reading
    // as not trashed. A blob is refused in the same way.
    EXPECT_THROW(decode(QStringLiteral("'yesterday' AS trashedAt")), SqlError);
    EXPECT_THROW(decode(QStringLiteral("x'00' AS trashedAt")), SqlError);
}

TEST_F(ScreenshotRowDecoding, CorruptRequiredColumnsFailTheRow)
{
    const auto decodeWith = [&](const QString &sql) {
        SqlStatement row = connection->query(sql);
        EXPECT_TRUE(row.step());
        return ScreenshotRow::decode(row);
    };
    // This arg call fills %1 and leaves %2 and %3 open, so each base.arg(width, syncState) below
    // replaces the two that remain.
    const QString base
        = QStringLiteral("SELECT '%1' AS id, 'macos' AS source, 'l' AS sourceLocalId, x'00' AS sha256, "
                         "'2025-01-01 00:00:00.000' AS createdAt, %2 AS width, 1 AS height, %3 AS syncState")
              .arg(QLatin1String(someId));
    // The unspoiled row has to decode first; only then do the failures below come from the one
    // value that was changed.
    EXPECT_NO_THROW(decodeWith(base.arg(QStringLiteral("1"), QStringLiteral("'pending'"))));
    // A literal in a SELECT has no declared column type, so the text 'wide' reaches the decoder as
    // it is and has to be refused there.
    EXPECT_THROW(decodeWith(base.arg(QStringLiteral("'wide'"), QStringLiteral("'pending'"))), SqlError);
    EXPECT_THROW(decodeWith(base.arg(QStringLiteral("NULL"), QStringLiteral("'pending'"))), SqlError);
    // NULL in syncState throws, although unknown text in the same column only falls back to
    // pending.
    EXPECT_THROW(decodeWith(base.arg(QStringLiteral("1"), QStringLiteral("NULL"))), SqlError);
    // Required columns left out of the query fail the row, unlike the optional ones, which take
    // their defaults.
    EXPECT_THROW(decodeWith(QStringLiteral("SELECT '%1' AS id").arg(QLatin1String(someId))), SqlError);
}

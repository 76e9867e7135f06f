/*
 * Checks what the database's triggers keep in step with a screenshot: its artifact row with the
 * safe copies, and its lower-cased row in the full-text table. The tests change the screenshot
 * table, mostly through TempLibrary or execute(), then read both dependent rows with derivedOf()
 * and compare them. Where a test needs to see whether a trigger touched a value, it first writes a
 * telling value into the artifact row and only then updates the screenshot. The last tests cover
 * deletion, the unique digest and the foreign key.
 */
#include "AppDatabaseTestSupport.h"

#include "Persistence/AppDatabaseSafeCopies.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// The artifact and search rows of one screenshot, as text for easy comparison.
struct Derived {
    // Kept as SqlValue so that null, text and blob stay distinct; a cleared copy is null, which is
    // not the same as an empty one.
    SqlValue safeSearchText, safeTagsJSON, safeOcrLinesJSON, safeBarcodesJSON, safeGeneratedName,
        safeFeaturePrint, safeTablesJSON, safeSalientRectJSON;
    // The -1 shows that no artifact row was read, since the tests expect 0 or more here.
    int64_t contentRevision = -1, tablesPending = -1, needsReindexing = -1, intelligenceVersion = -1;
    QString status;
    SqlValue language;
    // The safe text and lines as stored, before a read turns the mark into the screenshot's.
    SqlValue storedSafeSearchText, storedSafeOcrLinesJSON;
    // Needed besides the columns, because a redacted screenshot keeps its search row with null
    // text and tags, which would otherwise look like no row.
    bool hasSearchRow = false;
    SqlValue ftsText, ftsTags, ftsName;
};

Derived derivedOf(TempLibrary &library, const Screenshot &s)
{
    return library.read([id = uuidText(s.id())](SqlConnection &c) {
        Derived d;
        // The two macros expand to string literals that join the SQL around them. They turn the
        // stored mark into the screenshot's own value, which is why the screenshot is joined as s.
        // The positions read below follow this column list, so a column added in the middle shifts
        // the later ones.
        SqlStatement a = c.query(
            QStringLiteral("SELECT " TESSALY_SAFE_SEARCH_TEXT("a", "s") ", a.safeTagsJSON, "
                TESSALY_SAFE_OCR_LINES("a", "s") ", a.safeBarcodesJSON, a.safeGeneratedName, a.safeFeaturePrint, "
                "a.safeTablesJSON, a.safeSalientRectJSON, a.contentRevision, a.tablesPending, a.needsReindexing, "
                "a.intelligenceVersion, a.status, a.language, a.safeSearchText, a.safeOcrLinesJSON FROM "
                "screenshot_intelligence_artifact AS a JOIN screenshot AS s ON s.id = a.screenshotId "
                "WHERE a.screenshotId = ?"),
            id);
        if (a.step()) {
            d.safeSearchText = a.value(0);
            d.safeTagsJSON = a.value(1);
            d.safeOcrLinesJSON = a.value(2);
            d.safeBarcodesJSON = a.value(3);
            d.safeGeneratedName = a.value(4);
            d.safeFeaturePrint = a.value(5);
            d.safeTablesJSON = a.value(6);
            d.safeSalientRectJSON = a.value(7);
            d.contentRevision = a.int64(8);
            d.tablesPending = a.int64(9);
            d.needsReindexing = a.int64(10);
            d.intelligenceVersion = a.int64(11);
            d.status = a.text(12);
            d.language = a.value(13);
            d.storedSafeSearchText = a.value(14);
            d.storedSafeOcrLinesJSON = a.value(15);
        }
        // The search row has no screenshot id of its own; it shares the rowid of the screenshot.
        // For a deleted screenshot the inner SELECT gives null, and no row is found.
        SqlStatement f = c.query(
            QStringLiteral("SELECT ocrText, tagsText, generatedName FROM screenshot_fts WHERE rowid = "
                           "(SELECT rowid FROM screenshot WHERE id = ?)"),
            id);
        if (f.step()) {
            d.hasSearchRow = true;
            d.ftsText = f.value(0);
            d.ftsTags = f.value(1);
            d.ftsName = f.value(2);
        }
        return d;
    });
}

// A screenshot with recognised text and no annotations. Its capitals and the ß let a test tell the
// unchanged safe copies from the lower-cased search columns.
Screenshot indexed(int n)
{
    Screenshot s = sampleScreenshot(n);
    s.ocrText = QStringLiteral("Hello WORLD Straße");
    s.tags = std::vector<QString> { QStringLiteral("Document"), QStringLiteral("Receipt") };
    s.ocrLines = std::vector<OCRLine> { OCRLine(QStringLiteral("Hello"), Rect { 0.1, 0.2, 0.3, 0.4 }, 0.9f) };
    s.generatedName = QStringLiteral("Grocery RECEIPT");
    s.featurePrint = QByteArray("\x01\x02\x03", 3);
    return s;
}

// The statement must have a single placeholder, which receives the screenshot's id.
void execute(TempLibrary &library, const QString &sql, const Screenshot &s)
{
    library.write([sql, id = uuidText(s.id())](SqlConnection &c) { c.execute(sql, id); });
}

QString annotationsWith(const char *tool)
{
    return QLatin1Char('[') + strokeJson(tool) + QLatin1Char(']');
}

} // namespace

TEST(AppDatabaseTriggers, InsertWithoutAnnotationsCopiesTheValuesAndIndexesLowerCased)
{
    TempLibrary library;
    const Screenshot s = indexed(1);
    library.insert(s);
    const Derived d = derivedOf(library, s);
    // Read through the macro, so this is the full text even though the artifact row stores only
    // the mark, as checked a few lines below.
    EXPECT_EQ(d.safeSearchText, SqlValue(QStringLiteral("Hello WORLD Straße")));
    EXPECT_EQ(d.safeTagsJSON, SqlValue(QStringLiteral(R"(["Document","Receipt"])")));
    EXPECT_EQ(d.safeOcrLinesJSON.type(), SqlValue::Type::Text);
    // The text and lines equal the screenshot's: stored as the mark, not a second copy.
    EXPECT_EQ(d.storedSafeSearchText, SqlValue(QByteArray()));
    EXPECT_EQ(d.storedSafeOcrLinesJSON, SqlValue(QByteArray()));
    EXPECT_EQ(d.safeGeneratedName, SqlValue(QStringLiteral("Grocery RECEIPT")));
    EXPECT_EQ(d.safeFeaturePrint, SqlValue(QByteArray("\x01\x02\x03", 3)));
    EXPECT_TRUE(d.safeBarcodesJSON.isNull());
    EXPECT_EQ(d.status, QStringLiteral("indexed"));
    EXPECT_EQ(d.needsReindexing, 0);
    EXPECT_EQ(d.tablesPending, 0);
    EXPECT_EQ(d.intelligenceVersion, 1);
    EXPECT_TRUE(d.language.isNull());
    ASSERT_TRUE(d.hasSearchRow);
    EXPECT_EQ(d.ftsText, SqlValue(QStringLiteral("hello world straße")));
    // The JSON array of tags becomes plain words separated by a space, so brackets and quotes
    // cannot be matched by a search.
    EXPECT_EQ(d.ftsTags, SqlValue(QStringLiteral("document receipt")));
    EXPECT_EQ(d.ftsName, SqlValue(QStringLiteral("grocery receipt")));
}

TEST(AppDatabaseTriggers, RedactedScreenshotHasNoSearchableTextAndNoSafeCopies)
{
    TempLibrary library;
    Screenshot s = indexed(1);
    s.annotations = std::vector<Stroke> { *Stroke::fromJson(*parseJson(strokeJson("redact").toUtf8())) };
    library.insert(s);
    const Derived d = derivedOf(library, s);
    for (const SqlValue &value : { d.safeSearchText, d.safeTagsJSON, d.safeOcrLinesJSON, d.safeGeneratedName,
             d.safeFeaturePrint, d.safeBarcodesJSON })
        EXPECT_TRUE(value.isNull());
    // With the safe text withheld, the row counts as not yet indexed and is flagged for another
    // pass.
    EXPECT_EQ(d.status, QStringLiteral("pending"));
    EXPECT_EQ(d.needsReindexing, 1);
    ASSERT_TRUE(d.hasSearchRow);
    EXPECT_TRUE(d.ftsText.isNull());
    EXPECT_TRUE(d.ftsTags.isNull());
    // The generated name could reveal what was redacted, so the search row falls back to the dated
    // title, and the screenshot can still be found by that.
    EXPECT_EQ(d.ftsName, SqlValue(Screenshot::fallbackTitle(s.createdAt)));
    // Asks the index itself and not just the stored columns, so leftover entries for the text
    // would be noticed.
    EXPECT_EQ(library.count(
                  QStringLiteral("SELECT COUNT(*) FROM screenshot_fts WHERE screenshot_fts MATCH 'hello'")),
        0);
}

// The objectRedact tool does not count as redaction here: the text stays and the status is
// indexed. The difference from a screenshot without annotations is the reindexing flag.
TEST(AppDatabaseTriggers, AnnotationsWithoutRedactionKeepCopiesButNeedReindexing)
{
    TempLibrary library;
    Screenshot s = indexed(1);
    s.annotations
        = std::vector<Stroke> { *Stroke::fromJson(*parseJson(strokeJson("objectRedact").toUtf8())) };
    library.insert(s);
    const Derived d = derivedOf(library, s);
    EXPECT_EQ(d.safeSearchText, SqlValue(*s.ocrText));
    EXPECT_EQ(d.status, QStringLiteral("indexed"));
    EXPECT_EQ(d.needsReindexing, 1);
}

TEST(AppDatabaseTriggers, UnnamedScreenshotIsSearchableByItsDatedName)
{
    TempLibrary library;
    const Screenshot s = sampleScreenshot(1);
    library.insert(s);
    const Derived d = derivedOf(library, s);
    // Pending does not imply the reindexing flag: without text and annotations the status is
    // pending while the flag stays 0.
    EXPECT_EQ(d.status, QStringLiteral("pending")); // no recognised text yet
    EXPECT_EQ(d.needsReindexing, 0);
    EXPECT_EQ(d.ftsName, SqlValue(Screenshot::fallbackTitle(s.createdAt)));
    EXPECT_TRUE(d.ftsName.toText().startsWith(QStringLiteral("tessaly_2025030")));
}

TEST(AppDatabaseTriggers, UnwatchedUpdateLeavesBothRowsAlone)
{
    TempLibrary library;
    const Screenshot s = indexed(1);
    library.insert(s);
    // These values differ from what the insert trigger wrote. If the update below set off a
    // rewrite, the text would read as the screenshot's own again instead of the indexer's. This
    // write therefore has to come first.
    execute(library,
        QStringLiteral(
            "UPDATE screenshot_intelligence_artifact SET safeBarcodesJSON = '[1]', tablesPending = 1, "
            "safeSearchText = 'indexer text' WHERE screenshotId = ?"),
        s);
    execute(library,
        QStringLiteral("UPDATE screenshot SET trashedAt = '2025-05-01 00:00:00.000', syncState = 'uploaded' "
                       "WHERE id = ?"),
        s);
    const Derived d = derivedOf(library, s);
    EXPECT_EQ(d.safeSearchText, SqlValue(QStringLiteral("indexer text")));
    EXPECT_EQ(d.safeBarcodesJSON, SqlValue(QStringLiteral("[1]")));
    EXPECT_EQ(d.tablesPending, 1);
}

TEST(AppDatabaseTriggers, RedactingUpdateClearsEverySafeCopyButKeepsTablesPending)
{
    TempLibrary library;
    const Screenshot s = indexed(1);
    library.insert(s);
    // The insert leaves these columns unfilled, so they need values before the redaction can be
    // seen to clear them.
    execute(library,
        QStringLiteral(
            "UPDATE screenshot_intelligence_artifact SET safeBarcodesJSON = '[1]', tablesPending = 1, "
            "safeTablesJSON = '[]', safeSalientRectJSON = '{}' WHERE screenshotId = ?"),
        s);
    library.write([id = uuidText(s.id()), json = annotationsWith("redact")](SqlConnection &c) {
        c.execute(QStringLiteral("UPDATE screenshot SET annotationsJSON = ? WHERE id = ?"), json, id);
    });
    const Derived d = derivedOf(library, s);
    for (const SqlValue &value : { d.safeSearchText, d.safeTagsJSON, d.safeOcrLinesJSON, d.safeGeneratedName,
             d.safeFeaturePrint, d.safeBarcodesJSON, d.safeTablesJSON })
        EXPECT_TRUE(value.isNull());
    // Two values outlive the redaction: the pending flag for tables and the salient rectangle. The
    // tables themselves are cleared above.
    EXPECT_EQ(d.tablesPending, 1);
    EXPECT_EQ(d.safeSalientRectJSON, SqlValue(QStringLiteral("{}")));
    EXPECT_EQ(d.status, QStringLiteral("pending"));
    EXPECT_EQ(d.needsReindexing, 1);
    EXPECT_TRUE(d.ftsText.isNull());
}

TEST(AppDatabaseTriggers, RenamingKeepsBarcodesAndTablesWhenNothingIsRedacted)
{
    TempLibrary library;
    const Screenshot s = indexed(1);
    library.insert(s);
    execute(library,
        QStringLiteral("UPDATE screenshot_intelligence_artifact SET safeBarcodesJSON = '[\"qr\"]', "
                       "safeTablesJSON = '[[]]' WHERE screenshotId = ?"),
        s);
    // Renaming does rewrite the copies taken from the screenshot, as the new name shows below.
    // Barcodes and tables come from the artifact row alone and could not be restored from the
    // screenshot, so they must be left as they are.
    execute(library, QStringLiteral("UPDATE screenshot SET generatedName = 'New NAME' WHERE id = ?"), s);
    const Derived d = derivedOf(library, s);
    EXPECT_EQ(d.safeBarcodesJSON, SqlValue(QStringLiteral("[\"qr\"]")));
    EXPECT_EQ(d.safeTablesJSON, SqlValue(QStringLiteral("[[]]")));
    EXPECT_EQ(d.safeGeneratedName, SqlValue(QStringLiteral("New NAME")));
    EXPECT_EQ(d.ftsName, SqlValue(QStringLiteral("new name")));
}

TEST(AppDatabaseTriggers, RevisionChangeFollowsTheScreenshot)
{
    TempLibrary library;
    const Screenshot s = indexed(1);
    library.insert(s);
    execute(library, QStringLiteral("UPDATE screenshot SET contentRevision = 7 WHERE id = ?"), s);
    const Derived d = derivedOf(library, s);
    EXPECT_EQ(d.contentRevision, 7);
    EXPECT_EQ(d.ftsText, SqlValue(QStringLiteral("hello world straße")));
    // The search row is replaced and not added a second time, so one screenshot still has one row.
    EXPECT_EQ(library.count(QStringLiteral("SELECT COUNT(*) FROM screenshot_fts")), 1);
}

TEST(AppDatabaseTriggers, DeleteRemovesArtifactSearchAndIndexSyncRows)
{
    TempLibrary library;
    const Screenshot s = indexed(1);
    library.insert(s);
    // The second screenshot shows that the deletion is limited to one id: its artifact and search
    // rows must be the ones that remain.
    library.insert(indexed(2));
    // Only the first screenshot gets a sync row, so after its deletion the expected count in that
    // table is 0.
    execute(library,
        QStringLiteral(
            "INSERT INTO screenshot_index_sync (screenshotId, contentKey, computedAt, payloadVersion, state) "
            "VALUES (?, 1, 2, 1, 'local')"),
        s);
    library.write([id = s.id()](SqlConnection &c) { EXPECT_TRUE(ScreenshotRow::deleteRow(c, id)); });
    EXPECT_EQ(library.count(QStringLiteral("SELECT COUNT(*) FROM screenshot_intelligence_artifact")), 1);
    EXPECT_EQ(library.count(QStringLiteral("SELECT COUNT(*) FROM screenshot_fts")), 1);
    EXPECT_EQ(library.count(QStringLiteral("SELECT COUNT(*) FROM screenshot_index_sync")), 0);
}

TEST(AppDatabaseTriggers, SecondRowWithTheSameDigestIsRefused)
{
    TempLibrary library;
    library.insert(sampleScreenshot(1));
    Screenshot copy = sampleScreenshot(2);
    copy.sha256 = sampleScreenshot(1).sha256;
    try {
        library.insert(copy);
        // Reached only if no exception was thrown. FAIL() also leaves the test, so the count below
        // is not checked after an unexpected success.
        FAIL() << "insert succeeded";
    } catch (const SqlError &error) {
        // The extended code names the unique constraint, which a foreign key or null violation
        // would not give.
        EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_UNIQUE);
    }
    // The refused insert must leave nothing behind, so only the first screenshot has an artifact
    // row.
    EXPECT_EQ(library.count(QStringLiteral("SELECT COUNT(*) FROM screenshot_intelligence_artifact")), 1);
}

TEST(AppDatabaseTriggers, SearchMatchesAnyCaseInEveryColumn)
{
    TempLibrary library;
    library.insert(indexed(1));
    // The words hit different columns: WORLD and straße the text, grocery the name, ocument the
    // inside of a tag, and RECEIPT both tags and name. It is still one row, so the count stays 1.
    // The capitals match because LIKE ignores ASCII case; the ß is given exactly as stored.
    for (const char *query : { "WORLD", "straße", "RECEIPT", "grocery", "ocument" }) {
        EXPECT_EQ(library.read([q = QString::fromUtf8(query)](SqlConnection &c) {
            return *c.fetchOne<int64_t>(
                QStringLiteral("SELECT COUNT(*) FROM screenshot_fts WHERE ocrText LIKE ?1 "
                               "OR tagsText LIKE ?1 OR generatedName LIKE ?1"),
                QLatin1Char('%') + q + QLatin1Char('%'));
        }),
            1)
            << query;
    }
}

TEST(AppDatabaseTriggers, ArtifactOfUnknownScreenshotFailsTheForeignKey)
{
    TempLibrary library;
    // SQLite enforces foreign keys only on connections that have them switched on, so this also
    // shows that the library's write connection does. The whole write is wrapped, so the error
    // counts whether it comes from the statement or from the commit.
    EXPECT_THROW(library.write([](SqlConnection &c) {
        c.execute(QStringLiteral("INSERT INTO screenshot_intelligence_artifact (screenshotId, updatedAt) "
                                 "VALUES ('00000000-0000-0000-0000-000000000000', CURRENT_TIMESTAMP)"));
    }),
        SqlError);
}

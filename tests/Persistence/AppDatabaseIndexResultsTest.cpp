/*
 * Checks what one index result write leaves in the screenshot row, its artifact row, the search
 * row and the index-sync row, and when it leaves them alone. The tests insert a sample screenshot,
 * mostly write fullResult() or a changed copy through writeResult(), and read single columns back.
 * Tests about skipped writes start the write log after their setup, because its triggers record
 * only what happens from then on, and taking the log also empties it. A database trigger derives
 * artifact values from the plain columns before the upsert stores the indexer's own, so the sample
 * uses different feature print bytes for the two sources.
 */
#include "AppDatabaseTestSupport.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

using Write = AppDatabase::IndexResultWrite;

// Records, on the writer connection only, which tables the next writes update or insert into.
void startWriteLog(TempLibrary &library)
{
    // Temporary tables and triggers exist only on the connection that creates them, so both log
    // helpers go through library.write(). The IF NOT EXISTS clauses and the closing DELETE let a
    // test call this again and start with an empty log.
    library.write([](SqlConnection &c) {
        // The triggers fire for each row an UPDATE touches, even when it assigns the values
        // already there. An empty log therefore shows that no such statement reached a row, not
        // merely that the values stayed equal. The index-sync table is not logged, so tests read
        // its row directly.
        c.executeScript(
            QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS write_log (what TEXT);"
                           "CREATE TEMP TRIGGER IF NOT EXISTS log_s AFTER UPDATE ON main.screenshot BEGIN "
                           "INSERT INTO write_log VALUES ('screenshot'); END;"
                           "CREATE TEMP TRIGGER IF NOT EXISTS log_au AFTER UPDATE ON "
                           "main.screenshot_intelligence_artifact BEGIN "
                           "INSERT INTO write_log VALUES ('artifact'); END;"
                           "CREATE TEMP TRIGGER IF NOT EXISTS log_ai AFTER INSERT ON "
                           "main.screenshot_intelligence_artifact BEGIN "
                           "INSERT INTO write_log VALUES ('artifact'); END;"
                           "DELETE FROM write_log;"));
    });
}

QStringList takeWriteLog(TempLibrary &library)
{
    // Reads and empties the log in one write, so each call reports just the writes since the call
    // before. Ordering by rowid keeps them in the order they happened.
    return library.write([](SqlConnection &c) {
        QStringList what;
        for (const QString &entry :
            c.fetchColumn<QString>(QStringLiteral("SELECT what FROM write_log ORDER BY rowid")))
            what.append(entry);
        c.execute(QStringLiteral("DELETE FROM write_log"));
        return what;
    });
}

Write fullResult()
{
    // The safe text, lines, tags and embedding equal their plain counterparts, while the feature
    // prints differ: plain-fp against safe-fp. The first group lets tests see how equal values are
    // stored, and the second shows which source an artifact value came from. No language is set.
    Write w;
    w.ocrText = QStringLiteral("Invoice TOTAL 42");
    w.tagsJSON = QStringLiteral(R"(["Receipt"])");
    w.ocrLinesJSON = QStringLiteral("[]");
    w.salientRectJSON = QStringLiteral(R"({"x":0,"y":0,"width":1,"height":1})");
    w.aestheticsScore = 0.5;
    w.featurePrintData = QByteArray("plain-fp");
    w.sentenceEmbeddingData = QByteArray(8, '\x01');
    w.safeSearchText = QStringLiteral("Invoice TOTAL 42");
    w.safeTagsJSON = QStringLiteral(R"(["Receipt"])");
    w.safeOcrLinesJSON = QStringLiteral("[]");
    w.safeGeneratedName = QStringLiteral("Invoice");
    w.safeFeaturePrint = QByteArray("safe-fp");
    w.safeSalientRectJSON = QStringLiteral(R"({"x":0,"y":0,"width":1,"height":1})");
    w.safeSentenceEmbedding = QByteArray(8, '\x01');
    w.safeTablesJSON = QStringLiteral("[]");
    w.safeBarcodesJSON = QStringLiteral(R"(["https://example.com"])");
    return w;
}

// Only computedAt varies between two stashes, so a test can tell from that column whether the
// later one was stored.
AppDatabase::LocalIndexStash stash(int64_t computedAt = 1000)
{
    AppDatabase::LocalIndexStash s;
    s.contentKey = 77;
    s.computedAt = computedAt;
    s.payloadVersion = 1;
    s.featurePrintRevision = 2;
    s.quality = 5;
    return s;
}

// The revision is passed apart from the screenshot so that a test can hand in a stale one. The
// result is true when the write was accepted, even if it found nothing to change.
bool writeResult(TempLibrary &library, const Screenshot &s, int64_t revision, const Write &w,
    bool needsReindexing = false, std::optional<AppDatabase::LocalIndexStash> withStash = std::nullopt)
{
    return wait(library.db().writeIndexResult(
        s.id(), revision, w, 1, QStringLiteral("indexed"), needsReindexing, std::move(withStash)));
}

SqlValue column(
    TempLibrary &library, const char *table, const char *key, const Screenshot &s, const char *name)
{
    // SQL cannot bind table or column names, so these are put into the text in quotes and only the
    // id is bound. A missing row gives the text "<no row>" instead of NULL, so a check with
    // isNull() fails when the row itself is absent.
    return library.read([=, id = uuidText(s.id())](SqlConnection &c) {
        SqlStatement row = c.query(QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE \"%3\" = ?")
                                       .arg(QLatin1String(name), QLatin1String(table), QLatin1String(key)),
            id);
        return row.step() ? row.value(0) : SqlValue(QStringLiteral("<no row>"));
    });
}

SqlValue plain(TempLibrary &library, const Screenshot &s, const char *name)
{
    return column(library, "screenshot", "id", s, name);
}

// Reads the column as stored, without the step in intelligenceArtifact() that turns the mark for
// an equal value back into the full text.
SqlValue artifact(TempLibrary &library, const Screenshot &s, const char *name)
{
    return column(library, "screenshot_intelligence_artifact", "screenshotId", s, name);
}

SqlValue searchText(TempLibrary &library, const Screenshot &s, const char *name = "ocrText")
{
    // The search row is found by the rowid of its screenshot row, which the two tables share; the
    // UUID serves only to look that rowid up.
    return library.read([=, id = uuidText(s.id())](SqlConnection &c) {
        SqlStatement row
            = c.query(QStringLiteral("SELECT \"%1\" FROM screenshot_fts WHERE rowid = (SELECT rowid FROM "
                                     "screenshot WHERE id = ?)")
                          .arg(QLatin1String(name)),
                id);
        return row.step() ? row.value(0) : SqlValue(QStringLiteral("<no row>"));
    });
}

// An unchanged sample is at revision 0, which is why most tests pass 0 to writeResult(). This
// helper is for tests that need room for an older revision.
Screenshot atRevision(int n, int64_t revision)
{
    Screenshot s = sampleScreenshot(n);
    s.contentRevision = revision;
    return s;
}

} // namespace

TEST(AppDatabaseIndexResult, StaleOrMissingScreenshotWritesNothing)
{
    TempLibrary library;
    const Screenshot s = atRevision(1, 4);
    library.insert(s);
    startWriteLog(library);
    // Revision 3 is behind the stored 4, so the result is refused. The stash travels in the same
    // call and must be dropped with it, which the row count below confirms.
    EXPECT_FALSE(writeResult(library, s, 3, fullResult(), false, stash()));
    EXPECT_TRUE(takeWriteLog(library).isEmpty());
    EXPECT_EQ(library.count(QStringLiteral("SELECT COUNT(*) FROM screenshot_index_sync")), 0);
    // Screenshot 2 was never inserted. The call reports this as false, as for a stale revision,
    // rather than failing.
    EXPECT_FALSE(writeResult(library, sampleScreenshot(2), 0, fullResult()));
}

TEST(AppDatabaseIndexResult, StoresPlainSafeSearchAndLocalRows)
{
    TempLibrary library;
    const Screenshot s = atRevision(1, 2);
    library.insert(s);
    EXPECT_TRUE(writeResult(library, s, 2, fullResult(), false, stash()));
    EXPECT_EQ(plain(library, s, "ocrText"), SqlValue(QStringLiteral("Invoice TOTAL 42")));
    // The result carries no such flag; it is set because text was given.
    EXPECT_EQ(plain(library, s, "ocrIndexed"), SqlValue(int64_t(1)));
    EXPECT_EQ(plain(library, s, "featurePrint"), SqlValue(QByteArray("plain-fp")));
    EXPECT_EQ(plain(library, s, "aestheticsScore"), SqlValue(0.5));
    EXPECT_EQ(artifact(library, s, "safeFeaturePrint"), SqlValue(QByteArray("safe-fp")));
    EXPECT_EQ(
        artifact(library, s, "safeBarcodesJSON"), SqlValue(QStringLiteral(R"(["https://example.com"])")));
    EXPECT_EQ(artifact(library, s, "safeSentenceEmbedding"), SqlValue(QByteArray(8, '\x01')));
    EXPECT_EQ(artifact(library, s, "safeTablesJSON"), SqlValue(QStringLiteral("[]")));
    EXPECT_EQ(artifact(library, s, "status"), SqlValue(QStringLiteral("indexed")));
    EXPECT_EQ(artifact(library, s, "needsReindexing"), SqlValue(int64_t(0)));
    EXPECT_EQ(artifact(library, s, "contentRevision"), SqlValue(int64_t(2)));
    EXPECT_TRUE(artifact(library, s, "language").isNull());
    // The safe text and lines equal the plain ones: stored as the mark, read back whole.
    EXPECT_EQ(artifact(library, s, "safeSearchText"), SqlValue(QByteArray()));
    EXPECT_EQ(artifact(library, s, "safeOcrLinesJSON"), SqlValue(QByteArray()));
    const std::optional<ScreenshotIntelligenceArtifact> read = wait(library.db().intelligenceArtifact(s.id()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->safeSearchText, std::optional<QString>(QStringLiteral("Invoice TOTAL 42")));
    EXPECT_EQ(read->safeOcrLinesJSON, std::optional<QString>(QStringLiteral("[]")));
    // The search row holds lower-case text, and tags are taken out of their JSON: ["Receipt"]
    // becomes receipt.
    EXPECT_EQ(searchText(library, s), SqlValue(QStringLiteral("invoice total 42")));
    EXPECT_EQ(searchText(library, s, "tagsText"), SqlValue(QStringLiteral("receipt")));
    EXPECT_EQ(searchText(library, s, "generatedName"), SqlValue(QStringLiteral("invoice")));
    EXPECT_EQ(column(library, "screenshot_index_sync", "screenshotId", s, "state"),
        SqlValue(QStringLiteral("local")));
}

TEST(AppDatabaseIndexResult, IdenticalResultWritesNothingButTheFlag)
{
    TempLibrary library;
    const Screenshot s = sampleScreenshot(1);
    library.insert(s);
    ASSERT_TRUE(writeResult(library, s, 0, fullResult()));
    // Started after the first write, which does change rows and would otherwise fill the log.
    startWriteLog(library);
    EXPECT_TRUE(writeResult(library, s, 0, fullResult()));
    EXPECT_TRUE(takeWriteLog(library).isEmpty());
    // needsReindexing goes from 0 to 1 while all else is equal, so one artifact update is expected
    // and the screenshot row is not touched.
    EXPECT_TRUE(writeResult(library, s, 0, fullResult(), true));
    EXPECT_EQ(takeWriteLog(library), QStringList { QStringLiteral("artifact") });
    EXPECT_EQ(artifact(library, s, "needsReindexing"), SqlValue(int64_t(1)));
    // With a stash, the index-sync row is written even though nothing else changed.
    EXPECT_TRUE(writeResult(library, s, 0, fullResult(), true, stash(2000)));
    // The flag was already 1 after the previous call, so the artifact needs no update this time.
    EXPECT_TRUE(takeWriteLog(library).isEmpty());
    EXPECT_EQ(
        column(library, "screenshot_index_sync", "screenshotId", s, "computedAt"), SqlValue(int64_t(2000)));
}

TEST(AppDatabaseIndexResult, AbsentTextClearsTheTextAndTheIndexedFlag)
{
    TempLibrary library;
    Screenshot s = sampleScreenshot(1);
    // Text is stored beforehand so that the NULL below can only come from the write clearing it.
    s.ocrText = QStringLiteral("old text");
    library.insert(s);
    Write w = fullResult();
    // For the text, an absent value means there is none, and the old one is erased. Feature print
    // and embedding treat an absent value differently.
    w.ocrText.reset();
    ASSERT_TRUE(writeResult(library, s, 0, w));
    EXPECT_TRUE(plain(library, s, "ocrText").isNull());
    EXPECT_EQ(plain(library, s, "ocrIndexed"), SqlValue(int64_t(0)));
}

TEST(AppDatabaseIndexResult, FeaturePrintAndEmbeddingRules)
{
    TempLibrary library;
    const Screenshot s = sampleScreenshot(1);
    library.insert(s);
    ASSERT_TRUE(writeResult(library, s, 0, fullResult()));

    // An absent feature print or embedding means keep what is stored. Because the other values are
    // equal too, the whole write is skipped.
    Write keep = fullResult();
    keep.featurePrintData.reset();
    keep.sentenceEmbeddingData.reset();
    startWriteLog(library);
    ASSERT_TRUE(writeResult(library, s, 0, keep));
    EXPECT_TRUE(takeWriteLog(library).isEmpty());
    EXPECT_EQ(plain(library, s, "featurePrint"), SqlValue(QByteArray("plain-fp")));
    EXPECT_EQ(plain(library, s, "sentenceEmbedding"), SqlValue(QByteArray(8, '\x01')));

    Write clear = fullResult();
    // Since absent data keeps the old print, removing it takes this explicit flag.
    clear.clearFeaturePrint = true; // wins over the data it also carries
    ASSERT_TRUE(writeResult(library, s, 0, clear));
    EXPECT_TRUE(plain(library, s, "featurePrint").isNull());
    // Called only to empty the log, so that the check after the next write sees that write alone.
    takeWriteLog(library);
    ASSERT_TRUE(writeResult(library, s, 0, clear)); // already NULL: not assigned again
    EXPECT_TRUE(takeWriteLog(library).isEmpty());
}

TEST(AppDatabaseIndexResult, UnwatchedChangeLeavesArtifactAndSearchAlone)
{
    TempLibrary library;
    const Screenshot s = sampleScreenshot(1);
    library.insert(s);
    ASSERT_TRUE(writeResult(library, s, 0, fullResult()));
    startWriteLog(library);
    Write w = fullResult();
    // The score goes from 0.5 to 0.75. It is not among the columns whose change makes the trigger
    // rebuild the artifact, so only the screenshot row is logged.
    w.aestheticsScore = 0.75;
    ASSERT_TRUE(writeResult(library, s, 0, w));
    EXPECT_EQ(takeWriteLog(library), QStringList { QStringLiteral("screenshot") });
    EXPECT_EQ(plain(library, s, "aestheticsScore"), SqlValue(0.75));
}

TEST(AppDatabaseIndexResult, WatchedChangeRewritesArtifactAndSearchEvenWithEqualSafeValues)
{
    TempLibrary library;
    const Screenshot s = sampleScreenshot(1);
    library.insert(s);
    ASSERT_TRUE(writeResult(library, s, 0, fullResult()));
    Write w = fullResult();
    // Only the plain tags change; the safe tags stay ["Receipt"]. The safe values match those
    // stored before the call, yet the upsert cannot be skipped on that ground, because the trigger
    // overwrites them once the plain column changes.
    w.tagsJSON = QStringLiteral(R"(["Receipt","Paper"])");
    ASSERT_TRUE(writeResult(library, s, 0, w));
    // The trigger copied the plain values; the upsert put the indexer's safe values back.
    EXPECT_EQ(artifact(library, s, "safeFeaturePrint"), SqlValue(QByteArray("safe-fp")));
    EXPECT_EQ(
        artifact(library, s, "safeBarcodesJSON"), SqlValue(QStringLiteral(R"(["https://example.com"])")));
    // The plain tags now include Paper, but the search row does not, which shows that it is built
    // from the safe tags.
    EXPECT_EQ(searchText(library, s, "tagsText"), SqlValue(QStringLiteral("receipt")));
}

TEST(AppDatabaseIndexResult, TrashedScreenshotGetsPlainColumnsAndStashOnly)
{
    TempLibrary library;
    Screenshot s = sampleScreenshot(1);
    // Set before the insert, so the screenshot is already in the trash when the result arrives.
    // The write is still accepted.
    s.trashedAt = utc("2025-04-01 00:00:00.000");
    library.insert(s);
    EXPECT_TRUE(writeResult(library, s, 0, fullResult(), false, stash()));
    EXPECT_EQ(plain(library, s, "ocrText"), SqlValue(QStringLiteral("Invoice TOTAL 42")));
    // The update trigger derived the artifact from the plain columns; the upsert added nothing.
    EXPECT_EQ(artifact(library, s, "safeFeaturePrint"), SqlValue(QByteArray("plain-fp")));
    // The result did carry barcodes. They are missing because the trigger has no plain column to
    // derive them from and the upsert that would store them did not run.
    EXPECT_TRUE(artifact(library, s, "safeBarcodesJSON").isNull());
    EXPECT_EQ(searchText(library, s), SqlValue(QStringLiteral("invoice total 42")));
    EXPECT_EQ(column(library, "screenshot_index_sync", "screenshotId", s, "state"),
        SqlValue(QStringLiteral("local")));
}

TEST(AppDatabaseIndexResult, MissingArtifactRowIsCreated)
{
    TempLibrary library;
    const Screenshot s = sampleScreenshot(1);
    library.insert(s);
    // Makes sure there is no artifact row, so the write has to insert one instead of updating it.
    library.write([id = uuidText(s.id())](SqlConnection &c) {
        c.execute(QStringLiteral("DELETE FROM screenshot_intelligence_artifact WHERE screenshotId = ?"), id);
    });
    // Only the safe text is set. With no plain text to equal, it is stored in full rather than as
    // the mark, and the search row takes its lower-case form.
    Write w;
    w.safeSearchText = QStringLiteral("Safe");
    ASSERT_TRUE(writeResult(library, s, 0, w));
    EXPECT_EQ(artifact(library, s, "safeSearchText"), SqlValue(QStringLiteral("Safe")));
    EXPECT_EQ(artifact(library, s, "tablesPending"), SqlValue(int64_t(0)));
    EXPECT_EQ(searchText(library, s), SqlValue(QStringLiteral("safe")));
}

TEST(AppDatabaseIndexResult, StandaloneUpsertWritesLanguageAndRefreshesSearch)
{
    TempLibrary library;
    const Screenshot s = sampleScreenshot(1);
    library.insert(s);
    // This call writes the artifact without touching the plain columns, so ocrText stays NULL
    // while the search row is filled from the safe text.
    wait(library.db().upsertIntelligenceArtifact(s.id(), 0, 1, QStringLiteral("Hallo WELT"), std::nullopt,
        std::nullopt, std::nullopt, QStringLiteral("Name"), std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, QStringLiteral("de"), QStringLiteral("indexed"), false));
    EXPECT_EQ(artifact(library, s, "language"), SqlValue(QStringLiteral("de")));
    EXPECT_EQ(searchText(library, s), SqlValue(QStringLiteral("hallo welt")));
    EXPECT_EQ(searchText(library, s, "generatedName"), SqlValue(QStringLiteral("name")));
    EXPECT_TRUE(plain(library, s, "ocrText").isNull());
    // A stale revision stores nothing but still refreshes the search row from what is stored.
    wait(library.db().upsertIntelligenceArtifact(s.id(), 9, 1, QStringLiteral("Other"), std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, QStringLiteral("indexed"), false));
    // Revision 9 does not match the stored 0, so the text from the first call must still be there.
    EXPECT_EQ(artifact(library, s, "safeSearchText"), SqlValue(QStringLiteral("Hallo WELT")));
}

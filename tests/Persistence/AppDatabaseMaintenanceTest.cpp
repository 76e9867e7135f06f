/*
 * Exercises the writes that touch a screenshot after its insertion: table backfill, generated
 * names, summaries and the withdrawal of its indexed results. The tests insert a screenshot,
 * usually run an operation with a matching and a stale content revision, then read single columns
 * back through SQL. An outcome can show in three places that must agree: the screenshot row with
 * the plain values, the artifact row with the safe copies, and the full-text row used for search.
 * Each test opens its own TempLibrary, so no state passes between them.
 */
#include "AppDatabaseTestSupport.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// A missing row comes back as the text "<no row>", which keeps it apart from a row whose column is
// NULL: isNull() checks fail on it instead of passing by accident.
SqlValue value(TempLibrary &library, const QString &sql, const Screenshot &s)
{
    return library.read([sql, id = uuidText(s.id())](SqlConnection &c) {
        SqlStatement row = c.query(sql, id);
        return row.step() ? row.value(0) : SqlValue(QStringLiteral("<no row>"));
    });
}

// SQL cannot bind a column name as a parameter, so the name is placed in the statement text and
// only the id is bound.
SqlValue artifact(TempLibrary &library, const Screenshot &s, const char *name)
{
    return value(library,
        QStringLiteral("SELECT \"%1\" FROM screenshot_intelligence_artifact WHERE screenshotId = ?")
            .arg(QLatin1String(name)),
        s);
}

SqlValue plain(TempLibrary &library, const Screenshot &s, const char *name)
{
    return value(
        library, QStringLiteral("SELECT \"%1\" FROM screenshot WHERE id = ?").arg(QLatin1String(name)), s);
}

// The full-text row shares its rowid with the screenshot row, so the id is first translated into
// that rowid.
SqlValue search(TempLibrary &library, const Screenshot &s, const char *name)
{
    return value(library,
        QStringLiteral("SELECT \"%1\" FROM screenshot_fts WHERE rowid = (SELECT rowid FROM screenshot WHERE "
                       "id = ?)")
            .arg(QLatin1String(name)),
        s);
}

// The assignments go into the SQL as they stand, so callers pass complete literals with their own
// quoting. It writes past the AppDatabase methods and their revision checks.
void setArtifact(TempLibrary &library, const Screenshot &s, const QString &assignments)
{
    library.write(
        [sql = QStringLiteral("UPDATE screenshot_intelligence_artifact SET %1 WHERE screenshotId = ?")
                   .arg(assignments),
            id = uuidText(s.id())](SqlConnection &c) { c.execute(sql, id); });
}

Screenshot indexedScreenshot(int n)
{
    Screenshot s = sampleScreenshot(n);
    // Revision 2 leaves room on both sides: tests pass 1 as an outdated revision and 3 as one that
    // does not match yet.
    s.contentRevision = 2;
    s.ocrText = QStringLiteral("Secret TEXT");
    // Mixed case on purpose: the search row holds the name in lower case ("old name"), while the
    // screenshot row keeps it as given.
    s.generatedName = QStringLiteral("Old name");
    return s;
}

} // namespace

TEST(AppDatabaseMaintenance, TablesPendingChangesOnlyForTheLiveCurrentRevision)
{
    TempLibrary library;
    const Screenshot s = indexedScreenshot(1);
    Screenshot trashed = indexedScreenshot(2);
    trashed.trashedAt = utc("2025-04-01 00:00:00.000");
    library.insert(s);
    library.insert(trashed);
    wait(library.db().setTablesPending(s.id(), 1, true));
    EXPECT_EQ(artifact(library, s, "tablesPending"), SqlValue(int64_t(0)));
    // The revision is right this time, so being in the trash is the only reason for the flag to
    // stay 0.
    wait(library.db().setTablesPending(trashed.id(), 2, true));
    EXPECT_EQ(artifact(library, trashed, "tablesPending"), SqlValue(int64_t(0)));
    wait(library.db().setTablesPending(s.id(), 2, true));
    EXPECT_EQ(artifact(library, s, "tablesPending"), SqlValue(int64_t(1)));
    wait(library.db().setTablesPending(s.id(), 2, true)); // already set: a no-op, not an error
    EXPECT_EQ(artifact(library, s, "tablesPending"), SqlValue(int64_t(1)));
}

TEST(AppDatabaseMaintenance, TablesBackfillStoresTablesAndEndsTheWait)
{
    TempLibrary library;
    const Screenshot s = indexedScreenshot(1);
    library.insert(s);
    setArtifact(library, s, QStringLiteral("tablesPending = 1"));
    // Revision 3 does not match 2, so the result is dropped and the screenshot goes on waiting for
    // its tables.
    wait(library.db().writeTablesBackfillResult(s.id(), 3, QStringLiteral("[[[\"a\"]]]")));
    EXPECT_EQ(artifact(library, s, "tablesPending"), SqlValue(int64_t(1)));
    wait(library.db().writeTablesBackfillResult(s.id(), 2, QStringLiteral("[[[\"a\"]]]")));
    EXPECT_EQ(artifact(library, s, "safeTablesJSON"), SqlValue(QStringLiteral("[[[\"a\"]]]")));
    EXPECT_EQ(artifact(library, s, "tablesPending"), SqlValue(int64_t(0)));
    setArtifact(library, s, QStringLiteral("tablesPending = 1"));
    // nullopt means that no tables were found, not that the old ones are kept: the stored tables
    // are cleared and the wait ends just the same.
    wait(library.db().writeTablesBackfillResult(s.id(), 2, std::nullopt));
    EXPECT_TRUE(artifact(library, s, "safeTablesJSON").isNull());
    EXPECT_EQ(artifact(library, s, "tablesPending"), SqlValue(int64_t(0)));
}

TEST(AppDatabaseMaintenance, GeneratedNameHonoursTheRevisionWhenGiven)
{
    TempLibrary library;
    const Screenshot s = indexedScreenshot(1);
    library.insert(s);
    // Revision 1 is outdated, so the call reports false, and both the plain name and the search
    // text keep their old values.
    EXPECT_FALSE(wait(library.db().setGeneratedName(s.id(), 1, QStringLiteral("Stale"), 5)));
    EXPECT_EQ(plain(library, s, "generatedName"), SqlValue(QStringLiteral("Old name")));
    EXPECT_EQ(search(library, s, "generatedName"), SqlValue(QStringLiteral("old name")));
    // Without a revision the check is skipped and the name is stored. The 5 is the name's own
    // revision, saved beside it and independent of the content revision.
    EXPECT_TRUE(wait(library.db().setGeneratedName(s.id(), std::nullopt, QStringLiteral("Fresh NAME"), 5)));
    EXPECT_EQ(plain(library, s, "generatedNameRevision"), SqlValue(int64_t(5)));
    EXPECT_EQ(artifact(library, s, "safeGeneratedName"), SqlValue(QStringLiteral("Fresh NAME")));
    EXPECT_EQ(search(library, s, "generatedName"), SqlValue(QStringLiteral("fresh name")));
    // No screenshot with this id was inserted, so even without a revision to check there is
    // nothing to update and the result is false.
    EXPECT_FALSE(
        wait(library.db().setGeneratedName(sampleScreenshot(9).id(), std::nullopt, std::nullopt, 1)));
}

TEST(AppDatabaseMaintenance, GeneratedNameOfARedactedScreenshotStaysOutOfSearch)
{
    TempLibrary library;
    Screenshot s = indexedScreenshot(1);
    s.annotations = std::vector<Stroke> { *Stroke::fromJson(*parseJson(strokeJson("redact").toUtf8())) };
    library.insert(s);
    // The call still succeeds for a redacted screenshot, but the name gets no safe copy, and
    // search shows the fallback title built from the creation date.
    EXPECT_TRUE(wait(library.db().setGeneratedName(s.id(), 2, QStringLiteral("Leaky name"), 1)));
    EXPECT_TRUE(artifact(library, s, "safeGeneratedName").isNull());
    EXPECT_TRUE(artifact(library, s, "safeSearchText").isNull());
    EXPECT_EQ(artifact(library, s, "needsReindexing"), SqlValue(int64_t(1)));
    EXPECT_EQ(search(library, s, "generatedName"), SqlValue(Screenshot::fallbackTitle(s.createdAt)));
}

TEST(AppDatabaseMaintenance, RenamingAfterIndexingKeepsTheBarcodes)
{
    TempLibrary library;
    const Screenshot s = indexedScreenshot(1);
    library.insert(s);
    AppDatabase::IndexResultWrite w;
    w.ocrText = s.ocrText;
    w.safeSearchText = s.ocrText;
    w.safeBarcodesJSON = QStringLiteral(R"(["qr"])");
    ASSERT_TRUE(
        wait(library.db().writeIndexResult(s.id(), 2, w, 1, QStringLiteral("indexed"), false, std::nullopt)));
    // Runs at the same content revision as the index result, so the barcodes stored with that
    // result are still valid and must outlive the new name.
    ASSERT_TRUE(wait(library.db().setGeneratedName(s.id(), 2, QStringLiteral("Named"), 1)));
    EXPECT_EQ(artifact(library, s, "safeBarcodesJSON"), SqlValue(QStringLiteral(R"(["qr"])")));
}

TEST(AppDatabaseMaintenance, SummaryNeedsTheRevisionButNotALiveRow)
{
    TempLibrary library;
    Screenshot s = indexedScreenshot(1);
    s.trashedAt = utc("2025-04-01 00:00:00.000");
    library.insert(s);
    EXPECT_FALSE(wait(library.db().setAISummary(sampleScreenshot(9).id(), 0, QStringLiteral("x"), 1)));
    // The screenshot is in the trash for both calls with its id, so this refusal comes from the
    // revision alone. The next call, with revision 2, succeeds although setTablesPending() would
    // ignore a trashed row.
    EXPECT_FALSE(wait(library.db().setAISummary(s.id(), 1, QStringLiteral("x"), 1)));
    EXPECT_TRUE(wait(library.db().setAISummary(s.id(), 2, QStringLiteral("A summary"), 3)));
    EXPECT_EQ(plain(library, s, "aiSummary"), SqlValue(QStringLiteral("A summary")));
    EXPECT_EQ(plain(library, s, "aiSummaryRevision"), SqlValue(int64_t(3)));
}

TEST(AppDatabaseMaintenance, InvalidationWithdrawsSafeCopiesAndSearchText)
{
    TempLibrary library;
    const Screenshot s = indexedScreenshot(1);
    library.insert(s);
    // These columns are filled first, so that a value cleared by the invalidation can be told from
    // one that was never set.
    setArtifact(library, s,
        QStringLiteral("tablesPending = 1, safeTablesJSON = '[]', safeBarcodesJSON = '[]', "
                       "safeSalientRectJSON = '{}', safeSentenceEmbedding = x'01'"));
    library.write([id = s.id()](SqlConnection &c) { AppDatabase::invalidateIntelligence(c, id); });
    const auto row = wait(library.db().intelligenceArtifact(s.id()));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->statusValue(), ScreenshotIntelligenceArtifact::Status::invalidated);
    EXPECT_TRUE(row->needsReindexing);
    EXPECT_FALSE(row->tablesPending);
    // Invalidating withdraws the results but does not count as a content change, so the revision
    // stays at 2.
    EXPECT_EQ(row->contentRevision, 2);
    // An optional is true when it holds a value, even an empty one, so a leftover '[]' would fail
    // this check. The salient rectangle and the sentence embedding are kept, as the next two
    // checks show.
    EXPECT_FALSE(row->safeSearchText || row->safeTagsJSON || row->safeOcrLinesJSON || row->safeBarcodesJSON
        || row->safeGeneratedName || row->safeFeaturePrint || row->safeTablesJSON);
    EXPECT_EQ(artifact(library, s, "safeSalientRectJSON"), SqlValue(QStringLiteral("{}")));
    EXPECT_EQ(artifact(library, s, "safeSentenceEmbedding"), SqlValue(QByteArray("\x01", 1)));
    EXPECT_TRUE(search(library, s, "ocrText").isNull());
    EXPECT_EQ(search(library, s, "generatedName"), SqlValue(Screenshot::fallbackTitle(s.createdAt)));
}

TEST(AppDatabaseMaintenance, InvalidationWithoutArtifactRowStillResetsSearch)
{
    TempLibrary library;
    const Screenshot s = indexedScreenshot(1);
    library.insert(s);
    // The artifact row is deleted in the same write, just before the call. Clearing the search
    // text must not depend on that row, or the recognised text would remain searchable.
    library.write([id = s.id()](SqlConnection &c) {
        c.execute(QStringLiteral("DELETE FROM screenshot_intelligence_artifact WHERE screenshotId = ?"),
            uuidText(id));
        AppDatabase::invalidateIntelligence(c, id);
    });
    EXPECT_TRUE(search(library, s, "ocrText").isNull());
    EXPECT_EQ(search(library, s, "generatedName"), SqlValue(Screenshot::fallbackTitle(s.createdAt)));
}

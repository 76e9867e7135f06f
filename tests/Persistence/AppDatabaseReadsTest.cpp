/*
 * Runs the read calls of the database (one row by id, a check of which ids exist, cluster inputs,
 * keyset pages and text search) against real rows in a temporary library. Each test first fills
 * the library through the fixture, then waits for the read and compares the result with expected
 * sample numbers turned into ids. The expectations rest on sample numbers also being ages: a
 * higher number is a newer row, so newest first means descending numbers. Trashed and private
 * samples are mixed in because the reads treat them differently, above all where a cap limits how
 * far back a read may look.
 */
#include "AppDatabaseFeedTestSupport.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// GoogleTest builds a new fixture object for each test, so the tests share no rows and can reuse
// the same sample numbers without clashing.
class AppDatabaseReads : public ::testing::Test {
protected:
    void insertAll(const std::vector<Screenshot> &rows)
    {
        // The closure holds its own copy of the rows, so it does not depend on the temporary lists
        // that the tests pass in.
        library.write([rows](SqlConnection &db) {
            for (const Screenshot &s : rows)
                ScreenshotRow::insert(db, s);
        });
    }
    // The sample number is turned into its id first. An empty result means that no such row exists
    // or that the cap hides it.
    std::optional<Screenshot> byId(int n, std::optional<int64_t> cap)
    {
        return wait(library.db().screenshot(sampleId(n), cap));
    }
    // One keyset page as ids in the order returned, so a comparison checks order as well as
    // content. The cursor is exclusive: the page starts behind the position that the date and id
    // name.
    std::vector<QUuid> page(const QDateTime &after, std::optional<QString> afterID, int64_t limit,
        std::optional<QString> query = {}, std::optional<int64_t> cap = {})
    {
        return idsOf(wait(library.db().screenshotsPage(after, afterID, {}, query, {}, {}, cap, limit)));
    }

    TempLibrary library;
};

// The tests here depend on the trash date being set, not on its value.
Screenshot trashedSample(int n)
{
    Screenshot s = sampleScreenshot(n);
    s.trashedAt = utc("2025-05-01 00:00:00.000");
    return s;
}

Screenshot privateSample(int n)
{
    Screenshot s = sampleScreenshot(n);
    s.isPrivate = true;
    return s;
}

// Later than the date of any sample, so a page that starts here begins with the newest row.
const QDateTime distantFuture = QDateTime(QDate(4001, 1, 1), QTime(0, 0), Qt::UTC);

} // namespace

TEST_F(AppDatabaseReads, ScreenshotByIdWithinTheLibraryCap)
{
    Screenshot full = textScreenshot(1, QStringLiteral("every column"));
    full.featurePrint = QByteArray("fp");
    insertAll({ full, trashedSample(2), privateSample(3), sampleScreenshot(4) });

    const auto row = byId(1, std::nullopt);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->ocrText, QStringLiteral("every column")); // every column is read
    EXPECT_EQ(row->featurePrint, QByteArray("fp"));
    // No sample 9 was inserted, so an unknown id gives an empty optional instead of an error.
    EXPECT_FALSE(byId(9, std::nullopt));
    // Without a cap (or with one below 1) trash and private state do not matter.
    for (std::optional<int64_t> cap :
        { std::optional<int64_t>(), std::optional<int64_t>(0), std::optional<int64_t>(-1) }) {
        EXPECT_TRUE(byId(2, cap));
        EXPECT_TRUE(byId(3, cap));
    }
    // With a cap: never a trashed row; a private row inside the window is found.
    EXPECT_FALSE(byId(2, 10));
    EXPECT_TRUE(byId(3, 2));
    EXPECT_FALSE(byId(1, 2)); // beyond the newest 2 rows not in the trash (4 and 3)
    // Row 1 fits into a window of 3 because the trashed row 2 takes no place in it: the window is
    // 4, 3, 1. If trashed rows counted, it would be 4, 3, 2 and row 1 would be missed.
    EXPECT_TRUE(byId(1, 3));
}

TEST_F(AppDatabaseReads, ExistingIdsInBatchesAndWithinTheCap)
{
    std::vector<Screenshot> rows;
    for (int n = 1; n <= 5; ++n)
        rows.push_back(sampleScreenshot(n));
    rows.push_back(trashedSample(6));
    insertAll(rows);

    // An empty list of ids gives an empty set, although the library has rows.
    EXPECT_TRUE(wait(library.db().existingIDs({}, std::nullopt)).isEmpty());
    // 1,801 ids: three statements; the existing ones lie in different batches.
    std::vector<QUuid> ids;
    for (int i = 0; i < 1801; ++i)
        ids.push_back(QUuid::createUuid());
    // The known ids sit at the start, in the middle and at the end of the random ones, so a batch
    // that is skipped or overwrites the earlier results would lose one of them.
    ids[0] = sampleId(1);
    ids[950] = sampleId(6);
    ids[1800] = sampleId(5);
    ids.push_back(sampleId(5)); // a duplicate is harmless
    EXPECT_EQ(wait(library.db().existingIDs(ids, std::nullopt)),
        (QSet<QUuid> { sampleId(1), sampleId(6), sampleId(5) }));
    // A cap of 0 means no cap, so the trashed row 6 is still reported.
    EXPECT_EQ(wait(library.db().existingIDs(ids, 0)).size(), 3);
    // The newest two rows outside the trash are 5 and 4. Of the ids asked for, 1 is too old, 6 is
    // trashed and 4 is not in the list, which leaves 5.
    EXPECT_EQ(wait(library.db().existingIDs(ids, 2)), QSet<QUuid> { sampleId(5) });
}

// The callback may supply tokens for a row. An empty optional has them computed from the row's
// text, while a returned set is taken as it is.
TEST_F(AppDatabaseReads, ClusterInputsComeFromTheSafeCopiesAndReuseTokens)
{
    Screenshot a = textScreenshot(1, QStringLiteral("Quarterly report figures"));
    a.featurePrint = QByteArray("print-a");
    Screenshot empty = sampleScreenshot(2); // artifact row without text
    insertAll({ a, empty });

    EXPECT_TRUE(wait(library.db().clusterContentInputs({}, {})).isEmpty());
    EXPECT_TRUE(wait(library.db().clusterContentInputs({ QUuid::createUuid() }, {})).isEmpty());

    int calls = 0;
    const auto computed = wait(library.db().clusterContentInputs(sampleIds({ 1, 2, 3 }),
        [&calls](const QUuid &, const std::optional<QString> &, const std::optional<QByteArray> &) {
            ++calls;
            return std::optional<QSet<QString>>();
        }));
    // Three ids were asked for, but sample 3 was not inserted, so the callback runs for 1 and 2
    // and the result has two entries.
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(computed.size(), 2);
    // value() returns a temporary, which the const reference keeps alive until the end of the
    // test.
    const ScreenshotClusterContentInputs &first
        = computed.value(sampleId(1), ScreenshotClusterContentInputs(QUuid()));
    EXPECT_EQ(first.safeText(), QStringLiteral("Quarterly report figures"));
    EXPECT_EQ(first.safeFeaturePrint(), QByteArray("print-a"));
    EXPECT_EQ(
        first.tokens(), ScreenshotClusterContentInputs::tokens(QStringLiteral("Quarterly report figures")));
    EXPECT_TRUE(computed.value(sampleId(2), ScreenshotClusterContentInputs(QUuid())).tokens().isEmpty());

    // This word does not occur in the text of row 1, so finding it in the result shows that the
    // tokens came from the callback and were not computed again.
    const QSet<QString> cached { QStringLiteral("cached") };
    const auto reused = wait(library.db().clusterContentInputs(sampleIds({ 1 }),
        [&](const QUuid &id, const std::optional<QString> &text, const std::optional<QByteArray> &print) {
            EXPECT_EQ(id, sampleId(1));
            EXPECT_EQ(text, QStringLiteral("Quarterly report figures"));
            EXPECT_EQ(print, QByteArray("print-a"));
            return std::optional<QSet<QString>>(cached);
        }));
    EXPECT_EQ(reused.value(sampleId(1), ScreenshotClusterContentInputs(QUuid())).tokens(), cached);
}

TEST_F(AppDatabaseReads, KeysetPagesFollowTheFeedOrder)
{
    Screenshot tieA = sampleScreenshot(3);
    Screenshot tieB = sampleScreenshot(4);
    // With equal dates the id alone decides the order of 3 and 4. The feed runs by date
    // descending, then by id ascending, which is why 3 comes before 4 below.
    tieB.createdAt = tieA.createdAt;
    insertAll({ sampleScreenshot(1), textScreenshot(2, QStringLiteral("needle")), tieA, tieB,
        sampleScreenshot(5), privateSample(6), trashedSample(7) });

    // Rows 7 (trashed) and 6 (private) would lead this page by date, but both are left out.
    EXPECT_EQ(page(distantFuture, {}, 20), sampleIds({ 5, 3, 4, 2, 1 }));
    EXPECT_EQ(page(distantFuture, {}, 2), sampleIds({ 5, 3 }));
    // A cursor on the first of two equal dates continues with the second.
    EXPECT_EQ(page(tieA.createdAt, uuidText(sampleId(3)), 2), sampleIds({ 4, 2 }));
    // Without an id the cursor skips everything at its date.
    EXPECT_EQ(page(tieA.createdAt, {}, 20), sampleIds({ 2, 1 }));
    // The row holds the word in lower case, so this also checks that case is ignored.
    EXPECT_EQ(page(distantFuture, {}, 20, QStringLiteral("NEEDLE")), sampleIds({ 2 }));
    EXPECT_EQ(page(distantFuture, {}, 20, {}, 2), sampleIds({ 5 })); // 6 (private) takes a place
    const auto rows = wait(library.db().screenshotsPage(distantFuture, {}, {}, {}, {}, {}, {}, 1));
    ASSERT_EQ(rows.size(), 1u);
}

TEST_F(AppDatabaseReads, SearchScreenshotsReadsLiveRowsWithTheirTextAndBindsHostileQueries)
{
    Screenshot lines = textScreenshot(1, QStringLiteral("Invoice 100% paid"));
    lines.ocrLines = std::vector<OCRLine> { OCRLine {
        QStringLiteral("Invoice 100% paid"), Rect { 0.1, 0.1, 0.5, 0.1 }, 0.9f } };
    Screenshot ipad = textScreenshot(2, QStringLiteral("invoice under_score it's \"quoted\""));
    ipad.source = Screenshot::Source::ipad;
    Screenshot trashed = textScreenshot(3, QStringLiteral("invoice trashed"));
    trashed.trashedAt = utc("2025-05-01 00:00:00.000");
    Screenshot hidden = textScreenshot(4, QStringLiteral("invoice private"));
    hidden.isPrivate = true;
    // The text of row 5 is a decoy for wildcards. If the percent sign were one, "100%" would match
    // its "1000"; if the underscore were one, "0_p" would match its "0 p".
    insertAll({ lines, ipad, trashed, hidden, textScreenshot(5, QStringLiteral("unrelated 1000 paid")),
        textScreenshot(6, QStringLiteral("back\\slash")) });

    const auto search = [&](std::optional<QString> text, std::optional<Screenshot::Source> source = {},
                            std::optional<int64_t> cap = {}, int64_t pageSize = 20) {
        return idsOf(
            wait(library.db().searchScreenshots(distantFuture, {}, source, text, {}, {}, cap, pageSize)));
    };
    // Live, non-private rows, newest first, with the recognised text and lines read.
    const auto rows = wait(
        library.db().searchScreenshots(distantFuture, {}, {}, QStringLiteral("INVOICE"), {}, {}, {}, 20));
    // Rows 3 and 4 contain the word too, but are dropped as trashed and private.
    EXPECT_EQ(idsOf(rows), sampleIds({ 2, 1 }));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].ocrText, QStringLiteral("Invoice 100% paid"));
    ASSERT_TRUE(rows[1].ocrLines);
    EXPECT_EQ(rows[1].ocrLines->size(), 1u);

    struct Case {
        const char *name;
        QString text;
        // Sample numbers in the order the search must return them, newest first.
        std::vector<int> expected;
    };
    // The last case needs both words in the same row: row 2 has "invoice" without "paid", row 5
    // has "paid" without "invoice", and row 1 has both.
    const std::vector<Case> cases {
        { "no text", QString(), { 6, 5, 2, 1 } },
        { "blank", QStringLiteral(" \t\n "), { 6, 5, 2, 1 } },
        { "percent matches itself", QStringLiteral("100%"), { 1 } },
        { "a lone percent", QStringLiteral("%"), { 1 } },
        { "underscore matches itself", QStringLiteral("under_score"), { 2 } },
        { "underscore is no wildcard", QStringLiteral("0_p"), {} },
        { "single quote", QStringLiteral("it's"), { 2 } },
        { "double quotes", QStringLiteral("\"quoted\""), { 2 } },
        { "SQL in the text", QStringLiteral("'; DROP TABLE screenshot; --"), {} },
        { "backslash", QStringLiteral("back\\slash"), { 6 } },
        { "control characters", QStringLiteral("inv\x01oice\x7f"), {} },
        { "NUL in a term", QStringLiteral("invoice") + QChar(0) + QStringLiteral("x"), {} },
        { "every piece must match", QStringLiteral("invoice paid"), { 1 } },
    };
    // A failed expectation does not stop the loop, so the name tells which of the cases went
    // wrong.
    for (const Case &c : cases) {
        std::vector<QUuid> expected;
        for (int n : c.expected)
            expected.push_back(sampleId(n));
        EXPECT_EQ(search(c.text), expected) << c.name;
    }
    // An absent text gives the same rows as the null string in the first case, which arrives as an
    // optional that holds a value.
    EXPECT_EQ(search(std::nullopt), sampleIds({ 6, 5, 2, 1 }));
    EXPECT_EQ(search(QStringLiteral("invoice"), Screenshot::Source::ipad), sampleIds({ 2 }));
    // Row 1 keeps the source that its sample was built with, whereas row 2 was set to the iPad, so
    // the two filters split the matches of "invoice" between them.
    EXPECT_EQ(search(QStringLiteral("invoice"), Screenshot::Source::macos), sampleIds({ 1 }));
    EXPECT_EQ(search({}, {}, {}, 1), sampleIds({ 6 }));
    // The cap counts the newest rows outside the trash, private ones included (6, 5, 4).
    EXPECT_EQ(search({}, {}, 3), sampleIds({ 6, 5 }));
    // The table survived the hostile text.
    EXPECT_EQ(wait(library.db().screenshotCount()), 6);
}

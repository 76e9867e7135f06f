/*
 * Checks how a typed query becomes an SQL condition, which rows that condition finds, how rows are
 * ranked by embedding similarity, and that feed reads return the same rows whichever way SQLite
 * reaches them. Text searches go through matching(), which runs the scanning condition and the one
 * using the full-text index on the same library and compares them before a test looks at the ids.
 * The feed tests do the same on a larger scale: rowsOf() and countOf() read with or without
 * indexes, and plainRequest() supplies the scanning reference. Rows must be inserted before the
 * reads, and a dropped index is followed by library.open(), so that the reads run as they would
 * after a relaunch.
 */
#include "AppDatabaseFeedTestSupport.h"

#include "Drawing/Stroke.h"
#include "Persistence/AppDatabaseFeedQuery.h"

#include <gtest/gtest.h>

#include <random>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// The condition for a single term, with one placeholder for each searched column, so a term takes
// three equal arguments. The doubled backslash is C++ escaping: SQL sees a single one as the
// escape character.
const QString clause = QStringLiteral(
    "(screenshot_fts.ocrText LIKE ? ESCAPE '\\' OR screenshot_fts.tagsText LIKE ? ESCAPE '\\' OR "
    "screenshot_fts.generatedName LIKE ? ESCAPE '\\')");

// Runs a text condition alone, with no trash or privacy filter. The ORDER BY makes the id lists
// comparable with ==, whatever order the chosen plan visits the rows in.
std::vector<QUuid> run(TempLibrary &library, const std::optional<AppDatabase::TextCondition> &condition)
{
    // A blank query has no condition and gives an empty list here, without a read. In a feed
    // request the same missing condition means no restriction at all, as in plainRequest().
    if (!condition)
        return {};
    return library.read([condition](SqlConnection &db) {
        SqlStatement statement = db.prepare(QStringLiteral("SELECT id FROM screenshot WHERE ")
            + condition->sql + QStringLiteral(" ORDER BY id"));
        // SQLite numbers its parameters from 1, not 0. The condition's placeholders are the only
        // ones in this statement.
        statement.bindRange(1, condition->arguments);
        std::vector<QUuid> ids;
        while (statement.step())
            ids.push_back(*parseUuid(statement.text(0)));
        return ids;
    });
}

// The ids whose rows match the query's text condition, in id order. The condition that
// consults the full-text index first must find exactly the same rows.
std::vector<QUuid> matching(TempLibrary &library, const QString &query)
{
    const std::vector<QUuid> plain = run(library, AppDatabase::textCondition(query));
    // This check is not fatal: a difference is reported with the query, and the caller still gets
    // the scanning result to compare with its expected ids.
    EXPECT_EQ(run(library, AppDatabase::indexedTextCondition(query)), plain) << query.toStdString();
    return plain;
}

using Filter = AppDatabaseFeedQuery::Filter;

// The request's rows in feed order (at most limit), read from table "screenshot" with the
// given index clause (added to the request's own).
std::vector<Screenshot> rowsOf(SqlConnection &db, const AppDatabaseFeedQuery &request,
    const QString &projection, int64_t limit, const char *indexClause)
{
    // The two-argument arg() fills both places in one pass, so a percent sign followed by a digit
    // inside the projection would not be taken for a place marker. The id in the ORDER BY decides
    // between equal creation times; without it two plans could return such rows in different
    // orders and cut them differently at the limit.
    SqlStatement statement = request.prepare(db,
        QStringLiteral("SELECT %1 FROM screenshot %2").arg(projection, QLatin1String(indexClause)),
        QStringLiteral(" ORDER BY createdAt DESC, id ASC LIMIT ?"), { SqlValue(limit) });
    return ScreenshotRow::fetchAll(statement);
}

// Gives -1 when no row comes back, a value that COUNT(*) cannot produce, so a failed read is not
// mistaken for an empty result.
int64_t countOf(SqlConnection &db, const AppDatabaseFeedQuery &request, const char *indexClause)
{
    SqlStatement statement = request.prepare(
        db, QStringLiteral("SELECT COUNT(*) FROM screenshot %1").arg(QLatin1String(indexClause)), {});
    return statement.step() ? statement.int64(0) : -1;
}

// The feed filter's conditions as plain SQL, with the condition that checks the text of every
// search row instead of the feed's text condition (the filters of the test below only).
AppDatabaseFeedQuery plainRequest(const Filter &filter)
{
    // Handles origin, query, createdFrom and libraryCap only. A test that sets another filter
    // field would compare two different requests unless the field is added here too.
    AppDatabaseFeedQuery request;
    request.add(QStringLiteral("trashedAt IS NULL"));
    request.add(QStringLiteral("NOT isPrivate"));
    if (filter.origin)
        request.add(AppDatabaseFeedQuery::originCondition(), SqlValue(toString(*filter.origin)));
    // A query that is set but blank yields no condition, so it leaves the rows unrestricted just
    // like a missing query.
    if (const auto condition = filter.query ? AppDatabase::textCondition(*filter.query) : std::nullopt)
        request.add(condition->sql, condition->arguments);
    if (filter.createdFrom)
        request.add(QStringLiteral("createdAt >= ?"), AppDatabaseFeedQuery::dateValue(*filter.createdFrom));
    // The cap counts private rows as well, although they are not shown: with a cap of 5 and one
    // private row among the five newest outside the trash, 4 rows remain.
    if (filter.libraryCap)
        request.add(AppDatabaseFeedQuery::libraryCapCondition(), SqlValue(*filter.libraryCap));
    return request;
}

} // namespace

// The terms are trimmed, split at the tab and lower-cased. Arguments are grouped by term, not by
// column: three times invoice, then three times 2024, in the order of the placeholders in the
// joined clauses.
TEST(AppDatabaseTextCondition, TwoTermsGiveTwoClausesAndSixArguments)
{
    const auto condition = AppDatabase::textCondition(QStringLiteral("  Invoice\t2024\n"));
    ASSERT_TRUE(condition);
    EXPECT_EQ(condition->sql,
        QStringLiteral("id IN (\n    SELECT screenshot.id FROM screenshot\n"
                       "    JOIN screenshot_fts ON screenshot_fts.rowid = screenshot.rowid\n    WHERE ")
            + clause + QStringLiteral(" AND ") + clause + QStringLiteral("\n)"));
    EXPECT_EQ(condition->arguments,
        (QStringList { QStringLiteral("%invoice%"), QStringLiteral("%invoice%"), QStringLiteral("%invoice%"),
            QStringLiteral("%2024%"), QStringLiteral("%2024%"), QStringLiteral("%2024%") }));
}

// The last query consists of a no-break space, an em space and an ideographic space, so blankness
// is not judged by ASCII spaces alone.
TEST(AppDatabaseTextCondition, BlankQueriesGiveNoCondition)
{
    for (const QString &query : { QString(), QStringLiteral("   "), QStringLiteral(" \t\r\n "),
             QString::fromUtf8("\u00a0\u2003\u3000") })
        EXPECT_FALSE(AppDatabase::textCondition(query)) << query.toStdString();
}

TEST(AppDatabaseTextCondition, WideSpacesSeparateTerms)
{
    const auto condition = AppDatabase::textCondition(QString::fromUtf8("a\u00a0b\u2003c"));
    ASSERT_TRUE(condition);
    EXPECT_EQ(condition->arguments.size(), 9);
}

// Backslashes have to be doubled before the wildcards are escaped. The query \% becomes \\% and
// then \\\%, which is a literal backslash and a literal percent sign. In the other order, the
// backslash added for the percent sign would be doubled too, giving \\\\% and leaving the percent
// sign a wildcard.
TEST(AppDatabaseTextCondition, WildcardsAndBackslashesAreEscapedInOrder)
{
    struct Case {
        const char *query;
        const char *pattern;
    };
    for (const Case &c :
        { Case { "50%", "%50\\%%" }, Case { "a_b", "%a\\_b%" }, Case { "c:\\x", "%c:\\\\x%" },
            Case { "\\%", "%\\\\\\%%" }, Case { "STRASSE", "%strasse%" }, Case { "ÉCOLE", "%école%" } }) {
        const auto condition = AppDatabase::textCondition(QString::fromUtf8(c.query));
        ASSERT_TRUE(condition);
        // Checking the first argument is enough, since the test of two terms above shows that a
        // term's three arguments are equal.
        EXPECT_EQ(condition->arguments.first(), QString::fromUtf8(c.pattern)) << c.query;
    }
}

// Terms are joined by AND, but each may be found in a different column. Row 1 has invoice in its
// text and reminder in its name, row 3 has both in its tags, and row 2 lacks reminder.
TEST(AppDatabaseTextSearch, EveryTermMustMatchInOneOfTheThreeColumns)
{
    TempLibrary library;
    Screenshot both = textScreenshot(1, QStringLiteral("Quarterly invoice from ACME"));
    both.generatedName = QStringLiteral("Payment reminder");
    Screenshot textOnly = textScreenshot(2, QStringLiteral("invoice draft"));
    Screenshot tagged = textScreenshot(3, QStringLiteral("nothing here"));
    tagged.tags = std::vector<QString> { QStringLiteral("Invoice"), QStringLiteral("Reminder") };
    for (const Screenshot &s : { both, textOnly, tagged })
        library.insert(s);

    EXPECT_EQ(matching(library, QStringLiteral("invoice reminder")), sampleIds({ 1, 3 }));
    EXPECT_EQ(matching(library, QStringLiteral("INVOICE")), sampleIds({ 1, 2, 3 }));
    EXPECT_EQ(matching(library, QStringLiteral("invoice missing")), sampleIds({}));
}

// SQLite's own LIKE folds only ASCII letters by default, so these matches need both sides
// lower-cased beforehand: the query by the condition, the stored text on its way into the search
// row. The ß stays one letter and is not turned into ss.
TEST(AppDatabaseTextSearch, CaseInsensitiveBeyondAscii)
{
    TempLibrary library;
    library.insert(textScreenshot(1, QString::fromUtf8("Rue de l'École, Straße")));
    EXPECT_EQ(matching(library, QString::fromUtf8("ÉCOLE")), sampleIds({ 1 }));
    EXPECT_EQ(matching(library, QString::fromUtf8("STRAßE")), sampleIds({ 1 }));
}

// The rows come in pairs that differ only where a wildcard or a lost backslash would let the wrong
// one in: an unescaped my_doc would also find myxdoc, and an unescaped 50% would also find row 2.
TEST(AppDatabaseTextSearch, LikeMetacharactersMatchThemselves)
{
    TempLibrary library;
    library.insert(textScreenshot(1, QStringLiteral("discount 50% today")));
    library.insert(textScreenshot(2, QStringLiteral("50 items, 5000 left")));
    library.insert(textScreenshot(3, QStringLiteral("file my_doc.txt")));
    library.insert(textScreenshot(4, QStringLiteral("file myxdoc.txt")));
    library.insert(textScreenshot(5, QStringLiteral("path c:\\temp")));
    library.insert(textScreenshot(6, QStringLiteral("path c:temp")));

    EXPECT_EQ(matching(library, QStringLiteral("50%")), sampleIds({ 1 }));
    EXPECT_EQ(matching(library, QStringLiteral("my_doc")), sampleIds({ 3 }));
    EXPECT_EQ(matching(library, QStringLiteral("c:\\temp")), sampleIds({ 5 }));
    EXPECT_EQ(matching(library, QStringLiteral("%")), sampleIds({ 1 }));
    EXPECT_EQ(matching(library, QStringLiteral("50 left")), sampleIds({ 2 })); // a short term
    // The quote belongs to the second term, and row 3 has a dot before txt, so nothing matches.
    // The unpaired quote must also not upset the MATCH expression of the indexed condition, which
    // matching() runs as well.
    EXPECT_EQ(matching(library, QStringLiteral("my_doc \"txt")), sampleIds({}));
    // Quotes, minus signs and OR are plain characters, not operators.
    EXPECT_EQ(matching(library, QStringLiteral("\"discount\" OR")), sampleIds({}));
}

// A trigram index can only look up terms of at least three characters. Here say, "hi" with its
// quotes, and 50% are long enough, while to and ok have two characters and are checked with LIKE.
TEST(AppDatabaseTextSearch, IndexedConditionLooksUpLongTermsAndChecksEveryTerm)
{
    const auto condition = AppDatabase::indexedTextCondition(QStringLiteral("Say \"HI\" to 50% ok"));
    ASSERT_TRUE(condition);
    EXPECT_TRUE(condition->sql.startsWith(QStringLiteral("rowid IN (")));
    EXPECT_TRUE(condition->sql.contains(QStringLiteral("WHERE screenshot_fts MATCH ? AND (")));
    // One phrase argument for the long terms, then the three patterns of each short one.
    ASSERT_EQ(condition->arguments.size(), 1 + 2 * 3);
    // Terms are wrapped in double quotes so that FTS5 reads them as strings and not as operators.
    // A quote inside such a string is doubled, which is why "hi" ends up between three quotes on
    // either side.
    EXPECT_EQ(condition->arguments.first(), QStringLiteral("\"say\" AND \"\"\"hi\"\"\" AND \"50%\""));
    EXPECT_EQ(condition->arguments.at(1), QStringLiteral("%to%"));
    EXPECT_EQ(condition->arguments.at(4), QStringLiteral("%ok%"));
    // Only short terms: no index lookup at all.
    EXPECT_EQ(AppDatabase::indexedTextCondition(QStringLiteral("ab c")),
        AppDatabase::textCondition(QStringLiteral("ab c")));

    TempLibrary library;
    library.insert(textScreenshot(1, QStringLiteral("they say \"hi\" to 50% of ok people")));
    library.insert(textScreenshot(2, QStringLiteral("say hi to 50 ok")));
    // Row 2 has neither hi in quotes nor a percent sign after 50. In the next search hi is typed
    // without quotes, so it is found in both rows.
    EXPECT_EQ(matching(library, QStringLiteral("Say \"HI\" to 50% ok")), sampleIds({ 1 }));
    EXPECT_EQ(matching(library, QStringLiteral("SAY hi")), sampleIds({ 1, 2 }));
}

// Both texts contain account, so finding only row 2 shows that the redacted row is left out
// because of its annotation and not for lack of the word.
TEST(AppDatabaseTextSearch, RedactedScreenshotIsNotFoundByItsText)
{
    TempLibrary library;
    Screenshot redacted = textScreenshot(1, QStringLiteral("secret account 12345"));
    redacted.annotations
        = std::vector<Stroke> { *Stroke::fromJson(*parseJson(strokeJson("redact").toUtf8())) };
    library.insert(redacted);
    library.insert(textScreenshot(2, QStringLiteral("public account")));
    EXPECT_EQ(matching(library, QStringLiteral("account")), sampleIds({ 2 }));
    EXPECT_EQ(matching(library, QStringLiteral("secret")), sampleIds({}));
}

TEST(AppDatabaseSimilarIds, ThresholdInclusiveMostSimilarFirstLiveAndVisibleOnly)
{
    TempLibrary library;
    // The vectors of two numbers below have length 1, so their similarity to this query is simply
    // their first component: 0.6 for row 1 and 0.9 for row 3, since 0.81 + 0.19 = 1.
    const QByteArray query = embeddingBytes({ 1, 0 });
    auto withEmbedding = [](int n, std::vector<float> v) {
        Screenshot s = sampleScreenshot(n);
        s.sentenceEmbedding = embeddingBytes(v);
        return s;
    };
    library.insert(withEmbedding(1, { 0.6f, 0.8f })); // 0.6
    library.insert(withEmbedding(2, { 1, 0 })); // 1.0
    library.insert(withEmbedding(3, { 0.9f, 0.43588989f })); // 0.9
    library.insert(withEmbedding(4, { 0, 1 })); // 0
    // Rows 5 and 6 equal the query and would score 1. If the trash or privacy check failed, they
    // would show up at every threshold below.
    Screenshot trashed = withEmbedding(5, { 1, 0 });
    trashed.trashedAt = utc("2025-04-01 00:00:00.000");
    library.insert(trashed);
    Screenshot hidden = withEmbedding(6, { 1, 0 });
    hidden.isPrivate = true;
    library.insert(hidden);
    library.insert(withEmbedding(7, { 1, 0, 0 })); // another length scores 0
    library.insert(sampleScreenshot(8)); // no embedding

    auto similar = [&](double threshold, int64_t limit) {
        return library.read([&](SqlConnection &db) {
            return AppDatabase::similarScreenshotIDs(db, query, threshold, limit);
        });
    };
    // Through the index of the visible embedded rows, then by reading every row once it is gone.
    for (const bool indexed : { true, false }) {
        // The round with the index has to come first, because dropping it changes the library for
        // the rest of the test. The rows are the same in both rounds.
        SCOPED_TRACE(indexed);
        if (!indexed) {
            library.write([](SqlConnection &db) {
                db.executeScript(QStringLiteral("DROP INDEX screenshot_visible_embedded"));
            });
            library.open(); // a relaunch finds the index missing
        }
        EXPECT_EQ(similar(0.7, 10), sampleIds({ 2, 3 }));
        EXPECT_EQ(similar(0.5, 10), sampleIds({ 2, 3, 1 }));
        // The limit keeps the best scores: of rows 2, 3 and 1, which pass the threshold, the
        // weakest is cut.
        EXPECT_EQ(similar(0.5, 2), sampleIds({ 2, 3 }));
        // Exactly at the threshold: the stored vector equals the query, similarity 1.
        EXPECT_EQ(similar(1.0, 10).size(), 1u);
    }
}

// The odd rows 1, 3, 5 and 7 are receipts. Row 3 is private and row 5 is in the trash, which
// leaves 7 and 1, newest first.
TEST(AppDatabaseTextSearch, FeedReadsWithoutTheVisibleRowsIndexGiveTheSameWindow)
{
    TempLibrary library;
    for (int n = 1; n <= 8; ++n) {
        Screenshot s = textScreenshot(n, n % 2 ? QStringLiteral("receipt %1").arg(n) : QStringLiteral("note"));
        s.isPrivate = n == 3;
        if (n == 5)
            s.trashedAt = utc("2025-04-01 00:00:00.000");
        library.insert(s);
    }
    // Takes one window that searches for receipt and one without a query but with a library cap of
    // 5, so both kinds of request are compared before and after the index is dropped.
    auto windows = [&] {
        return std::pair(wait(library.db().fetchWindow({}, QStringLiteral("receipt"), {}, {}, {}, {}, 200)),
            wait(library.db().fetchWindow({}, {}, {}, {}, {}, 5, 200)));
    };
    const auto indexed = windows();
    EXPECT_EQ(indexed.first.totalCount, 2);
    EXPECT_EQ(indexed.first.ids, sampleIds({ 7, 1 }));
    library.write([](SqlConnection &db) { db.executeScript(QStringLiteral("DROP INDEX screenshot_visible")); });
    library.open(); // a relaunch finds the index missing
    const auto plain = windows();
    EXPECT_EQ(plain.first, indexed.first);
    EXPECT_EQ(plain.second, indexed.second);
    // Row 5 is in the trash, so the cap takes rows 8, 7, 6, 4 and 3; row 3 is private and is not
    // counted.
    EXPECT_EQ(plain.second.totalCount, 4); // the five newest not in the trash, one of them private
}

TEST(AppDatabaseSimilarIds, UnparsableIdsAreSkippedAfterTheLimit)
{
    TempLibrary library;
    Screenshot good = sampleScreenshot(1);
    good.sentenceEmbedding = embeddingBytes({ 1, 0 });
    library.insert(good);
    library.write([](SqlConnection &db) {
        // Plain SQL is needed to store an id that is no UUID, as the sample rows carry valid ones.
        // The row has the same embedding as the good one, so it passes the threshold too.
        db.execute(
            QStringLiteral("INSERT INTO screenshot (id, source, sourceLocalId, sha256, createdAt, width, "
                           "height, sentenceEmbedding) VALUES ('not-a-uuid', 'macos', 'x', x'01', "
                           "'2025-01-01 00:00:00.000', 1, 1, ?)"),
            embeddingBytes({ 1, 0 }));
    });
    const auto ids = library.read([](SqlConnection &db) {
        return AppDatabase::similarScreenshotIDs(db, embeddingBytes({ 1, 0 }), 0.7, 10);
    });
    // The limit of 10 has room for both rows, so the second one is missing because of its id and
    // not because it was cut off. It must not make the whole call fail.
    EXPECT_EQ(ids, sampleIds({ 1 }));
}

// Equal results cannot show that the index is used, so this test reads the query plan. EXPLAIN
// QUERY PLAN describes the steps without running the search.
TEST(AppDatabaseTextSearch, FeedSearchUsesTheTrigramIndex)
{
    TempLibrary library;
    const auto condition = AppDatabase::indexedTextCondition(QStringLiteral("receipt"));
    ASSERT_TRUE(condition);
    const QStringList plan = library.read([condition](SqlConnection &db) {
        SqlStatement statement
            = db.prepare(QStringLiteral("EXPLAIN QUERY PLAN SELECT id FROM screenshot WHERE ")
                + condition->sql + QStringLiteral(" ORDER BY createdAt DESC, id ASC LIMIT 200"));
        statement.bindRange(1, condition->arguments);
        QStringList details;
        // Column 3 of the plan's rows holds the readable description. In the text expected below,
        // M stands for a MATCH constraint handed to the full-text table; a plain scan of that
        // table would not have it.
        while (statement.step())
            details.append(statement.text(3));
        return details;
    });
    EXPECT_TRUE(plan.join(QLatin1Char('\n')).contains(QStringLiteral("VIRTUAL TABLE INDEX 0:M")))
        << plan.join(QLatin1Char('\n')).toStdString();
}

TEST(AppDatabaseTextSearch, IndexedAndScanningConditionsAgreeOnVariedText)
{
    // A small alphabet with case pairs, wildcards, quotes and letters beyond ASCII, so that
    // random texts and queries share many substrings of every length.
    const QString alphabet = QString::fromUtf8("abAB%_\\\"äÄßéÉσΣ1 ");
    // The fixed seed repeats the same texts and queries on each run, so a reported difference can
    // be reproduced.
    std::mt19937 random(20241214);
    auto randomText = [&](int length) {
        QString text;
        for (int i = 0; i < length; ++i)
            text += alphabet.at(int(random() % alphabet.size()));
        return text;
    };
    TempLibrary library;
    library.write([&](SqlConnection &db) {
        for (int n = 1; n <= 40; ++n) {
            Screenshot s = textScreenshot(n, randomText(60));
            s.generatedName = randomText(12);
            s.tags = std::vector<QString> { randomText(5), randomText(5) };
            ScreenshotRow::insert(db, s);
        }
    });
    int nonEmpty = 0;
    for (int i = 0; i < 150; ++i) {
        // Queries have 2 to 8 characters and may contain spaces, so they mix terms long enough for
        // the index with shorter ones, and some may be blank.
        const QString query = randomText(2 + int(random() % 7));
        nonEmpty += matching(library, query).empty() ? 0 : 1; // compares both conditions
    }
    // Guards against a hollow success: two conditions that found nothing would agree as well.
    EXPECT_GT(nonEmpty, 20);
}

TEST(AppDatabaseTextSearch, EveryPlanGivesTheSameRowsAndCount)
{
    // Few distinct letters, so that queries match anywhere from no row to every row; equal
    // creation times, so that the id decides the order of some rows.
    const QString alphabet = QStringLiteral("abcab ");
    std::mt19937 random(20261214);
    auto randomText = [&](int length) {
        QString text;
        for (int i = 0; i < length; ++i)
            text += alphabet.at(int(random() % alphabet.size()));
        return text;
    };
    TempLibrary library;
    library.write([&](SqlConnection &db) {
        for (int n = 1; n <= 60; ++n) {
            Screenshot s = textScreenshot(n, randomText(40));
            // Sixty rows share 20 possible minutes, so equal creation times are certain and the
            // order by id is put to the test.
            s.createdAt = utc("2025-03-01 08:00:00.000").addSecs(60 * int(random() % 20));
            s.source = random() % 3 == 0 ? Screenshot::Source::iphone : Screenshot::Source::macos;
            s.isPrivate = random() % 8 == 0;
            if (random() % 8 == 0)
                s.trashedAt = utc("2025-05-01 00:00:00.000");
            ScreenshotRow::insert(db, s);
        }
    });
    const QString projection = AppDatabaseFeedQuery::listProjection(true, true);
    int compared = 0;
    for (int i = 0; i < 120; ++i) {
        AppDatabaseFeedQuery::Filter filter;
        // Random spaces can split these words further, so terms too short for the index occur here
        // as well.
        filter.query = randomText(3 + int(random() % 3)) + QLatin1Char(' ') + randomText(3);
        // Now and then the feed itself, without a query.
        if (i % 10 == 9)
            filter.query.reset();
        const std::string label = filter.query ? filter.query->toStdString() : "(feed)";
        if (random() % 3 == 0)
            filter.origin = ScreenshotOrigin::imported;
        // Lies inside the 20 minutes used above, so it cuts off the rows of minutes 0 to 6 and
        // keeps the others.
        if (random() % 4 == 0)
            filter.createdFrom = utc("2025-03-01 08:07:00.000");
        if (random() % 4 == 0)
            filter.libraryCap = 1 + int64_t(random() % 50);
        const int64_t limit = 1 + int64_t(random() % 12);
        // The last argument limits how many matches may be listed and sorted. For a query, 0 makes
        // any match one too many, so the feed is walked; 1000 exceeds the 60 rows, so the list
        // always fits.
        const auto [walked, sorted] = library.read([&](SqlConnection &db) {
            return std::pair(AppDatabaseFeedQuery::fetchRows(db, filter, projection, limit, 0),
                AppDatabaseFeedQuery::fetchRows(db, filter, projection, limit, 1000));
        });
        // The ids are compared first because they make a short message with the query in it; the
        // next check covers the remaining columns.
        EXPECT_EQ(idsOf(sorted), idsOf(walked)) << label;
        EXPECT_EQ(sorted, walked);
        compared += walked.empty() ? 0 : 1;

        // The same rows and count through the visible-rows index (which every request of the
        // feed filter names), and by reading every row with the plain condition.
        const auto feed = AppDatabaseFeedQuery::feedFilter(filter);
        const auto plain = plainRequest(filter);
        // The names must follow the order of the tuple below: the four counts have the same type,
        // so a swap would still compile. The reads marked NOT INDEXED serve as the reference,
        // because SQLite may use no index on the screenshot table for them.
        const auto [viaIndex, viaRows, countViaIndex, countViaRows, counted, countedAmongMatches]
            = library.read([&](SqlConnection &db) {
            return std::make_tuple(rowsOf(db, feed, projection, limit, ""),
                rowsOf(db, plain, projection, limit, "NOT INDEXED"), countOf(db, feed, ""),
                countOf(db, plain, "NOT INDEXED"), AppDatabaseFeedQuery::count(db, feed),
                AppDatabaseFeedQuery::countRows(db, filter));
        });
        EXPECT_EQ(idsOf(viaIndex), idsOf(viaRows)) << label;
        EXPECT_EQ(idsOf(walked), idsOf(viaRows)) << label;
        EXPECT_EQ(countViaIndex, countViaRows) << label;
        EXPECT_EQ(counted, countViaRows) << label;
        EXPECT_EQ(countedAmongMatches, countViaRows) << label;
    }
    EXPECT_GT(compared, 30);
}

// All five rows match and three are wanted. With a length of 2 the list overflows, and sorting
// just those two could not give three rows. With a length of 5 the list holds exactly all matches,
// the largest case that needs no walk.
TEST(AppDatabaseTextSearch, ALongListOfMatchesWalksTheFeed)
{
    TempLibrary library;
    library.write([](SqlConnection &db) {
        for (int n = 1; n <= 5; ++n)
            ScreenshotRow::insert(db, textScreenshot(n, QStringLiteral("receipt %1").arg(n)));
    });
    AppDatabaseFeedQuery::Filter filter;
    filter.query = QStringLiteral("receipt");
    const QString projection = AppDatabaseFeedQuery::listProjection(true, false);
    // A list shorter than the matches is abandoned for the walk; both find the newest three.
    for (int64_t length : { 2, 5 }) {
        const auto rows = library.read([&](SqlConnection &db) {
            return AppDatabaseFeedQuery::fetchRows(db, filter, projection, 3, length);
        });
        EXPECT_EQ(idsOf(rows), sampleIds({ 5, 4, 3 })) << length;
    }
}

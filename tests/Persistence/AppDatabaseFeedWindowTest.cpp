#include "AppDatabaseFeedTestSupport.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

using Source = Screenshot::Source;
using Window = AppDatabase::ScreenshotWindow;

class AppDatabaseFeedWindow : public ::testing::Test {
protected:
    // Inserts the records in one transaction.
    void insertAll(const std::vector<Screenshot> &rows)
    {
        library.write([rows](SqlConnection &db) {
            for (const Screenshot &s : rows)
                ScreenshotRow::insert(db, s);
        });
    }
    // Records 1..count; a higher n is newer.
    void insertRange(int first, int last)
    {
        std::vector<Screenshot> rows;
        for (int n = first; n <= last; ++n)
            rows.push_back(sampleScreenshot(n));
        insertAll(rows);
    }
    void execute(const QString &sql)
    {
        library.write([sql](SqlConnection &db) { db.execute(sql); });
    }

    Window window(int64_t limit, std::optional<int64_t> cap = std::nullopt, std::optional<QString> query = {},
        std::optional<QByteArray> embedding = {}, std::optional<ScreenshotOrigin> origin = {},
        std::optional<QDateTime> from = {}, std::optional<QDateTime> to = {})
    {
        return wait(library.db().fetchWindow(origin, query, embedding, from, to, cap, limit));
    }

    std::vector<Screenshot> searchRows(std::optional<int64_t> cap, std::optional<QString> query = {},
        std::optional<QByteArray> embedding = {})
    {
        Recorder<std::vector<Screenshot>> recorder;
        auto observation = library.db().observeSearchRows(
            {}, query, embedding, {}, {}, cap, recorder.onValue(), recorder.onError());
        EXPECT_TRUE(recorder.waitFor(1));
        return recorder.values.empty() ? std::vector<Screenshot>() : recorder.values.front();
    }

    TempLibrary library;
};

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

Screenshot embedded(int n, std::vector<float> v)
{
    Screenshot s = sampleScreenshot(n);
    s.sentenceEmbedding = embeddingBytes(v);
    return s;
}

} // namespace

TEST_F(AppDatabaseFeedWindow, FeedOrderIsNewestFirstThenIdAndShowsOnlyVisibleLiveRows)
{
    Screenshot tieA = sampleScreenshot(6);
    Screenshot tieB = sampleScreenshot(7);
    tieB.createdAt = tieA.createdAt; // equal dates: the smaller id first
    insertAll({ sampleScreenshot(1), trashedSample(2), sampleScreenshot(3), privateSample(4),
        sampleScreenshot(5), tieB, tieA });

    const Window w = window(200);
    EXPECT_EQ(w.ids, sampleIds({ 6, 7, 5, 3, 1 }));
    EXPECT_EQ(idsOf(w.rows), w.ids);
    EXPECT_EQ(w.idSet, QSet<QUuid>(w.ids.begin(), w.ids.end()));
    EXPECT_EQ(w.totalCount, 5);
}

TEST_F(AppDatabaseFeedWindow, LimitPagesTheWindowButNotTheCountAndIsAtLeastOne)
{
    insertRange(1, 5);
    EXPECT_EQ(window(2).ids, sampleIds({ 5, 4 }));
    EXPECT_EQ(window(2).totalCount, 5);
    EXPECT_EQ(window(4).ids, sampleIds({ 5, 4, 3, 2 }));
    EXPECT_EQ(window(0).ids, sampleIds({ 5 }));
    EXPECT_EQ(window(-3).ids, sampleIds({ 5 }));
}

// Each way a screenshot comes in, as the rows record it, and the origin it is shown under.
std::vector<Screenshot> rowsOfEveryOrigin()
{
    Screenshot captured = sampleScreenshot(1);
    captured.sourceLocalId = QStringLiteral("capture-0C5E3A1B-0000-4000-8000-000000000001");
    captured.deviceMetadata = DeviceMetadata(QString(), QString(), std::nullopt, QStringLiteral("Editor"));
    Screenshot found = sampleScreenshot(2); // found in this computer's screenshot folder
    found.sourceLocalId = QStringLiteral("/home/user/Pictures/Screenshots/Screenshot.png");
    Screenshot opened = sampleScreenshot(3);
    opened.sourceLocalId = QStringLiteral("file:5D0E3A1B-0000-4000-8000-000000000003");
    Screenshot phone = sampleScreenshot(4);
    phone.source = Source::iphone;
    phone.sourceLocalId = QStringLiteral("/home/user/Pictures/Screenshots/IMG_0004.PNG");
    Screenshot elsewhere = sampleScreenshot(5);
    elsewhere.sourceLocalId = QStringLiteral("capture-7A2B3C4D-0000-4000-8000-000000000005");
    elsewhere.deviceMetadata = DeviceMetadata();
    elsewhere.deviceMetadata->capturedOnDevice = QStringLiteral("work-laptop");
    Screenshot unknown = sampleScreenshot(6);
    unknown.source = Source::unknown;
    return { captured, found, opened, phone, elsewhere, unknown };
}

TEST_F(AppDatabaseFeedWindow, OriginFilterKeepsOnlyThatOriginAsTheRecordSaysIt)
{
    const std::vector<Screenshot> rows = rowsOfEveryOrigin();
    insertAll(rows);
    // A device metadata text that is not JSON reads as none, in the filter as in the row.
    Screenshot broken = sampleScreenshot(7);
    broken.sourceLocalId = QStringLiteral("capture-7");
    insertAll({ broken });
    execute(QStringLiteral(
        "UPDATE screenshot SET deviceMetadataJSON = '{capturedOnDevice' WHERE sourceLocalId = 'capture-7'"));
    struct Case {
        ScreenshotOrigin origin;
        std::vector<QUuid> ids;
    };
    const Case cases[] = {
        { ScreenshotOrigin::thisComputer, sampleIds({ 7, 6, 2, 1 }) },
        { ScreenshotOrigin::otherComputers, sampleIds({ 5 }) },
        { ScreenshotOrigin::imported, sampleIds({ 4, 3 }) },
    };
    for (const Case &c : cases) {
        const Window w = window(200, {}, {}, {}, c.origin);
        EXPECT_EQ(w.ids, c.ids) << toString(c.origin).toStdString();
        EXPECT_EQ(w.totalCount, int64_t(c.ids.size())) << toString(c.origin).toStdString();
        // The record in memory is given the same origin as the query gives its row.
        for (const Screenshot &row : w.rows)
            EXPECT_EQ(originOf(row), c.origin) << row.sourceLocalId.toStdString();
    }
    // The stored device families are untouched.
    EXPECT_EQ(window(200).totalCount, 7);
    for (const Screenshot &row : window(200).rows)
        EXPECT_EQ(row.source,
            row.id() == sampleId(4)       ? Source::iphone
                : row.id() == sampleId(6) ? Source::unknown
                                          : Source::macos);
}

TEST_F(AppDatabaseFeedWindow, LibraryCapBoundsRowsAndCountWithPrivateRowsTakingPlaces)
{
    insertAll({ sampleScreenshot(1), sampleScreenshot(2), sampleScreenshot(3), privateSample(4),
        sampleScreenshot(5), trashedSample(6) });
    // The 3 newest rows not in the trash are 5, 4 (private) and 3: only two are shown.
    Window capped = window(200, 3);
    EXPECT_EQ(capped.ids, sampleIds({ 5, 3 }));
    EXPECT_EQ(capped.totalCount, 2);
    // The cap is also the window's limit.
    EXPECT_EQ(window(200, 1).ids, sampleIds({ 5 }));
    EXPECT_EQ(window(1, 3).totalCount, 2);
    // A cap below 1 adds no condition but makes the limit 1.
    Window zero = window(200, 0);
    EXPECT_EQ(zero.ids, sampleIds({ 5 }));
    EXPECT_EQ(zero.totalCount, 4);
    EXPECT_EQ(window(200, -5).totalCount, 4);
}

TEST_F(AppDatabaseFeedWindow, DateRangeIncludesItsStartAndExcludesItsEnd)
{
    insertRange(1, 4);
    const QDateTime from = sampleScreenshot(2).createdAt;
    const QDateTime to = sampleScreenshot(4).createdAt;
    EXPECT_EQ(window(200, {}, {}, {}, {}, from, to).ids, sampleIds({ 3, 2 }));
}

TEST_F(AppDatabaseFeedWindow, QueryFiltersAndReadsLinesButNeverTheLargeColumns)
{
    Screenshot receipt = textScreenshot(1, QStringLiteral("Coffee receipt"));
    receipt.ocrLines = std::vector<OCRLine> {};
    receipt.featurePrint = QByteArray("fp");
    receipt.sentenceEmbedding = embeddingBytes({ 1, 0 });
    insertAll({ receipt, textScreenshot(2, QStringLiteral("boarding pass")) });

    const Window w = window(200, {}, QStringLiteral("RECEIPT"));
    ASSERT_EQ(w.ids, sampleIds({ 1 }));
    EXPECT_EQ(w.totalCount, 1);
    const Screenshot &row = w.rows.front();
    EXPECT_TRUE(row.ocrIndexed);
    EXPECT_TRUE(row.ocrLines.has_value());
    EXPECT_FALSE(row.ocrText.has_value());
    EXPECT_FALSE(row.featurePrint.has_value());
    EXPECT_FALSE(row.sentenceEmbedding.has_value());
    // Without a query the lines are not read; a blank query filters nothing.
    EXPECT_FALSE(window(200).rows.back().ocrLines.has_value());
    EXPECT_EQ(window(200, {}, QStringLiteral(" \t ")).totalCount, 2);
}

TEST_F(AppDatabaseFeedWindow, SimilarityFallbackRunsOnlyWhenTheQueryFindsNothing)
{
    Screenshot phone = embedded(3, { 1, 0.1f });
    phone.source = Source::iphone;
    insertAll({ embedded(1, { 1, 0 }), embedded(2, { 0, 1 }), phone, embedded(4, { 1, 0.3f }),
        textScreenshot(5, QStringLiteral("kitten")) });
    const QByteArray query = embeddingBytes({ 1, 0 });

    // Nothing matches "puppy": the similar rows in similarity order, counted.
    Window fallback = window(200, {}, QStringLiteral("puppy"), query);
    EXPECT_EQ(fallback.ids, sampleIds({ 1, 3, 4 }));
    EXPECT_EQ(fallback.totalCount, 3);
    // The limit applies to the rows, not to the count.
    Window small = window(2, {}, QStringLiteral("puppy"), query);
    EXPECT_EQ(small.ids, sampleIds({ 1, 3 }));
    EXPECT_EQ(small.totalCount, 3);
    // Source and cap still restrict the similar rows.
    EXPECT_EQ(
        window(200, {}, QStringLiteral("puppy"), query, ScreenshotOrigin::imported).ids, sampleIds({ 3 }));
    Window capped = window(200, 3, QStringLiteral("puppy"), query);
    EXPECT_EQ(capped.ids, sampleIds({ 3, 4 }));
    EXPECT_EQ(capped.totalCount, 2);
    // A query that matches does not fall back.
    EXPECT_EQ(window(200, {}, QStringLiteral("kitten"), query).ids, sampleIds({ 5 }));
    EXPECT_EQ(searchRows({}, QStringLiteral("puppy"), query).size(), 3u);
    EXPECT_EQ(searchRows({}, QStringLiteral("kitten"), query).size(), 1u);
}

TEST_F(AppDatabaseFeedWindow, SearchRowsAndFirstPageLimits)
{
    insertRange(1, 250);
    EXPECT_EQ(searchRows({}).size(), 250u);
    // A cap of 150 raises the search limit to 200, but its condition admits only 150 rows.
    EXPECT_EQ(searchRows(150).size(), 150u);
    EXPECT_EQ(searchRows(220).size(), 220u);
    const auto page = wait(library.db().firstPage({}, {}, {}, {}, {}));
    ASSERT_EQ(page.size(), 200u);
    EXPECT_EQ(page.front().id(), sampleId(250));
    EXPECT_EQ(page.back().id(), sampleId(51));
}

TEST_F(AppDatabaseFeedWindow, ObservedWindowIgnoresUnrelatedAndEqualChangesAndDeliversRealOnes)
{
    insertRange(1, 3);
    Recorder<Window> recorder;
    auto observation
        = library.db().observeWindow({}, {}, {}, {}, {}, {}, 2, recorder.onValue(), recorder.onError());
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.last().ids, sampleIds({ 3, 2 }));

    execute(
        QStringLiteral("INSERT INTO screenshot_group (groupKey, name, updatedAt) VALUES ('k', 'n', 'x')"));
    // Tags are not part of a screenshot's equality: an equal window.
    execute(QStringLiteral("UPDATE screenshot SET tagsJSON = '[\"a\"]'"));
    insertAll({ sampleScreenshot(4) }); // the barrier
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(recorder.values.size(), 2u);
    EXPECT_EQ(recorder.last().ids, sampleIds({ 4, 3 }));
    EXPECT_EQ(recorder.last().totalCount, 4);
    EXPECT_TRUE(recorder.onMainThread);
    EXPECT_FALSE(recorder.error);
}

TEST_F(AppDatabaseFeedWindow, ObservedWindowCountsAgainOnlyWhenAColumnTheCountReadsChanged)
{
    insertRange(1, 3);
    Recorder<Window> recorder;
    auto observation
        = library.db().observeWindow({}, {}, {}, {}, {}, {}, 2, recorder.onValue(), recorder.onError());
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.last().totalCount, 3);

    // A write on a connection of its own, which the library's change tracking never sees: only
    // a count made anew shows it. A rename refetches the rows and keeps the count. A fetch
    // whose snapshot may hold a commit not yet reported to the observation counts anew (safe,
    // only slower), so the reuse is shown over up to twenty attempts (a loaded machine lost five
    // in a row), each after another such write.
    SqlConnection::Options options;
    auto outside = SqlConnection::open(library.path(), options);
    int64_t shown = 3;
    bool reused = false;
    bool firstPrivate = false;
    for (int attempt = 1; attempt <= 20 && !reused; ++attempt) {
        outside->execute(
            QStringLiteral("UPDATE screenshot SET isPrivate = 1 - isPrivate WHERE id = ?"), uuidText(sampleId(1)));
        firstPrivate = !firstPrivate;
        const QString name = QStringLiteral("renamed %1").arg(attempt);
        const size_t delivered = recorder.values.size();
        execute(QStringLiteral("UPDATE screenshot SET generatedName = '%1' WHERE id = '%2'")
                    .arg(name, uuidText(sampleId(3))));
        ASSERT_TRUE(recorder.waitFor(delivered + 1));
        EXPECT_EQ(recorder.last().rows.front().generatedName, name);
        const int64_t counted = firstPrivate ? 2 : 3;
        EXPECT_TRUE(recorder.last().totalCount == shown || recorder.last().totalCount == counted);
        reused = recorder.last().totalCount == shown && shown != counted;
        shown = recorder.last().totalCount;
    }
    EXPECT_TRUE(reused);
    outside.reset();

    // Moving a row to the trash changes a column the count reads: counted anew.
    size_t delivered = recorder.values.size();
    execute(QStringLiteral("UPDATE screenshot SET trashedAt = '2025-05-01 00:00:00.000' WHERE id = '%1'")
                .arg(uuidText(sampleId(2))));
    ASSERT_TRUE(recorder.waitFor(delivered + 1));
    EXPECT_EQ(recorder.last().ids, firstPrivate ? sampleIds({ 3 }) : sampleIds({ 3, 1 }));
    EXPECT_EQ(recorder.last().totalCount, firstPrivate ? 1 : 2);

    // So does making a row visible again.
    if (firstPrivate) {
        delivered = recorder.values.size();
        execute(QStringLiteral("UPDATE screenshot SET isPrivate = 0 WHERE id = '%1'").arg(uuidText(sampleId(1))));
        ASSERT_TRUE(recorder.waitFor(delivered + 1));
    }
    EXPECT_EQ(recorder.last().ids, sampleIds({ 3, 1 }));
    EXPECT_EQ(recorder.last().totalCount, 2);
    EXPECT_FALSE(recorder.error);
}

TEST_F(AppDatabaseFeedWindow, ObservedSearchRowsFollowWhatTheirFetchRead)
{
    insertAll({ textScreenshot(1, QStringLiteral("alpha")), textScreenshot(2, QStringLiteral("beta")) });
    Recorder<std::vector<Screenshot>> plain;
    auto plainObservation
        = library.db().observeSearchRows({}, {}, {}, {}, {}, {}, plain.onValue(), plain.onError());
    Recorder<std::vector<Screenshot>> searching;
    auto searchObservation = library.db().observeSearchRows(
        {}, QStringLiteral("gamma"), {}, {}, {}, {}, searching.onValue(), searching.onError());
    ASSERT_TRUE(plain.waitFor(1));
    ASSERT_TRUE(searching.waitFor(1));
    EXPECT_TRUE(searching.last().empty());

    // The recognised text is not read without a query, but the search table is with one.
    execute(QStringLiteral("UPDATE screenshot SET ocrText = 'gamma' WHERE ocrText = 'alpha'"));
    ASSERT_TRUE(searching.waitFor(2));
    EXPECT_EQ(idsOf(searching.last()), sampleIds({ 1 }));
    // A column the plain rows read: delivered again although the rows compare equal.
    execute(QStringLiteral("UPDATE screenshot SET tagsJSON = '[\"x\"]'"));
    ASSERT_TRUE(plain.waitFor(2));
    EXPECT_EQ(plain.values[0], plain.values[1]);
    insertAll({ sampleScreenshot(3) }); // the barrier: had the text change refetched, this is 4th
    ASSERT_TRUE(plain.waitFor(3));
    EXPECT_EQ(plain.values[2].size(), 3u);
}

TEST_F(AppDatabaseFeedWindow, ObservedMatchCountDropsEqualCounts)
{
    insertAll({ textScreenshot(1, QStringLiteral("invoice")) });
    Recorder<int64_t> recorder;
    auto observation = library.db().observeMatchCount(
        {}, QStringLiteral("invoice"), {}, {}, {}, {}, recorder.onValue(), recorder.onError());
    ASSERT_TRUE(recorder.waitFor(1));
    insertAll({ textScreenshot(2, QStringLiteral("holiday")) }); // read, count unchanged
    insertAll({ textScreenshot(3, QStringLiteral("Invoice 2")) });
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(recorder.values, (std::vector<int64_t> { 1, 2 }));
}

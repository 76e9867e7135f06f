/*
 * Checks the counts and lists that the library database delivers: rows by source and origin,
 * recognised-text progress, and the trash, private and live lists. Rows go in through the
 * database's own writer, an observation then feeds a Recorder, and the test runs the event loop
 * until the expected number of values has arrived. The plain tests work on a temporary library,
 * while the progress tests use a fixture with a manual clock, so the pause between counts ends
 * only when the test moves time on. There a second observer reports commits, and it has to be
 * registered after the stream under test.
 */
#include "AppDatabaseFeedTestSupport.h"

#include "Core/ManualClock.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tessaly;
using namespace tessaly::test;
using namespace std::chrono_literals;

namespace {

using Source = Screenshot::Source;
using Counts = AppDatabase::SourceCounts;
using Progress = AppDatabase::OCRProgress;

void insertAll(AppDatabase &db, const std::vector<Screenshot> &rows)
{
    wait(db.dbWriter().write([rows](SqlConnection &c) {
        for (const Screenshot &s : rows)
            ScreenshotRow::insert(c, s);
    }));
}

// Raw SQL can store what a Screenshot value cannot express, such as an unknown source text. Going
// through the library's own writer lets running observations learn of the change.
void execute(AppDatabase &db, const QString &sql)
{
    wait(db.dbWriter().write([sql](SqlConnection &c) { c.execute(sql); }));
}

Screenshot trashedAt(int n, const char *when)
{
    Screenshot s = sampleScreenshot(n);
    s.trashedAt = utc(when);
    return s;
}

// Built on the bulk sample because the private list test inserts thousands of rows and needs
// digests that stay distinct beyond 255.
Screenshot privateSample(int n)
{
    Screenshot s = bulkScreenshot(n);
    s.isPrivate = true;
    return s;
}

Screenshot withSource(int n, Source source)
{
    Screenshot s = sampleScreenshot(n);
    s.source = source;
    return s;
}

// Returns the first value of a short-lived observation. If none arrives the result is empty, but
// the expectation inside has already failed, so a caller that expects an empty map cannot pass by
// mistake.
Counts sourceCounts(AppDatabase &db, std::optional<int64_t> cap)
{
    Recorder<Counts> recorder;
    // Declared after the recorder and so destroyed before it: the callbacks write into the
    // recorder.
    auto observation = db.observeSourceCounts(cap, recorder.onValue(), recorder.onError());
    EXPECT_TRUE(recorder.waitFor(1));
    return recorder.values.empty() ? Counts() : recorder.values.front();
}

std::vector<Screenshot> privateList(AppDatabase &db, std::optional<int64_t> cap)
{
    Recorder<std::vector<Screenshot>> recorder;
    auto observation = db.observePrivateScreenshots(cap, recorder.onValue(), recorder.onError());
    EXPECT_TRUE(recorder.waitFor(1));
    return recorder.values.empty() ? std::vector<Screenshot>() : recorder.values.front();
}

} // namespace

TEST(AppDatabaseCounts, SourceCountsOfVisibleLiveRowsWithUnknownSourcesTogether)
{
    TempLibrary library;
    EXPECT_TRUE(sourceCounts(library.db(), std::nullopt).empty());

    // Samples are macos unless changed, so counting the private row 6 or the trashed row 7 would
    // add a macos entry to the result.
    insertAll(library.db(),
        { withSource(1, Source::iphone), withSource(2, Source::iphone), withSource(3, Source::ipad),
            withSource(4, Source::unknown), withSource(5, Source::macos), privateSample(6),
            trashedAt(7, "2025-05-01 00:00:00.000") });
    // Row 5 now holds a source text the enum does not know. It is counted with row 4, which gives
    // unknown 2 and leaves no macos entry.
    execute(library.db(),
        QStringLiteral("UPDATE screenshot SET source = 'vision-pro' WHERE id = '%1'")
            .arg(uuidText(sampleId(5))));
    EXPECT_EQ(sourceCounts(library.db(), std::nullopt),
        (Counts { { Source::iphone, 2 }, { Source::ipad, 1 }, { Source::unknown, 2 } }));
}

TEST(AppDatabaseCounts, OriginCountsOfVisibleLiveRows)
{
    TempLibrary library;
    const auto originCounts = [&library] {
        Recorder<AppDatabase::OriginCounts> recorder;
        auto observation
            = library.db().observeOriginCounts(std::nullopt, recorder.onValue(), recorder.onError());
        EXPECT_TRUE(recorder.waitFor(1));
        return recorder.values.empty() ? AppDatabase::OriginCounts() : recorder.values.front();
    };
    EXPECT_TRUE(originCounts().empty());

    // A local id starting with "file:" makes a row count as imported, and a capturedOnDevice name
    // puts it under other computers, although both rows keep the sample's own source.
    Screenshot opened = sampleScreenshot(3);
    opened.sourceLocalId = QStringLiteral("file:3");
    Screenshot elsewhere = sampleScreenshot(4);
    elsewhere.deviceMetadata = DeviceMetadata();
    elsewhere.deviceMetadata->capturedOnDevice = QStringLiteral("work-laptop");
    Screenshot hiddenImport = privateSample(6);
    hiddenImport.sourceLocalId = QStringLiteral("file:6");
    insertAll(library.db(),
        { sampleScreenshot(1), withSource(2, Source::ipad), opened, elsewhere, sampleScreenshot(5),
            hiddenImport, trashedAt(7, "2025-05-01 00:00:00.000") });
    // Rows 1 and 5 are this computer's, row 4 is another computer's, and rows 2 (ipad) and 3
    // (opened file) are imported. The private import 6 would make that last count 3 if hidden rows
    // were counted.
    EXPECT_EQ(originCounts(),
        (AppDatabase::OriginCounts { { ScreenshotOrigin::thisComputer, 2 },
            { ScreenshotOrigin::otherComputers, 1 }, { ScreenshotOrigin::imported, 2 } }));
}

TEST(AppDatabaseCounts, CappedCountsUseAWindowOfAtLeast200WithPrivateRowsTakingPlaces)
{
    TempLibrary library;
    std::vector<Screenshot> rows;
    for (int n = 1; n <= 250; ++n)
        rows.push_back(n > 190 ? privateSample(n) : sampleScreenshot(n)); // the newest 60 are private
    insertAll(library.db(), rows);

    struct Case {
        std::optional<int64_t> cap;
        int64_t counted;
    };
    // The window is the newest max(cap, 200) rows, and private rows are taken out only afterwards.
    // Cap 230 covers rows 21 to 250, less the 60 private ones: 170. Caps 150, 0 and -4 behave like
    // 200: rows 51 to 250 less 60 give 140. Cap 300 exceeds the library, so all 190 visible rows
    // count.
    for (const Case &c : { Case { std::nullopt, 190 }, Case { 200, 140 }, Case { 150, 140 }, Case { 0, 140 },
             Case { -4, 140 }, Case { 300, 190 }, Case { 230, 170 } }) {
        const Counts counts = sourceCounts(library.db(), c.cap);
        // In a failure message -999 stands for no cap; it is not among the caps tried.
        EXPECT_EQ(counts, (Counts { { Source::macos, c.counted } })) << c.cap.value_or(-999);
    }
}

TEST(AppDatabaseCounts, TrashListFollowsOnlyListColumnsAndKeepsTrashOrder)
{
    TempLibrary library;
    // Trashed last of the three, so it heads the list, which also shows that the trash includes
    // private rows.
    Screenshot hiddenTrash = privateSample(3);
    hiddenTrash.trashedAt = utc("2025-05-03 00:00:00.000");
    insertAll(library.db(),
        { trashedAt(1, "2025-05-01 00:00:00.000"), trashedAt(2, "2025-05-02 00:00:00.000"), hiddenTrash,
            textScreenshot(4, QStringLiteral("live")) });

    Recorder<std::vector<Screenshot>> recorder;
    auto observation = library.db().observeTrashedScreenshots(recorder.onValue(), recorder.onError());
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(idsOf(recorder.last()), sampleIds({ 3, 2, 1 }));

    const QString one = uuidText(sampleId(1));
    // The total of two values below leaves room only for the first list and the one without row 1,
    // so this rename and the sync state change must deliver nothing of their own.
    execute(library.db(),
        QStringLiteral("UPDATE screenshot SET generatedName = 'renamed' WHERE id = '%1'").arg(one));
    execute(library.db(),
        QStringLiteral("UPDATE screenshot SET syncState = 'uploaded' WHERE id = '%1'").arg(one));
    execute(library.db(), QStringLiteral("UPDATE screenshot SET trashedAt = NULL WHERE id = '%1'").arg(one));
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(recorder.values.size(), 2u);
    EXPECT_EQ(idsOf(recorder.last()), sampleIds({ 3, 2 }));
    EXPECT_TRUE(recorder.onMainThread);

    // The one-off read has every column.
    Screenshot indexedTrash = textScreenshot(5, QStringLiteral("old text"));
    // A later date than the other trashed rows, which puts the record with text at the front of
    // the one-off read.
    indexedTrash.trashedAt = utc("2025-06-01 00:00:00.000");
    insertAll(library.db(), { indexedTrash });
    const auto trashed = wait(library.db().trashedScreenshots());
    EXPECT_EQ(idsOf(trashed), sampleIds({ 5, 3, 2 }));
    EXPECT_EQ(trashed.front().ocrText, QStringLiteral("old text"));
    ASSERT_FALSE(recorder.last().empty());
    EXPECT_FALSE(recorder.last().front().ocrText.has_value()); // the list leaves the text out
}

TEST(AppDatabaseCounts, PrivateListLimitsAndCapWindow)
{
    TempLibrary library;
    std::vector<Screenshot> rows;
    // More rows than the list's upper limit of 5000, so that both a missing cap and a cap of 8000
    // run into it.
    for (int n = 1; n <= 6000; ++n)
        rows.push_back(privateSample(n));
    Screenshot privateTrash = privateSample(6001);
    privateTrash.trashedAt = utc("2025-05-01 00:00:00.000");
    // Two rows that must stay out: a private one in the trash and a live one that is not private.
    // The list therefore starts at 6000.
    rows.push_back(privateTrash);
    rows.push_back(bulkScreenshot(6002));
    insertAll(library.db(), rows);

    const auto uncapped = privateList(library.db(), std::nullopt);
    ASSERT_EQ(uncapped.size(), 5000u);
    EXPECT_EQ(uncapped.front().id(), sampleId(6000));
    const auto hundred = privateList(library.db(), 100);
    ASSERT_EQ(hundred.size(), 100u);
    // The hundred newest run from 6000 down to 5901.
    EXPECT_EQ(hundred.back().id(), sampleId(5901));
    EXPECT_EQ(privateList(library.db(), 8000).size(), 5000u);
    // A cap of 0 gives 200 rows, not an empty list.
    EXPECT_EQ(privateList(library.db(), 0).size(), 200u);
    // The full 300 also shows that row 6002, which is not private, takes no place in the window.
    EXPECT_EQ(privateList(library.db(), 300).size(), 300u);
}

TEST(AppDatabaseCounts, LiveRowsDeliverEveryFetchAndIncludePrivateRows)
{
    TempLibrary library;
    insertAll(
        library.db(), { sampleScreenshot(1), privateSample(2), trashedAt(3, "2025-05-01 00:00:00.000") });
    Recorder<std::vector<Screenshot>> recorder;
    auto observation = library.db().observeLiveScreenshots(recorder.onValue(), recorder.onError());
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(idsOf(recorder.last()), sampleIds({ 2, 1 }));
    // Tags are not part of a screenshot's equality, so the second value equals the first. It must
    // arrive all the same: this stream does not drop equal lists.
    execute(library.db(), QStringLiteral("UPDATE screenshot SET tagsJSON = '[\"t\"]'"));
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(recorder.values[0], recorder.values[1]);
}

TEST(AppDatabaseCounts, SaveInsertsThenUpdatesAndDeleteAllCountsScreenshotRows)
{
    TempLibrary library;
    EXPECT_EQ(wait(library.db().deleteAllScreenshots()), 0);
    Screenshot s = textScreenshot(1, QStringLiteral("first"));
    wait(library.db().save(s));
    // Same id, new name: the second save has to change the stored row, which the count of 1 and
    // the name read back confirm.
    s.generatedName = QStringLiteral("Named");
    wait(library.db().save(s));
    EXPECT_EQ(library.count(QStringLiteral("SELECT COUNT(*) FROM screenshot")), 1);
    EXPECT_EQ(wait(library.db().screenshot(s.id(), std::nullopt))->generatedName, QStringLiteral("Named"));

    wait(library.db().save(sampleScreenshot(2)));
    // The result counts screenshot rows alone. Record 1 has indexed text and so an entry in the
    // search table, which must go too without adding to the 2.
    EXPECT_EQ(wait(library.db().deleteAllScreenshots()), 2);
    EXPECT_EQ(library.count(QStringLiteral("SELECT COUNT(*) FROM screenshot_intelligence_artifact")), 0);
    EXPECT_EQ(library.count(QStringLiteral("SELECT COUNT(*) FROM screenshot_fts")), 0);
}

namespace {

// A library on a manual clock, for the throttled progress stream.
class AppDatabaseOCRProgressStream : public ::testing::Test {
protected:
    AppDatabaseOCRProgressStream()
    {
        db = wait(AppDatabase::open(dir.filePath(QStringLiteral("tessaly.sqlite")), clock));
        db->migrate();
    }

    // Runs the event loop, moving the clock on meanwhile, until the condition holds.
    bool advanceUntil(const std::function<bool()> &condition)
    {
        // The clock moves half a second at each check, so a timer scheduled only while the loop
        // runs is reached as well.
        return processEventsUntil([&] {
            clock.advance(500ms);
            return condition();
        });
    }

    // Every commit's change notices are posted in registration order, so once this later
    // observer has seen a commit, the progress stream has seen it too.
    void watchCommits()
    {
        SqlRegion region;
        region.insertTable(QStringLiteral("screenshot"));
        sentinel = db->dbWriter().observeChanges(region, [this] { ++commitsSeen; });
    }
    // Needs watchCommits first and a statement that changes the screenshot table; otherwise no
    // notice comes and the wait fails.
    void writeAndSettle(const QString &sql)
    {
        // Read before the write, since a notice that arrived before the count was taken would be
        // missed and the wait would run out.
        const int before = commitsSeen;
        execute(*db, sql);
        ASSERT_TRUE(processEventsUntil([&] { return commitsSeen > before; }));
    }
    // A change the stream would report, then time for any debounce it schedules to run out.
    void insertARowAndLetTwoSecondsPass()
    {
        // Uses the id of sample 1, so the library must not hold that record yet. On an empty
        // library the pair would go from 0 of 0 to 0 of 1.
        writeAndSettle(
            QStringLiteral("INSERT INTO screenshot (id, source, sourceLocalId, sha256, createdAt, width, "
                           "height) VALUES ('%1', 'macos', 'x', x'01', '2025-01-01 00:00:00.000', 1, 1)")
                .arg(uuidText(sampleId(1))));
        // Events are processed after each of the four steps, so work triggered by one step can run
        // before time moves again.
        for (int i = 0; i < 4; ++i) {
            clock.advance(500ms);
            QCoreApplication::processEvents();
        }
    }

    // The folder and the clock are declared before the database and so outlive it when the fixture
    // is destroyed.
    QTemporaryDir dir;
    ManualClock clock;
    std::shared_ptr<AppDatabase> db;
    std::unique_ptr<SqlObservation> sentinel;
    int commitsSeen = 0;
};

} // namespace

TEST_F(AppDatabaseOCRProgressStream, EmptyLibraryGivesZeroPairOnce)
{
    Recorder<Progress> recorder;
    auto observation = db->observeOCRProgress(std::nullopt, recorder.onValue(), recorder.onError());
    // The first pair arrives without the clock being moved: only later counts wait for the pause.
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.last(), (Progress { 0, 0 }));
    EXPECT_TRUE(recorder.onMainThread);
}

TEST_F(AppDatabaseOCRProgressStream, CountsAreThrottledCollapsedAndDeduplicated)
{
    insertAll(*db, { textScreenshot(1, QStringLiteral("a")), sampleScreenshot(2), privateSample(3) });
    Recorder<Progress> recorder;
    auto observation = db->observeOCRProgress(std::nullopt, recorder.onValue(), recorder.onError());
    // Must follow observeOCRProgress. Registered earlier, it could see a commit before the stream
    // does, and writeAndSettle would return too soon.
    watchCommits();
    ASSERT_TRUE(recorder.waitFor(1));
    // One indexed row out of two visible ones; the private row 3 is in neither number.
    EXPECT_EQ(recorder.last(), (Progress { 1, 2 }));

    // Changes during the pause wait for its end, then collapse into one count.
    const QString two = uuidText(sampleId(2));
    const QString one = uuidText(sampleId(1));
    writeAndSettle(QStringLiteral("UPDATE screenshot SET ocrIndexed = 1 WHERE id = '%1'").arg(two));
    writeAndSettle(QStringLiteral("UPDATE screenshot SET ocrIndexed = 0 WHERE id = '%1'").arg(one));
    // Row 1 is unset and set again within the pause, so only the final state, 2 of 2, may be
    // delivered.
    writeAndSettle(QStringLiteral("UPDATE screenshot SET ocrIndexed = 1 WHERE id = '%1'").arg(one));
    // Just short of the pause's end: nothing new may have arrived yet.
    clock.advance(499ms);
    EXPECT_EQ(recorder.values.size(), 1u);
    ASSERT_TRUE(advanceUntil([&] { return recorder.values.size() >= 2; }));
    EXPECT_EQ(recorder.last(), (Progress { 2, 2 }));

    // A change that leaves the pair as it was is counted but not delivered.
    writeAndSettle(
        QStringLiteral("UPDATE screenshot SET ocrIndexed = 1 WHERE id = '%1'").arg(uuidText(sampleId(3))));
    // An unindexed row raises only the total, giving 2 of 3. The exact list of values then shows
    // that no second 2 of 2 came in between.
    insertAll(*db, { sampleScreenshot(4) });
    ASSERT_TRUE(advanceUntil([&] { return recorder.values.size() >= 3; }));
    EXPECT_EQ(recorder.values, (std::vector<Progress> { { 1, 2 }, { 2, 2 }, { 2, 3 } }));
    EXPECT_FALSE(recorder.error);
}

TEST_F(AppDatabaseOCRProgressStream, CapBoundsTheCountWindowToAtLeast200)
{
    std::vector<Screenshot> rows;
    // The 50 oldest rows are the indexed ones, so the first number shows how far back the window
    // reaches.
    for (int n = 1; n <= 250; ++n)
        rows.push_back(n <= 50 ? textScreenshot(n, QStringLiteral("t")) : sampleScreenshot(n));
    insertAll(*db, rows);
    // Cap 100 is raised to 200 and covers rows 51 to 250, none of them indexed. Cap 220 covers
    // rows 31 to 250, of which 31 to 50 are indexed: 20 of 220.
    for (auto [cap, expected] : { std::pair<std::optional<int64_t>, Progress> { std::nullopt, { 50, 250 } },
             { 100, { 0, 200 } }, { 220, { 20, 220 } } }) {
        Recorder<Progress> recorder;
        auto observation = db->observeOCRProgress(cap, recorder.onValue(), recorder.onError());
        ASSERT_TRUE(recorder.waitFor(1));
        EXPECT_EQ(recorder.last(), expected);
    }
}

TEST_F(AppDatabaseOCRProgressStream, StoppingTheHandleStopsTheStream)
{
    Recorder<Progress> recorder;
    auto observation = db->observeOCRProgress(std::nullopt, recorder.onValue(), recorder.onError());
    watchCommits();
    ASSERT_TRUE(recorder.waitFor(1));
    // Only the progress stream ends here; the commit observer stays, and the next step needs it to
    // know that its write was noticed.
    observation.reset();
    insertARowAndLetTwoSecondsPass();
    EXPECT_EQ(recorder.values.size(), 1u);
    // Nothing may stay scheduled on the clock for a stream that has been stopped.
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(AppDatabaseOCRProgressStream, AThrowingConsumerEndsTheStreamThroughItsErrorCallback)
{
    int deliveries = 0;
    std::exception_ptr error;
    auto observation = db->observeOCRProgress(
        std::nullopt,
        [&](const Progress &) {
            // Counted before the throw, so the failed delivery itself is the 1 expected at the
            // end.
            ++deliveries;
            throw std::runtime_error("consumer failed");
        },
        [&](std::exception_ptr e) { error = e; });
    watchCommits();
    ASSERT_TRUE(processEventsUntil([&] { return error != nullptr; }));
    EXPECT_THROW(std::rethrow_exception(error), std::runtime_error);
    // Ended, not stuck half-way: later changes deliver nothing and nothing stays scheduled.
    insertARowAndLetTwoSecondsPass();
    // The handle is still held here, so the silence comes from the stream having ended by itself
    // and not from a reset as in the test before.
    EXPECT_EQ(deliveries, 1);
    EXPECT_EQ(clock.pendingCount(), 0);
}

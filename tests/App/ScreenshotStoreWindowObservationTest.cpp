/*
 * Changes rows through SQL and checks that the screenshot store's lists, counts, paging and error
 * state catch up with the database. The store reads asynchronously, so a test starts an
 * observation and then turns the event loop until the expected state shows; where delays matter it
 * also advances a manual clock. The retry runner is tested apart from the database, with callbacks
 * the test fires itself. A higher row number means a newer screenshot, so lists run from the
 * highest number down.
 */
#include "StoreWindowFakes.h"

#include "tessaly/Store/RestartingObservation.h"

#include <stdexcept>

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

// The assignment goes into the statement as written, so text values must bring their own SQL
// quotes; the id is bound as a parameter.
void setColumn(WindowFixture &f, const QUuid &id, const QString &assignment)
{
    f.write([id, assignment](SqlConnection &c) {
        c.execute(
            QStringLiteral("UPDATE screenshot SET ") + assignment + QStringLiteral(" WHERE id = ?"), id);
    });
}

TEST(ScreenshotStoreWindowObservation, TheStoreFollowsTheDatabase)
{
    WindowFixture f;
    RecordingActivityCenter activity;
    f.makeStore([&](ScreenshotStore::Services &services) { services.activityCenter = &activity; });

    Screenshot indexed = windowRow(3, Screenshot::Source::iphone);
    indexed.ocrText = QStringLiteral("boarding pass");
    indexed.ocrIndexed = true;
    insertAll(f, { windowRow(1), windowRow(2), indexed });
    f.store->startObserving();

    ASSERT_TRUE(runUntilAdvancing(
        f, [&] { return f.store->screenshots().size() == 3 && f.store->indexTotal() == 3; }));
    EXPECT_TRUE(f.store->hasLoadedInitial());
    EXPECT_EQ(f.store->totalCount(), 3);
    EXPECT_EQ(f.store->screenshots().front().id(), indexed.id()); // newest first
    EXPECT_EQ(f.store->allLoadedIDList(), (std::vector<QUuid> { indexed.id(), sampleId(2), sampleId(1) }));
    // Of the three rows just the iPhone one has ocrIndexed set, which gives 1 of 3 here and the
    // pair (1, 3) in the last activity report.
    EXPECT_EQ(f.store->indexDone(), 1);
    ASSERT_TRUE(processEventsUntil([&] { return f.store->sourceCounts().size() == 2; }));
    EXPECT_EQ(f.store->sourceCounts().at(Screenshot::Source::macos), 2);
    EXPECT_EQ(f.store->sourceCounts().at(Screenshot::Source::iphone), 1);
    ASSERT_FALSE(activity.calls.empty());
    EXPECT_EQ(activity.calls.back(), std::make_pair(int64_t(1), int64_t(3)));

    // Trashing row 1 and hiding row 2 moves each into its own list and leaves row 3 as the one
    // live row, so the total and the index total both fall from 3 to 1.
    setColumn(f, sampleId(1), QStringLiteral("trashedAt = '2025-03-02 10:00:00.000'"));
    setColumn(f, sampleId(2), QStringLiteral("isPrivate = 1"));
    ASSERT_TRUE(runUntilAdvancing(f, [&] {
        return f.store->screenshots().size() == 1 && f.store->trashedScreenshots().size() == 1
            && f.store->privateScreenshots().size() == 1 && f.store->indexTotal() == 1;
    }));
    EXPECT_EQ(f.store->totalCount(), 1);
    EXPECT_EQ(f.store->trashedScreenshots().front().id(), sampleId(1));
    EXPECT_EQ(f.store->privateScreenshots().front().id(), sampleId(2));
    // Both macOS rows have left the live set. Their source then has no entry in the map, rather
    // than an entry of zero, so a reader of the map must not assume that a source is present.
    ASSERT_TRUE(processEventsUntil([&] { return f.store->sourceCounts().size() == 1; }));
    EXPECT_EQ(f.store->sourceCounts().at(Screenshot::Source::iphone), 1);
    EXPECT_EQ(f.store->indexDone(), 1);

    // A rename changes a row's content only: it is applied after the short debounce.
    const auto structure = f.store->structuralVersion();
    setColumn(f, indexed.id(), QStringLiteral("generatedName = 'Boarding pass'"));
    ASSERT_TRUE(runUntilAdvancing(
        f, [&] { return f.store->screenshots().front().generatedName == QStringLiteral("Boarding pass"); }));
    EXPECT_EQ(f.store->allLoaded().front().generatedName, QStringLiteral("Boarding pass"));
    EXPECT_EQ(f.store->structuralVersion(), structure);
}

TEST(ScreenshotStoreWindowObservation, PagesGrowTheWindowBy200AndReturnOnceApplied)
{
    WindowFixture f;
    insertAll(f, windowRows(450));
    f.store->startWindowObservation();
    ASSERT_TRUE(processEventsUntil([&] { return f.store->hasLoadedInitial(); }));
    // The first 200 rows stay in screenshots() while later ones go to loadedPageItems(). With 450
    // rows the page list therefore grows from 0 to 200 and then to 450 - 200 = 250.
    EXPECT_EQ(f.store->screenshots().size(), 200u);
    EXPECT_TRUE(f.store->loadedPageItems().empty());
    EXPECT_EQ(f.store->totalCount(), 450);

    // The future completes after the larger window has been applied, so the lists can be checked
    // straight away without turning the event loop again.
    wait(f.store->loadNextPage());
    EXPECT_EQ(f.store->windowLimit(), 400);
    EXPECT_EQ(f.store->screenshots().size(), 200u);
    EXPECT_EQ(f.store->loadedPageItems().size(), 200u);
    EXPECT_EQ(f.store->allLoaded().size(), 400u);
    EXPECT_FALSE(f.store->isLoadingPage());

    wait(f.store->loadNextPage());
    EXPECT_EQ(f.store->windowLimit(), 600);
    EXPECT_EQ(f.store->loadedPageItems().size(), 250u);
    EXPECT_EQ(f.store->allLoadedIDs().size(), 450u);
    EXPECT_EQ(f.store->loadedPageItems().back().id(), sampleId(1));

    // Everything is loaded: nothing grows and nothing restarts.
    const auto generation = f.store->windowGeneration();
    wait(f.store->loadNextPage());
    EXPECT_EQ(f.store->windowLimit(), 600);
    EXPECT_EQ(f.store->windowGeneration(), generation);
}

TEST(ScreenshotStoreWindowObservation, ASecondPageLoadWhileOneWaitsReturnsAtOnce)
{
    WindowFixture f;
    insertAll(f, windowRows(250));
    f.store->startWindowObservation();
    ASSERT_TRUE(processEventsUntil([&] { return f.store->hasLoadedInitial(); }));

    // With 250 rows there are 50 beyond the first window, so this load has something to fetch and
    // stays pending until the event loop runs.
    auto first = f.store->loadNextPage();
    EXPECT_FALSE(first.isReady());
    EXPECT_TRUE(f.store->isLoadingPage());
    auto second = f.store->loadNextPage();
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(f.store->windowLimit(), 400);

    // A search change meanwhile restarts the window, which releases the page load.
    f.store->setSearchQuery(QStringLiteral("anything"));
    // The limit falls back to 200 inside the call itself, while the waiting load may need the
    // event loop to finish.
    EXPECT_EQ(f.store->windowLimit(), 200);
    ASSERT_TRUE(processEventsUntil([&] { return first.isReady(); }));
    EXPECT_FALSE(f.store->isLoadingPage());
}

TEST(ScreenshotStoreWindowObservation, OnlyAConfirmedLimitBoundsTheWindowAndTheCounts)
{
    // Each case states what one page load gives with 450 rows and a limit of 300. Confirmed, the
    // window of 400 is cut to 300 and the counts stop at 300 too. Unconfirmed, the limit is
    // ignored: 400 rows are loaded and the counts show 450.
    struct Case {
        bool confirmed;
        size_t rows;
        int64_t total;
        int64_t counted;
    };
    for (const Case c : { Case { true, 300, 300, 300 }, Case { false, 400, 450, 450 } }) {
        WindowFixture f;
        f.settings->setLibraryCap(300);
        f.settings->setLibraryCapConfirmed(c.confirmed);
        f.makeStore();
        insertAll(f, windowRows(450));
        f.store->startWindowObservation();
        f.store->startSourceCountsObservation();
        ASSERT_TRUE(
            processEventsUntil([&] { return f.store->hasLoadedInitial() && !f.store->sourceCounts().empty(); }));
        wait(f.store->loadNextPage());
        EXPECT_EQ(f.store->allLoaded().size(), c.rows) << c.confirmed;
        EXPECT_EQ(f.store->totalCount(), c.total) << c.confirmed;
        EXPECT_EQ(f.store->sourceCounts().at(Screenshot::Source::macos), c.counted) << c.confirmed;
    }
}

TEST(ScreenshotStoreWindowObservation, AFailedWindowObservationIsReportedAndMadeAgain)
{
    WindowFixture f;
    insertAll(f, windowRows(2));
    f.write([](SqlConnection &c) {
        c.execute(QStringLiteral("ALTER TABLE screenshot RENAME TO screenshot_aside"));
    });
    f.store->startWindowObservation();
    ASSERT_TRUE(processEventsUntil([&] { return f.store->feedError().has_value(); }));
    // A failed first read still ends the initial load, so hasLoadedInitial() being true does not
    // mean that rows were read.
    EXPECT_TRUE(f.store->hasLoadedInitial());
    EXPECT_TRUE(f.store->screenshots().empty());

    f.write([](SqlConnection &c) {
        c.execute(QStringLiteral("ALTER TABLE screenshot_aside RENAME TO screenshot"));
    });
    // Nothing is made again before the retry delay.
    f.clock.advance(499ms);
    // Gives a retry that came too early the chance to show itself. 499 ms must not be enough, and
    // the next millisecond completes the 500 ms delay.
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.store->screenshots().empty());
    f.clock.advance(1ms);
    ASSERT_TRUE(processEventsUntil([&] { return f.store->screenshots().size() == 2; }));
    EXPECT_FALSE(f.store->feedError().has_value());
}

// A stand-in observation: the test fails it by hand.
struct FakeSequences {
    // Each make() call appends one callback to both vectors, so index n belongs to attempt n
    // counted from zero, and the size tells how many attempts were made.
    std::vector<std::function<void(std::exception_ptr)>> failures;
    std::vector<std::function<void(const int &)>> deliveries;
    std::unique_ptr<SqlObservation> make(
        std::function<void(const int &)> onValue, std::function<void(std::exception_ptr)> onError)
    {
        deliveries.push_back(std::move(onValue));
        failures.push_back(std::move(onError));
        return nullptr;
    }
};

TEST(ScreenshotStoreWindowObservation, TheRunnerRetriesAfterTheDelayUntilCancelled)
{
    ManualClock clock;
    auto owner = std::make_unique<QObject>();
    FakeSequences sequences;
    std::vector<int> values;
    int errors = 0;
    auto runner = RestartingObservation::start<int>(
        clock, owner.get(),
        [&](auto onValue, auto onError) { return sequences.make(std::move(onValue), std::move(onError)); },
        [&](const int &v) { values.push_back(v); }, [&](std::exception_ptr) { ++errors; }, 500ms);
    ASSERT_EQ(sequences.failures.size(), 1u);
    sequences.deliveries[0](7);
    sequences.failures[0](std::make_exception_ptr(std::runtime_error("busy")));
    EXPECT_EQ(errors, 1);
    clock.advance(499ms);
    EXPECT_EQ(sequences.failures.size(), 1u);
    clock.advance(1ms);
    ASSERT_EQ(sequences.failures.size(), 2u);
    sequences.deliveries[1](8);
    EXPECT_EQ(values, (std::vector<int> { 7, 8 }));

    // Cancelled during the retry wait: no further observation, and the failure is dropped.
    sequences.failures[1](std::make_exception_ptr(std::runtime_error("busy")));
    // The second failure was already counted before the cancel, so errors is 2; cancelling takes
    // away the third attempt that the 500 ms delay would have brought.
    runner->cancel();
    clock.advance(1s);
    EXPECT_EQ(sequences.failures.size(), 2u);
    EXPECT_EQ(errors, 2);

    // Once the owner is gone, values reach no one and failures are not retried.
    auto second = RestartingObservation::start<int>(
        clock, owner.get(),
        [&](auto onValue, auto onError) { return sequences.make(std::move(onValue), std::move(onError)); },
        [&](const int &v) { values.push_back(v); }, nullptr, 500ms);
    owner.reset();
    // Index 2 is the new runner's first attempt, as the cancelled runner made attempts 0 and 1.
    // Neither the value 9 nor a fourth attempt may follow.
    sequences.deliveries[2](9);
    sequences.failures[2](std::make_exception_ptr(std::runtime_error("gone")));
    clock.advance(1s);
    EXPECT_EQ(values.size(), 2u);
    EXPECT_EQ(sequences.failures.size(), 3u);
}

TEST(ScreenshotStoreWindowObservation, ObservationErrorThenWindowSetsAndClearsTheFeedError)
{
    WindowFixture f;
    // The failure already ends the initial load, so the window that follows must not signal it
    // again. The handlers are called directly, so nothing has to be waited for.
    SignalCounter initial(f.store.get(), &ScreenshotStore::hasLoadedInitialChanged);
    f.store->windowObservationFailed(std::make_exception_ptr(std::runtime_error("disk I/O error")));
    EXPECT_EQ(f.store->feedError(), QStringLiteral("disk I/O error"));
    EXPECT_TRUE(f.store->hasLoadedInitial());
    f.store->windowObservationDelivered(makeWindow({ windowRow(1) }));
    EXPECT_FALSE(f.store->feedError().has_value());
    EXPECT_EQ(f.store->screenshots().size(), 1u);
    EXPECT_EQ(initial.count(), 1);
}

} // namespace
} // namespace tessaly::test

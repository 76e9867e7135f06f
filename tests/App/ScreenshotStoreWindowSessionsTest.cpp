/*
 * Drives a screenshot store against a real table and a hand-moved clock, checking when it reads
 * its window again and which result it shows. Rows are written first, then a signal, a delivered
 * window or a refresh request sets the store going, and events are processed until the expected
 * state appears. During a coalescing session the live observation is off and row-landed signals
 * cause reads at least 500 ms apart; the end of the last session restarts the observation.
 * Refreshes after a sync fetch pause 100 ms, share a read, and must give way to windows that
 * arrive while they read.
 */
#include "StoreWindowFakes.h"

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

// A store whose window came from the live observation over the given rows.
void observe(WindowFixture &f, int rows)
{
    // The rows go in before the observation starts, so the wait below ends on a window that
    // already holds them all.
    insertAll(f, windowRows(rows));
    f.store->startWindowObservation();
    // A failed ASSERT returns from this helper only, and the calling test carries on; ASSERT
    // macros also need the helper to return void.
    ASSERT_TRUE(processEventsUntil([&] { return f.store->totalCount() == rows; }));
}

TEST(ScreenshotStoreWindowSessions, ASessionTurnsRowLandedSignalsIntoSpacedReads)
{
    WindowFixture f;
    observe(f, 2);
    f.store->beginCoalescingSession();
    EXPECT_FALSE(f.store->isObservingWindow());
    EXPECT_TRUE(f.store->isBusy());

    // No flush yet: the first signal reads at once.
    insertAll(f, { windowRow(3) });
    // The clock is not moved before the wait below, so this read can only succeed if it needs no
    // spacing.
    f.store->signalRowLanded();
    ASSERT_TRUE(processEventsUntil([&] { return f.store->totalCount() == 3; }));
    const auto firstRead = f.store->lastWindowFlushAt();
    // The stamp equals the present clock reading, which shows that a flush is timed by the test
    // clock and not by real time.
    ASSERT_EQ(firstRead, f.clock.elapsed());

    // Fifty signals while the next read is under way give exactly one more read.
    insertAll(f, { windowRow(4) });
    // This signal comes 0 ms after the first flush, so its read has to wait until 500 ms have
    // passed.
    f.store->signalRowLanded();
    // Now the poll task sleeps out the spacing (its only pending clock call).
    ASSERT_TRUE(processEventsUntil([&] { return f.clock.pendingCount() == 1; }));
    f.clock.advance(500ms);
    QCoreApplication::processEvents(); // the read begins
    insertAll(f, { windowRow(5) });
    for (int i = 0; i < 50; ++i)
        f.store->signalRowLanded();
    ASSERT_TRUE(processEventsUntil([&] { return f.store->lastWindowFlushAt() != firstRead; }));
    const auto secondRead = f.store->lastWindowFlushAt();
    // The serial is taken once the second read has been applied, so a later change can only come
    // from the third. With the first read at T, the second falls at T+500 ms and the third is due
    // at T+1000 ms.
    const auto serial = f.store->windowSerial();
    ASSERT_TRUE(processEventsUntil([&] { return f.clock.pendingCount() == 1; }));
    // One millisecond short of the spacing must leave the serial alone; the single millisecond
    // added below completes the 500.
    f.clock.advance(499ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.store->windowSerial(), serial);
    f.clock.advance(1ms);
    ASSERT_TRUE(processEventsUntil([&] { return f.store->windowSerial() != serial; }));
    EXPECT_EQ(f.store->totalCount(), 5);
    EXPECT_GE(*f.store->lastWindowFlushAt() - *secondRead, 500ms);
    const auto afterThird = f.store->windowSerial();
    // Two seconds would fit four more spaced reads. None may come, since the fifty signals were
    // used up by the third read, and no task may be left sleeping on the clock.
    f.clock.advance(2s);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.store->windowSerial(), afterThird);
    EXPECT_EQ(f.clock.pendingCount(), 0);

    f.store->endCoalescingSession();
    EXPECT_TRUE(f.store->isObservingWindow());
    EXPECT_FALSE(f.store->isBusy());
}

TEST(ScreenshotStoreWindowSessions, SessionsNestAndTheLastEndReleasesParkedCounts)
{
    WindowFixture f;
    observe(f, 2);
    f.store->beginCoalescingSession();
    f.store->beginCoalescingSession();
    // Counts that arrive while a session is open are held back, so the getters still show nothing
    // after the inner end.
    f.store->receiveSourceCounts({ { Screenshot::Source::macos, 2 } });
    f.store->receiveIndexCounts(1, 2);
    f.store->endCoalescingSession();
    // Two begins and one end leave a depth of 1, which is enough to keep the observation off and
    // the counts parked.
    EXPECT_EQ(f.store->activeCoalescingSessions(), 1);
    EXPECT_FALSE(f.store->isObservingWindow());
    EXPECT_TRUE(f.store->sourceCounts().empty());

    // Still polling: a signal reads the window.
    insertAll(f, { windowRow(3) });
    f.store->signalRowLanded();
    ASSERT_TRUE(processEventsUntil([&] { return f.store->totalCount() == 3; }));

    // Taken just before the last end, so that the restart of the window shows as exactly one step.
    const auto generation = f.store->windowGeneration();
    f.store->endCoalescingSession();
    EXPECT_EQ(f.store->activeCoalescingSessions(), 0);
    EXPECT_TRUE(f.store->isObservingWindow());
    EXPECT_EQ(f.store->windowGeneration(), generation + 1);
    EXPECT_EQ(f.store->sourceCounts().at(Screenshot::Source::macos), 2);
    EXPECT_EQ(f.store->indexDone(), 1);
    EXPECT_EQ(f.store->indexTotal(), 2);

    // Signals without a session go nowhere; an end without a begin only restarts the window.
    f.store->signalRowLanded();
    // The depth stays at 0 instead of going to -1, as a negative depth would swallow the next
    // begin. The window restarts all the same, hence generation + 2.
    f.store->endCoalescingSession();
    EXPECT_EQ(f.store->activeCoalescingSessions(), 0);
    EXPECT_EQ(f.store->windowGeneration(), generation + 2);
}

TEST(ScreenshotStoreWindowSessions, AFailedPollReadIsDroppedAndTheNextSignalReadsAtOnce)
{
    WindowFixture f;
    observe(f, 2);
    f.store->beginCoalescingSession();
    // With the table renamed, the next read fails, yet its rows are kept for the rename back. The
    // session has already switched the live observation off, so the failure belongs to the
    // signalled read.
    f.write([](SqlConnection &c) {
        c.execute(QStringLiteral("ALTER TABLE screenshot RENAME TO screenshot_aside"));
    });
    StoreLogCapture log;
    f.store->signalRowLanded();
    ASSERT_TRUE(processEventsUntil([&] { return log.contains(QStringLiteral("row landed window read failed:")); }));
    // Neither the observed window nor the failed read has stamped a flush. Without a stamp there
    // is no spacing to wait out, which is why the next signal can read at once.
    EXPECT_FALSE(f.store->lastWindowFlushAt().has_value());
    EXPECT_EQ(f.store->totalCount(), 2);

    // The rename back and the third row go in through one write, before the signal that is to find
    // them.
    f.write([](SqlConnection &c) {
        c.execute(QStringLiteral("ALTER TABLE screenshot_aside RENAME TO screenshot"));
        ScreenshotRow::insert(c, windowRow(3));
    });
    // The clock has stood still for the whole test, so a read that waited for any spacing would
    // never finish here.
    f.store->signalRowLanded();
    ASSERT_TRUE(processEventsUntil([&] { return f.store->totalCount() == 3; }));
    f.store->endCoalescingSession();
}

TEST(ScreenshotStoreWindowSessions, AFilterChangeDuringASessionRestartsTheLiveWindow)
{
    WindowFixture f;
    insertAll(f, { windowRow(1), windowRow(2, Screenshot::Source::iphone) });
    f.store->startWindowObservation();
    ASSERT_TRUE(processEventsUntil([&] { return f.store->totalCount() == 2; }));
    f.store->beginCoalescingSession();
    // The new filter needs a fresh window at once, so observation resumes although no end has been
    // called. Of the two rows only the iphone one passes the filter, giving a total of 1.
    f.store->setActiveFilter(ScreenshotOrigin::imported);
    EXPECT_TRUE(f.store->isObservingWindow());
    ASSERT_TRUE(processEventsUntil([&] { return f.store->totalCount() == 1; }));
    // This end comes after the observation is already live again and must still leave the depth at
    // 0.
    f.store->endCoalescingSession();
    EXPECT_EQ(f.store->activeCoalescingSessions(), 0);
}

TEST(ScreenshotStoreWindowSessions, ABeginningSessionReleasesAWaitingPageLoad)
{
    WindowFixture f;
    observe(f, 250);
    auto page = f.store->loadNextPage();
    ASSERT_FALSE(page.isReady());
    // The page load waits for a larger window from the live observation, which the session now
    // stops. If the begin did not release the waiter, it would stay parked with nothing to deliver
    // that window.
    f.store->beginCoalescingSession();
    ASSERT_TRUE(processEventsUntil([&] { return page.isReady(); }));
    EXPECT_FALSE(f.store->isLoadingPage());
    f.store->endCoalescingSession();
}

TEST(ScreenshotStoreWindowSessions, DeferredLimitEnforcementWaitsForTheSyncDown)
{
    WindowFixture f;
    f.store->beginCoalescingSession();
    f.store->setCapEnforcementDeferred(true);
    f.syncActivity.setIsSyncingDown(true);
    // The end of a session is where a deferral can be lifted, but it has to stay while the sync
    // down is running.
    f.store->endCoalescingSession();
    EXPECT_TRUE(f.store->capEnforcementDeferred());

    f.syncActivity.setIsSyncingDown(false);
    // An empty session supplies another end, this time with the sync down over, and the deferral
    // is gone afterwards.
    f.store->beginCoalescingSession();
    f.store->endCoalescingSession();
    EXPECT_FALSE(f.store->capEnforcementDeferred());
}

// ---- sync fetch refresh ------------------------------------------------------------------------

TEST(ScreenshotStoreWindowSessions, RequestsWithinThePauseShareOneRead)
{
    WindowFixture f;
    insertAll(f, windowRows(3));
    int refreshed = 0;
    f.store->hooks.onVisibleWindowRefreshed = [&] { ++refreshed; };
    std::vector<QCoro::Task<>> callers;
    // A QCoro task starts running when it is called, so all five requests are made before the
    // clock moves and fall within the same 100 ms pause.
    for (int i = 0; i < 5; ++i)
        callers.push_back(f.store->refreshAfterSyncFetch());
    f.clock.advance(100ms);
    ASSERT_TRUE(processEventsUntil([&] {
        return std::all_of(
            callers.begin(), callers.end(), [](const QCoro::Task<> &t) { return t.isReady(); });
    }));
    // No observation was started, so the serial counts from 0 and the shared read is the only
    // thing that can have raised it.
    EXPECT_EQ(f.store->windowSerial(), 1u); // one window applied
    EXPECT_EQ(f.store->totalCount(), 3);
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(f.store->lastWindowFlushAt(), f.clock.elapsed());
}

TEST(ScreenshotStoreWindowSessions, ARequestDuringAReadWaitsForASecondRead)
{
    WindowFixture f;
    insertAll(f, windowRows(3));
    auto first = f.store->refreshAfterSyncFetch();
    f.clock.advance(100ms);
    QCoreApplication::processEvents(); // the first read begins
    // The running read may already have missed what this request is about, so the caller must not
    // be resumed by it.
    auto second = f.store->refreshAfterSyncFetch();
    ASSERT_TRUE(processEventsUntil([&] { return first.isReady(); }));
    EXPECT_FALSE(second.isReady());
    EXPECT_EQ(f.store->windowSerial(), 1u);

    // Its pass pauses 0.1 s, then keeps 0.5 s from the first read.
    f.clock.advance(100ms);
    ASSERT_TRUE(processEventsUntil([&] { return f.clock.pendingCount() == 1; }));
    EXPECT_FALSE(second.isReady());
    // The first read was stamped at 100 ms and this pass's pause ended at 200 ms. The spacing runs
    // until 600 ms, so 400 ms remain.
    f.clock.advance(400ms);
    ASSERT_TRUE(processEventsUntil([&] { return second.isReady(); }));
    EXPECT_EQ(f.store->windowSerial(), 2u);
}

TEST(ScreenshotStoreWindowSessions, AFailedRefreshIsLoggedAndStillResumesItsCallers)
{
    WindowFixture f;
    StoreLogCapture log;
    int refreshed = 0;
    f.store->hooks.onVisibleWindowRefreshed = [&] { ++refreshed; };
    f.write([](SqlConnection &c) {
        c.execute(QStringLiteral("ALTER TABLE screenshot RENAME TO screenshot_aside"));
    });
    auto caller = f.store->refreshAfterSyncFetch();
    f.clock.advance(100ms);
    ASSERT_TRUE(processEventsUntil([&] { return caller.isReady(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("sync fetch invalidation failed: ")));
    // Nothing was applied, so the hook stays silent and the serial keeps its starting value; the
    // caller is resumed nevertheless.
    EXPECT_EQ(refreshed, 0);
    EXPECT_EQ(f.store->windowSerial(), 0u);
}

TEST(ScreenshotStoreWindowSessions, AWindowParkedDuringTheReadIsFlushedInstead)
{
    WindowFixture f;
    insertAll(f, windowRows(3));
    int refreshed = 0;
    f.store->hooks.onVisibleWindowRefreshed = [&] { ++refreshed; };
    f.store->applyWindow(makeWindow(windowRows(1)));
    // While a sync down runs, received windows pass through the throttle. The next one finds no
    // earlier flush and goes straight in, which starts the 500 ms spacing at time 0.
    f.syncActivity.setIsSyncingDown(true);
    f.store->receiveWindow(makeWindow(windowRows(2))); // flushed at once: the last flush is stamped

    auto caller = f.store->refreshAfterSyncFetch();
    f.clock.advance(500ms); // the pause, the spacing, and the read begins
    ASSERT_FALSE(caller.isReady());
    // Deliveries during the read: the first is flushed, the second parked behind the throttle.
    f.store->receiveWindow(makeWindow(windowRows(4)));
    f.store->receiveWindow(makeWindow(windowRows(5)));
    ASSERT_TRUE(f.store->hasPendingWindow());
    ASSERT_TRUE(processEventsUntil([&] { return caller.isReady(); }));
    EXPECT_EQ(f.store->totalCount(), 5); // the parked window, not the read's 3 rows
    EXPECT_FALSE(f.store->hasPendingWindow());
    // Flushing the parked window counts as this request's refresh, so the hook runs once even
    // though the read's own rows were discarded.
    EXPECT_EQ(refreshed, 1);
}

TEST(ScreenshotStoreWindowSessions, AWindowAppliedByTheLiveObservationDuringTheReadWins)
{
    WindowFixture f;
    insertAll(f, windowRows(3));
    int refreshed = 0;
    f.store->hooks.onVisibleWindowRefreshed = [&] { ++refreshed; };
    f.store->startWindowObservation();
    ASSERT_TRUE(processEventsUntil([&] { return f.store->totalCount() == 3; }));

    auto caller = f.store->refreshAfterSyncFetch();
    f.clock.advance(100ms); // the read begins
    // The table holds 3 rows and this window 6, so the final total tells which of the two was
    // kept.
    f.store->applyWindow(makeWindow(windowRows(6)));
    ASSERT_TRUE(processEventsUntil([&] { return caller.isReady(); }));
    EXPECT_EQ(f.store->totalCount(), 6);
    // The overtaken read applied nothing and flushed nothing, so it has no refresh to announce.
    EXPECT_EQ(refreshed, 0);
}

TEST(ScreenshotStoreWindowSessions, WithoutObservationAReadOvertakenByAPollIsRepeatedOnce)
{
    WindowFixture f;
    insertAll(f, windowRows(3));
    int refreshed = 0;
    f.store->hooks.onVisibleWindowRefreshed = [&] { ++refreshed; };
    f.store->beginCoalescingSession();
    auto caller = f.store->refreshAfterSyncFetch();
    f.clock.advance(100ms); // the read begins
    // With the observation off, no later delivery can be relied on to bring the table's rows, so
    // the overtaken read is repeated rather than dropped. It finishes without a further move of
    // the clock.
    f.store->applyWindow(makeWindow(windowRows(6))); // as a row-landed read would
    ASSERT_TRUE(processEventsUntil([&] { return caller.isReady(); }));
    // The repeated read was not overtaken: its rows are applied.
    EXPECT_EQ(f.store->totalCount(), 3);
    EXPECT_EQ(refreshed, 1);
    f.store->endCoalescingSession();
}

TEST(ScreenshotStoreWindowSessions, AThrowingRefreshHookIsLoggedAndLaterRefreshesStillRun)
{
    WindowFixture f;
    insertAll(f, windowRows(3));
    StoreLogCapture log;
    int refreshed = 0;
    // Only the first call throws. The second refresh then shows that the exception did not leave
    // the refresh loop stuck.
    f.store->hooks.onVisibleWindowRefreshed = [&] {
        if (++refreshed == 1)
            throw std::runtime_error("hook failed");
    };
    auto first = f.store->refreshAfterSyncFetch();
    f.clock.advance(100ms);
    ASSERT_TRUE(processEventsUntil([&] { return first.isReady(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("sync fetch invalidation failed: ")));
    auto second = f.store->refreshAfterSyncFetch();
    // This request has at least its own pause to wait out, so processing events on a still clock
    // would not be enough.
    ASSERT_TRUE(runUntilAdvancing(f, [&] { return second.isReady(); }));
    EXPECT_EQ(refreshed, 2);
}

TEST(ScreenshotStoreWindowSessions, DestroyingTheStoreCancelsTheCallersWaitingOnIt)
{
    WindowFixture f;
    observe(f, 250);
    auto refresh = f.store->refreshAfterSyncFetch(); // parked in the pause before its read
    auto page = f.store->loadNextPage(); // parked until the grown window is applied
    ASSERT_FALSE(refresh.isReady());
    ASSERT_FALSE(page.isReady());
    // Both tasks are still suspended when the store goes. They must end with Cancelled, or the
    // waits below would have nothing to wake them.
    f.store.reset();
    EXPECT_THROW(wait(std::move(refresh)), ScreenshotStore::Cancelled);
    EXPECT_THROW(wait(std::move(page)), ScreenshotStore::Cancelled);
    f.clock.advance(100ms); // the refresh loop wakes, finds the store gone and ends
}

TEST(ScreenshotStoreWindowSessions, ARowLandedReadOvertakenByAFilterChangeIsDropped)
{
    WindowFixture f;
    insertAll(f, { windowRow(1), windowRow(2, Screenshot::Source::iphone), windowRow(3) });
    f.store->startWindowObservation();
    ASSERT_TRUE(processEventsUntil([&] { return f.store->totalCount() == 3; }));
    f.store->beginCoalescingSession();
    insertAll(f, { windowRow(4) });
    f.store->signalRowLanded();
    QCoreApplication::processEvents(); // the read begins, for every source
    std::vector<int64_t> totals;
    // Every announced total is recorded, so a stale window of 4 rows would be caught even if the
    // right one replaced it at once.
    QObject::connect(f.store.get(), &ScreenshotStore::totalCountChanged, f.store.get(),
        [&] { totals.push_back(f.store->totalCount()); });
    f.store->setActiveFilter(ScreenshotOrigin::imported);
    // Whether the old read lands before or after the new window, it is never shown.
    ASSERT_TRUE(runUntilAdvancing(f, [&] { return f.store->totalCount() == 1; }));
    EXPECT_EQ(totals, (std::vector<int64_t> { 1 }));
    f.store->endCoalescingSession();
}

} // namespace
} // namespace tessaly::test

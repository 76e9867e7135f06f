/*
 * Checks when the store applies the windows and counts it receives, and what it publishes when it
 * does, with a hand-driven clock in place of real waiting. While a sync-down or a coalescing
 * session is open, updates are parked and the newest one is applied when its interval ends. When
 * idle, a change of content waits briefly, while a change of ids, order or total is applied at
 * once. The revision counts applied changes and the structural version counts changes of shape, so
 * together they show how often and why the store published.
 */
#include "StoreWindowFakes.h"

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

// The rows of window n: rows 1..count, newest first, each named after the window.
std::vector<Screenshot> namedRows(int count, const QString &name)
{
    // The ids and their order match windowRows(count), so against such a window these rows differ
    // in content but not in structure.
    std::vector<Screenshot> rows = windowRows(count);
    for (Screenshot &s : rows)
        s.generatedName = name;
    return rows;
}

TEST(ScreenshotStoreWindowCoalescing, WhileBusyWindowsApplyAtMostEveryHalfSecond)
{
    WindowFixture f;
    f.syncActivity.setIsSyncingDown(true);
    // Nothing shown yet: the first window goes through at once, busy or not.
    f.store->receiveWindow(makeWindow(windowRows(3)));
    EXPECT_EQ(f.store->totalCount(), 3);
    EXPECT_FALSE(f.store->lastWindowFlushAt().has_value());

    // Shown and busy, never flushed: flushed at once and stamped.
    f.store->receiveWindow(makeWindow(windowRows(4)));
    EXPECT_EQ(f.store->totalCount(), 4);
    // The stamp opens the half-second interval that the windows below have to wait out.
    EXPECT_EQ(f.store->lastWindowFlushAt(), f.clock.elapsed());

    f.clock.advance(100ms);
    f.store->receiveWindow(makeWindow(windowRows(5)));
    f.store->receiveWindow(makeWindow(windowRows(6))); // replaces the parked one, no second timer
    EXPECT_EQ(f.store->totalCount(), 4);
    EXPECT_TRUE(f.store->hasPendingWindow());
    // 100 ms have passed since the flush, so 400 remain: after 399 the old total of 4 still
    // stands, and 1 ms more applies the window of 6.
    f.clock.advance(399ms);
    EXPECT_EQ(f.store->totalCount(), 4);
    const auto revision = f.store->allLoadedRevision();
    f.clock.advance(1ms);
    EXPECT_EQ(f.store->totalCount(), 6);
    // One step, not two: the window of 5 was replaced while parked and was never applied.
    EXPECT_EQ(f.store->allLoadedRevision(), revision + 1);
    EXPECT_FALSE(f.store->hasPendingWindow());
    EXPECT_EQ(f.store->lastWindowFlushAt(), f.clock.elapsed());

    // The last flush is long past: the next window is flushed at once.
    f.clock.advance(2s);
    f.store->receiveWindow(makeWindow(windowRows(7)));
    EXPECT_EQ(f.store->totalCount(), 7);
}

TEST(ScreenshotStoreWindowCoalescing, AnOpenCoalescingSessionThrottlesToo)
{
    WindowFixture f;
    f.store->receiveWindow(makeWindow(windowRows(3)));
    // Sync-down is off here, so the session by itself causes the throttling. The window of 4
    // passes at once as the first flush; the clock has not moved when 5 arrives, so that one waits
    // the full 500 ms.
    f.store->beginCoalescingSession();
    f.store->receiveWindow(makeWindow(windowRows(4)));
    f.store->receiveWindow(makeWindow(windowRows(5)));
    EXPECT_EQ(f.store->totalCount(), 4);
    f.clock.advance(500ms);
    EXPECT_EQ(f.store->totalCount(), 5);
    f.store->endCoalescingSession();
}

TEST(ScreenshotStoreWindowCoalescing, IdleContentChangesAreDebouncedFromTheFirst)
{
    WindowFixture f;
    f.store->receiveWindow(makeWindow(windowRows(3)));
    const auto revision = f.store->allLoadedRevision();
    const auto structure = f.store->structuralVersion();
    // Unlike the busy case, even the first change is parked. With a at 0, b at 50 and c at 100 ms,
    // nothing shows at 199 ms and c appears at 200, in a single revision step.
    f.store->receiveWindow(makeWindow(namedRows(3, QStringLiteral("a"))));
    f.clock.advance(50ms);
    f.store->receiveWindow(makeWindow(namedRows(3, QStringLiteral("b"))));
    f.clock.advance(50ms);
    f.store->receiveWindow(makeWindow(namedRows(3, QStringLiteral("c"))));
    f.clock.advance(99ms);
    EXPECT_FALSE(f.store->screenshots().front().generatedName.has_value());
    f.clock.advance(1ms);
    EXPECT_EQ(f.store->screenshots().front().generatedName, QStringLiteral("c"));
    EXPECT_EQ(f.store->allLoadedRevision(), revision + 1);
    EXPECT_EQ(f.store->structuralVersion(), structure);
}

TEST(ScreenshotStoreWindowCoalescing, AStructuralWindowDropsThePendingDebounce)
{
    WindowFixture f;
    f.store->receiveWindow(makeWindow(windowRows(3)));
    f.store->receiveWindow(makeWindow(namedRows(3, QStringLiteral("parked"))));
    EXPECT_TRUE(f.store->hasPendingWindow());

    // The same ids in another order count as structural.
    std::vector<Screenshot> reordered = windowRows(3);
    std::swap(reordered[0], reordered[1]);
    const auto structure = f.store->structuralVersion();
    // A structural window overtakes the parked one and discards it. Being idle, it leaves no flush
    // stamp, so it does not start a throttling interval.
    f.store->receiveWindow(makeWindow(reordered));
    EXPECT_FALSE(f.store->hasPendingWindow());
    EXPECT_EQ(f.store->allLoadedIDList().front(), reordered.front().id());
    EXPECT_EQ(f.store->structuralVersion(), structure + 1);
    EXPECT_FALSE(f.store->lastWindowFlushAt().has_value());
    // Gives the old debounce ample time to fire; the name "parked" must not show up over the newer
    // window.
    f.clock.advance(1s);
    EXPECT_FALSE(f.store->screenshots().front().generatedName.has_value());
}

TEST(ScreenshotStoreWindowCoalescing, ApplyingAWindowRepublishesOnlyWhatChanged)
{
    WindowFixture f;
    // The first 200 rows go to screenshots and the other 250 to loadedPageItems, so index 3 lies
    // in the first part and index 250 in the second, at position 50.
    f.store->applyWindow(makeWindow(windowRows(450)));
    ASSERT_EQ(f.store->screenshots().size(), 200u);
    ASSERT_EQ(f.store->loadedPageItems().size(), 250u);

    struct Case {
        const char *what;
        int changedRow; // -1: none
        bool screenshots;
        bool pages;
    };
    for (const Case c : { Case { "identical", -1, false, false }, Case { "row 250", 250, false, true },
             Case { "row 3", 3, true, false } }) {
        // Starts from what is loaded now, including the name set by an earlier case, so the new
        // window differs in one row at most.
        std::vector<Screenshot> rows = f.store->allLoaded();
        if (c.changedRow >= 0)
            rows[size_t(c.changedRow)].generatedName = QString::fromLatin1(c.what);
        // Raised before each window because even an identical one, which publishes no rows, has to
        // lower it again.
        f.store->setIsFilterUpdating(true);
        SignalCounter screenshots(f.store.get(), &ScreenshotStore::screenshotsChanged);
        SignalCounter pages(f.store.get(), &ScreenshotStore::loadedPageItemsChanged);
        SignalCounter all(f.store.get(), &ScreenshotStore::allLoadedChanged);
        const auto revision = f.store->allLoadedRevision();
        const auto structure = f.store->structuralVersion();
        f.store->applyWindow(makeWindow(rows));
        EXPECT_EQ(screenshots.count(), c.screenshots ? 1 : 0) << c.what;
        EXPECT_EQ(pages.count(), c.pages ? 1 : 0) << c.what;
        EXPECT_EQ(all.count(), c.changedRow >= 0 ? 1 : 0) << c.what;
        EXPECT_EQ(f.store->allLoadedRevision(), revision + (c.changedRow >= 0 ? 1 : 0)) << c.what;
        EXPECT_EQ(f.store->structuralVersion(), structure) << c.what;
        EXPECT_FALSE(f.store->isFilterUpdating()) << c.what;
        EXPECT_EQ(f.store->allLoaded(), rows) << c.what;
    }

    // Same ids, another total: structural.
    const auto revision = f.store->allLoadedRevision();
    const auto structure = f.store->structuralVersion();
    // The second argument sets the total apart from the rows: 450 are loaded but 451 exist, which
    // moves the structural version though no id changed.
    f.store->applyWindow(makeWindow(f.store->allLoaded(), 451));
    EXPECT_EQ(f.store->totalCount(), 451);
    EXPECT_EQ(f.store->allLoadedRevision(), revision + 1);
    EXPECT_EQ(f.store->structuralVersion(), structure + 1);

    // 150 rows fit in the first part, so the page items left over from the larger window have to
    // be emptied.
    f.store->applyWindow(makeWindow(windowRows(150)));
    EXPECT_EQ(f.store->screenshots().size(), 150u);
    EXPECT_TRUE(f.store->loadedPageItems().empty());
    EXPECT_EQ(f.store->appliedWindowGeneration(), f.store->observingWindowGeneration());
}

// A search that finds exactly the rows loaded before it brings their recognised lines, which
// the record equality leaves out; the loaded rows take them (the cards draw their highlights
// from them) without a new structure, and give them up again when the search ends.
TEST(ScreenshotStoreWindowCoalescing, ASearchOverTheLoadedRowsBringsTheirLines)
{
    WindowFixture f;
    f.store->applyWindow(makeWindow(windowRows(3)));
    std::vector<Screenshot> searched = windowRows(3);
    searched[1].ocrLines = std::vector<OCRLine> { OCRLine(
        QStringLiteral("Quarterly invoice"), Rect { 0.1, 0.7, 0.8, 0.05 }, 1) };
    // Confirms the premise: record equality sees no difference here, so a store that relied on it
    // alone would skip this window and miss the lines.
    ASSERT_EQ(searched, f.store->allLoaded()); // equal records, but for the lines

    // The order matters: the first pass adds the lines, and the second starts from that state and
    // must take them away again. Both count as a content change, with one signal each and one
    // revision step.
    for (const bool withLines : { true, false }) {
        const std::vector<Screenshot> rows = withLines ? searched : windowRows(3);
        SignalCounter screenshots(f.store.get(), &ScreenshotStore::screenshotsChanged);
        SignalCounter all(f.store.get(), &ScreenshotStore::allLoadedChanged);
        const auto revision = f.store->allLoadedRevision();
        const auto structure = f.store->structuralVersion();
        f.store->applyWindow(makeWindow(rows));
        EXPECT_EQ(all.count(), 1) << withLines;
        EXPECT_EQ(screenshots.count(), 1) << withLines;
        EXPECT_EQ(f.store->allLoadedRevision(), revision + 1) << withLines;
        EXPECT_EQ(f.store->structuralVersion(), structure) << withLines;
        EXPECT_EQ(f.store->allLoaded()[1].ocrLines, rows[1].ocrLines) << withLines;
        EXPECT_EQ(f.store->screenshots()[1].ocrLines, rows[1].ocrLines) << withLines;
    }
}

TEST(ScreenshotStoreWindowCoalescing, CountsWhileBusyApplyAtMostEvery700ms)
{
    WindowFixture f;
    RecordingActivityCenter activity;
    // Builds the store again so that it reports to the recording activity centre.
    f.makeStore([&](ScreenshotStore::Services &services) { services.activityCenter = &activity; });

    f.syncActivity.setIsSyncingDown(true);
    for (int i = 0; i < 20; ++i) {
        if (i > 0)
            f.clock.advance(100ms);
        f.store->receiveIndexCounts(i, 100);
    }
    using Pair = std::pair<int64_t, int64_t>;
    // Count i arrives at i * 100 ms. The first is parked, not applied, and its timer fires at 700
    // ms, just before 7 arrives, so 6 is reported. Then 7 opens the next interval, which ends at
    // 1400 ms with 13.
    EXPECT_EQ(activity.calls, (std::vector<Pair> { { 6, 100 }, { 13, 100 } }));
    EXPECT_EQ(f.store->indexDone(), 13);
    // Count 14 opened the third interval at 1400 ms. The loop ended at 1900, so 200 ms more reach
    // 2100 and apply the latest count, 19.
    f.clock.advance(200ms);
    EXPECT_EQ(f.store->indexDone(), 19);

    // Source counts are held back the same way, then applied at once when idle.
    f.store->receiveSourceCounts({ { Screenshot::Source::macos, 4 } });
    EXPECT_TRUE(f.store->sourceCounts().empty());
    EXPECT_TRUE(f.store->pendingSourceCounts().has_value());
    f.syncActivity.setIsSyncingDown(false);
    // Arriving while idle, this is applied at once and displaces the parked macos count, which is
    // not merged into the result.
    f.store->receiveSourceCounts({ { Screenshot::Source::ipad, 2 } });
    EXPECT_EQ(f.store->sourceCounts().at(Screenshot::Source::ipad), 2);
    EXPECT_FALSE(f.store->pendingSourceCounts().has_value());
    f.clock.advance(1s); // the dropped timer applies nothing
    EXPECT_EQ(f.store->sourceCounts().size(), 1u);

    // Every applied pair reaches the activity centre, also an unchanged one.
    f.store->receiveIndexCounts(19, 100);
    // The four calls carry 6, 13, 19 and then 19 again.
    EXPECT_EQ(activity.calls.size(), 4u);
}

TEST(ScreenshotStoreWindowCoalescing, TheEndOfASyncDownReleasesWhatWasParked)
{
    WindowFixture f;
    // The watch has to run before the sync-down begins, as it is what reacts to the end of it.
    f.store->startSyncDownWatch();
    f.store->receiveWindow(makeWindow(windowRows(3)));
    f.store->receiveWindow(makeWindow(windowRows(4)));
    f.syncActivity.setIsSyncingDown(true);
    f.store->receiveWindow(makeWindow(windowRows(5)));
    EXPECT_EQ(f.store->totalCount(), 5); // never flushed while busy: at once
    // The window of 5 has just set the flush stamp, so this one is parked, and so are the two
    // counts after it.
    f.store->receiveWindow(makeWindow(windowRows(6)));
    f.store->receiveSourceCounts({ { Screenshot::Source::macos, 6 } });
    f.store->receiveIndexCounts(2, 6);
    f.store->setCapEnforcementDeferred(true);
    // The start of the sync-down publishes nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.store->totalCount(), 5);
    EXPECT_TRUE(f.store->capEnforcementDeferred());

    f.syncActivity.setIsSyncingDown(false);
    // The test clock is not advanced here, so the release comes from the end of the sync-down and
    // not from an expired interval. It is awaited through the event loop, and by then the counts
    // must be applied and the cap deferral lifted too.
    ASSERT_TRUE(processEventsUntil([&] { return f.store->totalCount() == 6; }));
    EXPECT_EQ(f.store->sourceCounts().at(Screenshot::Source::macos), 6);
    EXPECT_EQ(f.store->indexTotal(), 6);
    EXPECT_EQ(f.store->indexDone(), 2);
    EXPECT_FALSE(f.store->capEnforcementDeferred());
}

} // namespace
} // namespace tessaly::test

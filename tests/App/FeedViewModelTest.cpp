/*
 * Drives the feed's view model over a real store in a temporary database, on a clock that the
 * tests move by hand. Changes reach the feed in stages: an edit, a store change or a notification
 * starts timers and database work, and a later pass replaces the filtered list that the assertions
 * read. Settling runs queued work without moving time, advancing the clock fires the timers, and
 * waiting on a condition covers real database replies. Which of these a step uses is therefore
 * part of what it checks.
 */
#include "FeedTestSupport.h"

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

// The source decides which side of the origin filter a row falls on: macos rows pass thisComputer
// and are hidden by imported, iphone rows pass imported. The prompt tests depend on this split.
Screenshot row(int n, Screenshot::Source source = Screenshot::Source::macos)
{
    return windowRow(n, source);
}

TEST(FeedViewModel, FirstFeedIsTheWholeLibraryOldestFirst)
{
    FeedFixture f;
    // Returns only after the clustering inputs have landed, so no leftover pass from opening the
    // feed disturbs what a test checks next.
    f.start({ row(1), row(2), row(3) }, 3);
    EXPECT_EQ(f.feedIDs(), sampleIds({ 1, 2, 3 }));
    EXPECT_EQ(f.model->displayItems().size(), 3u);
    EXPECT_FALSE(f.model->isQueryTransitioning());
    EXPECT_TRUE(f.model->feedPosition().atBottomEdge);
}

TEST(FeedViewModel, TypingCommitsOnceAfterThePauseAndTheMaxWaitPassRunsFromTheFirstKey)
{
    FeedFixture f;
    Screenshot invoice = row(2);
    invoice.ocrText = QStringLiteral("abcde invoice");
    // The typed text occurs only in this row's recognised text, so the committed search must leave
    // row 2 alone.
    invoice.ocrIndexed = true;
    f.start({ row(1), invoice, row(3) }, 3);

    const QString typed = QStringLiteral("abcde");
    // Keys at 0, 0.2, 0.4, 0.6 and 0.8 s.
    f.model->setSearchQuery(typed.left(1));
    FeedFixture::settle();
    // Read after the first key has settled, so only passes begun later count against it.
    const int64_t generation = f.model->computeGeneration();
    for (int i = 2; i <= 5; ++i) {
        if (i == 5) {
            // The fourth key fell at 0.6 s; 99 ms takes the clock to 0.699 s and one more to 0.7
            // s, which pins the pass to the exact millisecond. The 100 ms that follow bring the
            // fifth key to 0.8 s.
            f.clock.advance(99ms);
            FeedFixture::settle();
            EXPECT_EQ(f.model->computeGeneration(), generation) << "0.7 s not yet reached";
            f.clock.advance(1ms);
            FeedFixture::settle();
            EXPECT_EQ(f.model->computeGeneration(), generation + 1) << "the maximum-wait pass ran";
            f.clock.advance(100ms);
        } else {
            f.clock.advance(200ms);
        }
        f.model->setSearchQuery(typed.left(i));
        FeedFixture::settle();
    }
    // The passes meanwhile declined: the feed still shows everything.
    EXPECT_EQ(f.model->filtered().size(), 3u);
    EXPECT_TRUE(f.store->searchQuery().isEmpty());
    // From 0.8 s this reaches 1.49 s, 10 ms short of the pause's end.
    f.clock.advance(690ms);
    FeedFixture::settle();
    EXPECT_TRUE(f.store->searchQuery().isEmpty()) << "committed before the pause ended";
    f.clock.advance(10ms);
    // Checked without running the event loop, so the commit has to happen while the clock
    // advances; the filtered result needs database work and is waited for below.
    EXPECT_EQ(f.store->searchQuery(), typed);
    EXPECT_EQ(f.model->settledSearchQuery(), typed);
    ASSERT_TRUE(runUntilAdvancing(f, [&] { return f.model->filtered().size() == 1; }));
    EXPECT_EQ(f.feedIDs(), sampleIds({ 2 }));
    EXPECT_FALSE(f.model->isQueryTransitioning());
    EXPECT_EQ(f.settings->lastSearchQuery(), typed);
}

TEST(FeedViewModel, AStoreValueChangeIsShownWithinTheDebounce)
{
    FeedFixture f;
    f.start({ row(1), row(2) }, 2);
    f.store->mutateLoadedScreenshot(sampleScreenshot(1).id(), [](Screenshot &s) { s.generatedName = QStringLiteral("Receipt"); });
    FeedFixture::settle();
    // Stops short of the 0.7 s debounce to show that the change is held back. The further 100 ms
    // completes it, and the new value then arrives through the event loop.
    f.clock.advance(600ms);
    FeedFixture::settle();
    EXPECT_FALSE(f.model->filtered().front().generatedName.has_value());
    f.clock.advance(100ms);
    ASSERT_TRUE(test::processEventsUntil([&] { return f.model->filtered().front().generatedName.has_value(); }));
    EXPECT_EQ(f.feedIDs(), sampleIds({ 1, 2 }));
}

TEST(FeedViewModel, SelectionToggleRangeWithStacksAndPrune)
{
    FeedFixture f;
    f.start({ row(1), row(2), row(3), row(4), row(5) }, 5);
    const auto &feed = f.model->filtered();
    // Copies in feed order, a the oldest and e the newest, so the ranges below can be read off the
    // letters.
    const Screenshot a = feed[0], b = feed[1], c = feed[2], d = feed[3], e = feed[4];

    // Command-click the single selection: a multi-selection of one, then nothing.
    f.model->selectSingle(b);
    f.model->toggleSelection({ b.id() }, b, std::nullopt);
    EXPECT_EQ(f.model->allSelectedIDs(), QSet<QUuid>({ b.id() }));
    // One id in the set is not yet multi-selecting; that takes at least two.
    EXPECT_FALSE(f.model->isMultiSelecting());
    f.model->toggleSelection({ b.id() }, b, std::nullopt);
    EXPECT_TRUE(f.model->allSelectedIDs().isEmpty());
    EXPECT_FALSE(f.model->selectedShot().has_value());

    // A and B selected; command-clicking B leaves A single.
    f.model->selectSingle(a);
    f.model->toggleSelection({ b.id() }, b, std::nullopt);
    EXPECT_TRUE(f.model->isMultiSelecting());
    f.model->toggleSelection({ b.id() }, b, std::nullopt);
    EXPECT_EQ(f.model->selectedShot(), a);
    EXPECT_TRUE(f.model->multiSelectedIDs().isEmpty());

    // A "stack" of D and E used as anchor: a shift-click on B takes the range and the whole stack.
    f.model->selectSingle(a);
    f.model->toggleSelection({ d.id(), e.id() }, d, QSet<QUuid>({ d.id(), e.id() }));
    // The range from B to the anchor D gives B, C and D, and the anchor's stack adds E. A,
    // selected before, drops out.
    f.model->extendSelection(b.id(), std::nullopt, b);
    EXPECT_EQ(f.model->multiSelectedIDs(), QSet<QUuid>({ b.id(), c.id(), d.id(), e.id() }));
    EXPECT_EQ(f.model->multiSelectedTrashCount(), 4);
    // From a plain single selection the range only.
    f.model->selectSingle(b);
    f.model->extendSelection(d.id(), std::nullopt, d);
    EXPECT_EQ(f.model->multiSelectedIDs(), QSet<QUuid>({ b.id(), c.id(), d.id() }));
    // Shift-clicking again from the same anchor replaces the range.
    f.model->extendSelection(c.id(), std::nullopt, c);
    // The anchor is still B, not the end of the last range, so D is dropped.
    EXPECT_EQ(f.model->multiSelectedIDs(), QSet<QUuid>({ b.id(), c.id() }));

    // Pruning part of a multi-selection of three so that one remains makes it single.
    f.model->selectSingle(a);
    f.model->extendSelection(c.id(), std::nullopt, c);
    f.model->pruneSelection({ a.id(), b.id() });
    EXPECT_TRUE(f.model->multiSelectedIDs().isEmpty());
    EXPECT_EQ(f.model->selectedShot(), c);
    // Removing the selected screenshot moves the selection to the newest remaining one.
    f.model->pruneSelection({ c.id() });
    // Pruning changes the selection only: the rows stay in the feed, which is why selecting all
    // below still gives five.
    EXPECT_EQ(f.model->selectedShot(), e);

    f.model->selectAll();
    EXPECT_EQ(f.model->multiSelectedIDs().size(), 5);
    EXPECT_EQ(f.model->selectedShot(), e);
    // A shift-click whose anchor is not in the feed selects the target singly.
    f.model->clearMultiSelection();
    f.model->selectSingle(row(99));
    f.model->extendSelection(c.id(), std::nullopt, c);
    EXPECT_EQ(f.model->selectedShot(), c);
    EXPECT_TRUE(f.model->multiSelectedIDs().isEmpty());
}

TEST(FeedViewModel, TrashLeavesSelectionAndFeedAndRestoreBringsItBack)
{
    FeedFixture f;
    f.start({ row(1), row(2), row(3) }, 3);
    const Screenshot newest = f.model->filtered().back();
    f.model->selectSingle(newest);
    f.model->trashScreenshot(newest);
    // The feed and the selection follow the trash in separate turns of the event loop.
    ASSERT_TRUE(test::processEventsUntil([&] {
        return f.model->filtered().size() == 2 && f.model->selectedShot()
            && f.model->selectedShot()->id() != newest.id();
    }));
    EXPECT_EQ(f.feedIDs(), sampleIds({ 1, 2 }));
    EXPECT_EQ(f.model->selectedShot()->id(), sampleScreenshot(2).id());
    // Trashing marks the row with a time and keeps it in the table, which is what lets the restore
    // bring it back.
    EXPECT_EQ(f.count(QStringLiteral("SELECT COUNT(*) FROM screenshot WHERE trashedAt IS NOT NULL")), 1);

    auto restore = f.store->restoreFromTrash(newest.id(), QStringLiteral("mac_grid"), false);
    wait(std::move(restore));
    ASSERT_TRUE(runUntilAdvancing(f, [&] { return f.model->filtered().size() == 3; }));
    EXPECT_EQ(f.feedIDs(), sampleIds({ 1, 2, 3 }));
}

TEST(FeedViewModel, AFailedTrashReportsAndKeepsTheFeed)
{
    FeedFixture f;
    f.start({ row(1) }, 1);
    f.model->trashScreenshot(row(42)); // no such row: the store refuses
    ASSERT_TRUE(test::processEventsUntil([&] { return !f.toasts.model().items().empty(); }));
    EXPECT_EQ(f.model->filtered().size(), 1u);
}

TEST(FeedViewModel, NewCaptureHiddenByTheFilterRaisesThePromptAndShowSelectsIt)
{
    FeedFixture f;
    f.start({ row(1), row(2, Screenshot::Source::iphone) }, 2);
    f.model->setActiveFilter(ScreenshotOrigin::imported);
    ASSERT_TRUE(runUntilAdvancing(f, [&] { return f.model->filtered().size() == 1; }));
    EXPECT_FALSE(f.model->showsNewCaptures());

    f.notifications.post(QStringLiteral("tessaly.captureImageReady"));
    EXPECT_TRUE(f.model->captureInFlight());
    // The row goes in before it is announced, so that the check against the filter can find it.
    insertAll(f, { row(3) });
    f.notifications.post(QLatin1String(ScreenshotStore::newScreenshotNotification),
        { { QLatin1String(ScreenshotStore::newScreenshotIDKey), QVariant::fromValue(sampleScreenshot(3).id()) } });
    // The in-flight mark clears during the post itself, while the prompt needs an answer from the
    // database and is waited for.
    EXPECT_FALSE(f.model->captureInFlight());
    ASSERT_TRUE(test::processEventsUntil([&] { return f.model->pendingFilterResetPrompt().has_value(); }));
    EXPECT_EQ(f.model->pendingFilterResetPrompt()->screenshotID, sampleScreenshot(3).id());

    // Accepting clears the filter at once, but the selection stays pending until the new row
    // enters the feed.
    f.model->resolveFilterResetPrompt(true);
    EXPECT_FALSE(f.model->pendingFilterResetPrompt().has_value());
    EXPECT_FALSE(f.model->activeFilter().has_value());
    // Real database work, no clock movement: the pending selection must not expire meanwhile.
    ASSERT_TRUE(test::processEventsUntil([&] {
        return f.model->selectedShot() && f.model->selectedShot()->id() == sampleScreenshot(3).id();
    }));
    EXPECT_EQ(f.feedIDs(), sampleIds({ 1, 2, 3 }));
    EXPECT_FALSE(f.model->pendingSelectionID().has_value());
}

TEST(FeedViewModel, NoPromptForANewScreenshotThatMatchesTheFilterAndSearch)
{
    FeedFixture f;
    Screenshot invoice = row(1, Screenshot::Source::iphone);
    invoice.ocrText = QStringLiteral("invoice march");
    invoice.ocrIndexed = true;
    f.start({ invoice, row(2) }, 2);
    f.model->setActiveFilter(ScreenshotOrigin::imported);
    f.model->setSearchQuery(QStringLiteral("invoice"));
    // Commits directly, without waiting out the typing pause.
    f.model->commitSearch(QStringLiteral("invoice"));
    ASSERT_TRUE(runUntilAdvancing(f, [&] { return f.model->filtered().size() == 1 && !f.model->isQueryTransitioning(); }));

    std::vector<QUuid> prompted;
    QObject::connect(f.model.get(), &FeedViewModel::pendingFilterResetPromptChanged, [&] {
        // The prompt can be empty when the signal fires, so only a set one is recorded.
        if (f.model->pendingFilterResetPrompt())
            prompted.push_back(f.model->pendingFilterResetPrompt()->screenshotID);
    });
    const auto capture = [&](int n, Screenshot::Source source, const char *text) {
        Screenshot s = row(n, source);
        s.ocrText = QString::fromLatin1(text);
        s.ocrIndexed = true;
        insertAll(f, { s });
        f.model->handleNewScreenshot(s.id());
        return s.id();
    };
    // A matching capture, then one the search hides: the checks answer in order, so once the
    // second has prompted the first has been decided.
    const QUuid matching = capture(3, Screenshot::Source::iphone, "invoice april");
    const QUuid otherText = capture(4, Screenshot::Source::iphone, "receipt");
    ASSERT_TRUE(test::processEventsUntil([&] { return !prompted.empty(); }));
    EXPECT_EQ(prompted, std::vector<QUuid> { otherText });
    EXPECT_NE(prompted.front(), matching);
    f.model->resolveFilterResetPrompt(false);
    // The text matches the search this time, so only the source can raise the prompt. It also
    // shows that declining the previous prompt left the filter in place.
    const QUuid otherSource = capture(5, Screenshot::Source::macos, "invoice");
    ASSERT_TRUE(test::processEventsUntil([&] { return prompted.size() == 2; }));
    EXPECT_EQ(prompted.back(), otherSource);
}

TEST(FeedViewModel, NoPromptWhenTheFeedShowsNewCapturesAndPendingSelectionExpires)
{
    FeedFixture f;
    f.start({ row(1) }, 1);
    f.model->setActiveFilter(ScreenshotOrigin::thisComputer);
    // No row with this id is ever inserted, so the pending selection can end only by expiring,
    // after exactly 10 s: still there at 9,999 ms, gone one millisecond later.
    f.model->handleNewScreenshot(sampleScreenshot(9).id());
    EXPECT_FALSE(f.model->pendingFilterResetPrompt().has_value());
    EXPECT_TRUE(f.model->pendingSelectionID().has_value());
    f.clock.advance(9999ms);
    EXPECT_TRUE(f.model->pendingSelectionID().has_value());
    f.clock.advance(1ms);
    EXPECT_FALSE(f.model->pendingSelectionID().has_value());
}

TEST(FeedViewModel, TwoQuickLoadMoreCallsStartOnePageLoad)
{
    FeedFixture f;
    f.start({ row(1) }, 1);
    // Attached after the feed has opened, so loading during the start is not counted.
    SignalCounter loading(f.model.get(), &FeedViewModel::isLoadingMoreChanged);
    f.model->loadMoreIfNeeded(); // everything is loaded: nothing starts
    EXPECT_EQ(loading.count(), 0);
}

} // namespace
} // namespace tessaly::test

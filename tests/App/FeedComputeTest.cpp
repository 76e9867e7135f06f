/*
 * Runs computeFeed() on hand-built inputs and checks the order of the rows, their grouping into
 * display items, the change flags and the change kind. Tests build rows with shotAt(), wrap them
 * with inputOf() and name the expected order through ids(). Several tests compute twice and put
 * the lists or the assignment of the first output into the second input as the previous state,
 * which is how updates are exercised. Without a search the feed comes out oldest first; with one
 * it keeps the order of the loaded rows.
 */
#include "../Persistence/AppDatabaseTestSupport.h"

#include "tessaly/Feed/FeedCompute.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tessaly::test {
namespace {

// Screenshot n, taken `seconds` after the sample base time.
Screenshot shotAt(int n, int seconds, Screenshot::Source source = Screenshot::Source::macos)
{
    // The id depends on n alone, so two calls with the same n give two versions of one screenshot,
    // which the tests for edits rely on. shotAt(2, 2000) is taken at 08:33:20.
    Screenshot s = sampleScreenshot(n);
    s.createdAt = utc("2025-03-01 08:00:00.000").addSecs(seconds);
    s.source = source;
    return s;
}


std::vector<QUuid> ids(std::initializer_list<int> ns)
{
    std::vector<QUuid> out;
    for (int n : ns)
        out.push_back(sampleScreenshot(n).id());
    return out;
}

FeedComputeInput inputOf(std::vector<Screenshot> loaded)
{
    FeedComputeInput input;
    input.generation = 7;
    // The ids must be collected before loaded is moved into allLoaded. liveIDs is a set, so a row
    // given twice is in it once.
    for (const Screenshot &s : loaded)
        input.liveIDs.insert(s.id());
    input.allLoaded = shareScreenshots(std::move(loaded));
    return input;
}

TEST(FeedCompute, AnEmptyLibraryGivesAnEmptyFeed)
{
    FeedComputeOutput out = computeFeed(inputOf({}));
    EXPECT_TRUE(out.filtered->empty());
    EXPECT_TRUE(out.displayItems.empty());
    EXPECT_EQ(out.change, FeedChange::other);
    EXPECT_EQ(out.generation, 7);
    FeedComputeInput settling = inputOf({});
    settling.settlesQuery = true;
    EXPECT_EQ(computeFeed(settling).change, FeedChange::queryChange);
}

TEST(FeedCompute, WithoutSearchOldestFirstEqualTimesKeepStoreOrderAndDuplicatesOnce)
{
    // Store order is newest first; 2 and 3 share a time.
    FeedComputeInput input = inputOf({ shotAt(4, 3000), shotAt(3, 2000), shotAt(2, 2000), shotAt(1, 1000),
        shotAt(3, 2000) });
    FeedComputeOutput out = computeFeed(input);
    // Screenshots 3 and 2 tie at 2000 seconds, so 3 stays ahead as it does in the input, and its
    // second copy at the end is dropped.
    EXPECT_EQ(out.filteredIDs, ids({ 1, 3, 2, 4 }));
    EXPECT_EQ(out.change, FeedChange::arrival); // first feed after an empty one
    EXPECT_EQ(out.displayItems.size(), 3u); // 2 and 3, taken together, stack
}

TEST(FeedCompute, OriginFilterKeepsOnlyThatOrigin)
{
    Screenshot opened = shotAt(3, 3000);
    opened.sourceLocalId = QStringLiteral("file:3");
    Screenshot elsewhere = shotAt(4, 4000);
    elsewhere.deviceMetadata = DeviceMetadata();
    elsewhere.deviceMetadata->capturedOnDevice = QStringLiteral("work-laptop");
    // Two different marks count as imported: the iphone source of 2 and the "file:" local id of 3.
    // Screenshot 4 carries another device's name and 1 has none of these marks, so the three
    // filters split the four rows without overlap.
    FeedComputeInput input
        = inputOf({ elsewhere, opened, shotAt(2, 2000, Screenshot::Source::iphone), shotAt(1, 1000) });
    input.origin = ScreenshotOrigin::imported;
    EXPECT_EQ(computeFeed(input).filteredIDs, ids({ 2, 3 }));
    input.origin = ScreenshotOrigin::otherComputers;
    EXPECT_EQ(computeFeed(input).filteredIDs, ids({ 4 }));
    input.origin = ScreenshotOrigin::thisComputer;
    EXPECT_EQ(computeFeed(input).filteredIDs, ids({ 1 }));
}

TEST(FeedCompute, UnchangedStructureRefreshesValuesInPlaceWithoutResorting)
{
    FeedComputeInput first = inputOf({ shotAt(2, 2000), shotAt(1, 1000) });
    first.structuralVersion = 5;
    FeedComputeOutput shown = computeFeed(first);

    Screenshot renamed = shotAt(1, 9000); // a later time would sort it last on a full sort
    renamed.generatedName = QStringLiteral("Receipt");
    FeedComputeInput next = inputOf({ shotAt(2, 2000), renamed });
    next.structuralVersion = 5;
    // Equal versions say that the structure is already sorted, so the order comes from
    // previousFiltered and only the values from the loaded rows. With 1 now at 9000 and 2 at 2000
    // seconds, a new sort would give 2, 1.
    next.lastSortedStructuralVersion = 5;
    next.previousFiltered = shown.filtered;
    next.previousDisplayItems = shown.displayItems;
    FeedComputeOutput out = computeFeed(next);
    EXPECT_EQ(out.filteredIDs, ids({ 1, 2 }));
    EXPECT_EQ(out.filtered->front().generatedName, QStringLiteral("Receipt"));
    EXPECT_TRUE(out.filteredChanged);
    EXPECT_TRUE(out.displayItemsChanged);
    EXPECT_FALSE(out.structurallyChanged);
    EXPECT_EQ(out.change, FeedChange::other);

    // A screenshot that left the loaded set disappears on the same path.
    FeedComputeInput gone = inputOf({ shotAt(2, 2000) });
    gone.structuralVersion = 5;
    gone.lastSortedStructuralVersion = 5;
    gone.previousFiltered = shown.filtered;
    EXPECT_EQ(computeFeed(gone).filteredIDs, ids({ 2 }));
}

TEST(FeedCompute, SearchKeepsStoreOrderAndMergesOnlyCurrentSemanticMatches)
{
    FeedComputeInput input = inputOf({ shotAt(1, 1000), shotAt(3, 3000) });
    input.searchQuery = QStringLiteral("invoice ");
    input.spotlightMatches = { shotAt(3, 3000), shotAt(2, 2000) };
    input.spotlightQueryText = QStringLiteral("invoice");
    // The trailing space in the query does not stop spotlightQueryText from matching it. The
    // loaded rows 1 and 3 come first in their given order; of the matches, 3 is already there and
    // 2 is added at the end.
    EXPECT_EQ(computeFeed(input).filteredIDs, ids({ 1, 3, 2 }));

    // Matches carry the filter and the text they were found with. input.origin is not set here, so
    // matches found under imported are left out and 2 disappears; after the reset, the differing
    // text alone has the same effect.
    input.spotlightOrigin = ScreenshotOrigin::imported; // found with another filter
    EXPECT_EQ(computeFeed(input).filteredIDs, ids({ 1, 3 }));
    input.spotlightOrigin.reset();
    input.spotlightQueryText = QStringLiteral("invoices"); // found for another text
    EXPECT_EQ(computeFeed(input).filteredIDs, ids({ 1, 3 }));

    // Only spaces: a search for ordering, so the store order stays.
    FeedComputeInput spaces = inputOf({ shotAt(3, 3000), shotAt(1, 1000) });
    spaces.searchQuery = QStringLiteral("  ");
    // Without a search the same rows would come out as 1, 3, so spaces alone already switch off
    // the sort by time.
    EXPECT_EQ(computeFeed(spaces).filteredIDs, ids({ 3, 1 }));
}

// A search over the screenshots the feed shows already: its rows equal the shown ones but for the
// recognised lines, and the feed's list and items take the lines the cards highlight from.
TEST(FeedCompute, ASearchOverTheShownScreenshotsTakesTheirLines)
{
    FeedComputeInput before = inputOf({ shotAt(2, 2000), shotAt(1, 1000) });
    before.searchQuery = QStringLiteral("invoice");
    const FeedComputeOutput shown = computeFeed(before);

    Screenshot withLines = shotAt(2, 2000);
    withLines.ocrLines = std::vector<OCRLine> { OCRLine(
        QStringLiteral("Quarterly invoice"), Rect { 0.1, 0.7, 0.8, 0.05 }, 1) };
    FeedComputeInput searched = inputOf({ withLines, shotAt(1, 1000) });
    searched.searchQuery = QStringLiteral("invoice");
    searched.previousFiltered = shown.filtered;
    searched.previousDisplayItems = shown.displayItems;
    const FeedComputeOutput out = computeFeed(searched);
    EXPECT_TRUE(out.filteredChanged);
    EXPECT_TRUE(out.displayItemsChanged);
    EXPECT_FALSE(out.structurallyChanged);
    // Screenshot 2 is in front because a search keeps the loaded order. The new lines must reach
    // both the list and the cover of the display item.
    EXPECT_EQ(out.filtered->front().ocrLines, withLines.ocrLines);
    ASSERT_EQ(out.displayItems.size(), 2u);
    EXPECT_EQ(out.displayItems.front().coverScreenshot().ocrLines, withLines.ocrLines);

    // The same lines again: nothing changed.
    searched.previousFiltered = out.filtered;
    searched.previousDisplayItems = out.displayItems;
    const FeedComputeOutput again = computeFeed(searched);
    EXPECT_FALSE(again.filteredChanged);
    EXPECT_FALSE(again.displayItemsChanged);
}

TEST(FeedCompute, ChangeKinds)
{
    // Already in feed order, so 2 is the newest one shown. Screenshot 3 lands after it and counts
    // as an arrival unless settles or isQueryChange is set; 0, taken at 500 seconds, lands in
    // front of 1, leaves 2 last and is no arrival.
    const SharedScreenshots previous = shareScreenshots({ shotAt(1, 1000), shotAt(2, 2000) });
    struct Case {
        const char *name;
        std::vector<Screenshot> loaded;
        bool settles;
        bool isQueryChange;
        FeedChange expected;
    };
    const std::vector<Case> cases = {
        { "newer screenshot at the end", { shotAt(3, 3000), shotAt(2, 2000), shotAt(1, 1000) }, false, false,
            FeedChange::arrival },
        { "settled search", { shotAt(3, 3000), shotAt(2, 2000), shotAt(1, 1000) }, true, false,
            FeedChange::queryChange },
        { "query change", { shotAt(3, 3000), shotAt(2, 2000), shotAt(1, 1000) }, false, true, FeedChange::other },
        { "older screenshot only", { shotAt(2, 2000), shotAt(1, 1000), shotAt(0, 500) }, false, false,
            FeedChange::other },
        { "newest was already shown", { shotAt(2, 2000) }, false, false, FeedChange::other },
    };
    for (const Case &c : cases) {
        FeedComputeInput input = inputOf(c.loaded);
        input.previousFiltered = previous;
        input.settlesQuery = c.settles;
        input.isQueryChange = c.isQueryChange;
        EXPECT_EQ(computeFeed(input).change, c.expected) << c.name;
    }
}

TEST(FeedCompute, StacksFormAndAssignmentIsKeptOnlyWhenInputsAreWarm)
{
    // Five seconds apart, same source and shape: one stack.
    FeedComputeInput input = inputOf({ shotAt(1, 0), shotAt(2, 5), shotAt(3, 10) });
    FeedComputeOutput cold = computeFeed(input);
    ASSERT_EQ(cold.displayItems.size(), 1u);
    EXPECT_TRUE(cold.displayItems.front().isCluster());
    // The stack is shown at once, but an assignment is handed back only in the second run, where
    // warmContentInputIDs holds all the live ids.
    EXPECT_FALSE(cold.assignmentToCommit.has_value());

    input.warmContentInputIDs = QSet<QUuid>(input.liveIDs);
    FeedComputeOutput warm = computeFeed(input);
    EXPECT_TRUE(warm.assignmentToCommit.has_value());

    // A new member changes the structure.
    FeedComputeInput grown = inputOf({ shotAt(1, 0), shotAt(2, 5), shotAt(3, 10), shotAt(4, 15) });
    // The kept assignment was made for 1 to 3. Screenshot 4, five seconds later again, alters the
    // arrangement, so both flags must be set.
    grown.assignment = *warm.assignmentToCommit;
    grown.previousFiltered = warm.filtered;
    grown.previousDisplayItems = warm.displayItems;
    FeedComputeOutput out = computeFeed(grown);
    EXPECT_TRUE(out.displayItemsChanged);
    EXPECT_TRUE(out.structurallyChanged);

    // A search turns stacking off.
    input.searchQuery = QStringLiteral("x");
    EXPECT_EQ(computeFeed(input).displayItems.size(), 3u);
}

// A value edit keeps the decided arrangement without walking the feed again: the items equal
// what a full build gives, unchanged items are the very same objects, and a changed value shows.
TEST(FeedCompute, AValueEditKeepsTheArrangementTheBuilderWouldGive)
{
    // Two stacks of three and a single far apart.
    std::vector<Screenshot> rows { shotAt(1, 0), shotAt(2, 5), shotAt(3, 10), shotAt(4, 5000), shotAt(5, 5005),
        shotAt(6, 5010), shotAt(7, 90000) };
    std::reverse(rows.begin(), rows.end()); // newest first, as the store delivers
    FeedComputeInput first = inputOf(rows);
    first.warmContentInputIDs = first.liveIDs;
    first.structuralVersion = 4;
    const FeedComputeOutput shown = computeFeed(first);
    // In feed order the items are the stack of 1 to 3, the stack of 4 to 6 and the single 7; the
    // kept lists below follow these positions.
    ASSERT_EQ(shown.displayItems.size(), 3u);
    ASSERT_TRUE(shown.assignmentToCommit);

    struct Case {
        const char *name;
        int edited; // the row renamed
        std::vector<bool> kept; // which items stay the same objects
    };
    const std::vector<Case> cases {
        { "a member", 2, { false, true, true } },
        { "a cover", 6, { true, false, true } },
        { "the single", 7, { true, true, false } },
    };
    for (const Case &c : cases) {
        std::vector<Screenshot> edited = rows;
        for (Screenshot &s : edited)
            if (s.id() == sampleScreenshot(c.edited).id())
                s.generatedName = QStringLiteral("Renamed");
        FeedComputeInput next = inputOf(edited);
        next.warmContentInputIDs = next.liveIDs;
        next.structuralVersion = 4;
        next.lastSortedStructuralVersion = 4;
        next.previousFiltered = shown.filtered;
        next.previousDisplayItems = shown.displayItems;
        next.assignment = *shown.assignmentToCommit;
        const FeedComputeOutput fast = computeFeed(next);

        // Rows, versions and assignment are the same as in next, so the two runs differ only in
        // having previous items to reuse.
        FeedComputeInput full = next;
        full.previousDisplayItems.clear(); // nothing to keep: the builder runs
        const FeedComputeOutput built = computeFeed(full);
        EXPECT_EQ(fast.displayItems, built.displayItems) << c.name;
        ASSERT_EQ(fast.displayItems.size(), c.kept.size()) << c.name;
        for (size_t i = 0; i < c.kept.size(); ++i) {
            // Equal addresses mean that the item still holds the very object that shown holds, not
            // an equal copy; shown lives through the loop, so its addresses cannot be reused.
            // Editing member 2 must replace the whole first stack, so only its flag is false in
            // that case.
            EXPECT_EQ(&fast.displayItems[i].coverScreenshot() == &shown.displayItems[i].coverScreenshot(), c.kept[i])
                << c.name << " item " << i;
            EXPECT_EQ(DisplayItemStructureSignature::of(fast.displayItems[i]),
                DisplayItemStructureSignature::of(built.displayItems[i]))
                << c.name << " item " << i;
        }
        EXPECT_TRUE(fast.displayItemsChanged) << c.name;
        EXPECT_FALSE(fast.structurallyChanged) << c.name;
        bool renamedShows = false;
        // Looks through the members as well as the covers, because a renamed member of a stack
        // need not be its cover.
        for (const GridDisplayItem &item : fast.displayItems)
            for (const Screenshot &s : item.screenshots())
                renamedShows = renamedShows || (s.generatedName == QStringLiteral("Renamed"));
        EXPECT_TRUE(renamedShows) << c.name;
        if (built.assignmentToCommit && fast.assignmentToCommit) {
            EXPECT_EQ(fast.assignmentToCommit->groupOf, built.assignmentToCommit->groupOf) << c.name;
        }
    }
}

} // namespace
} // namespace tessaly::test

/*
 * Checks the store's lookups by id and its changes to rows that are already loaded. Lookups run
 * against a database filled through the fixture and answer with a future. The patch tests skip the
 * inserts: they place rows straight into the two lists, rebuild the merged one, and then check
 * that a change reaches the loaded copies and moves the revision.
 */
#include "StoreWindowFakes.h"

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

// The merged list is built from the other two, window rows first and page rows after them, so the
// rebuild has to come last.
void loadLists(WindowFixture &f, const std::vector<Screenshot> &first, const std::vector<Screenshot> &pages)
{
    f.store->setScreenshots(first);
    f.store->setLoadedPageItems(pages);
    f.store->rebuildAllLoaded();
}

TEST(ScreenshotStoreWindowReads, FetchedOriginalPathsPatchEveryLoadedCopy)
{
    WindowFixture f;
    Screenshot a = windowRow(1), b = windowRow(2), c = windowRow(3);
    b.hiThumbPath = QStringLiteral("/thumbs/b-hi.jpg");
    loadLists(f, { a, b }, { c });
    const auto revision = f.store->allLoadedRevision();

    // Unknown ids and an empty batch change nothing.
    f.store->applyFetchedOriginalPaths({});
    f.store->applyFetchedOriginalPaths({ { sampleId(9), { QStringLiteral("/o/9.png"), std::nullopt } } });
    EXPECT_EQ(f.store->allLoadedRevision(), revision);

    SignalCounter screenshots(f.store.get(), &ScreenshotStore::screenshotsChanged);
    SignalCounter pages(f.store.get(), &ScreenshotStore::loadedPageItemsChanged);
    // An absent second path leaves the row's hiThumbPath alone, so b keeps its own while c gets a
    // new one. The batch touches both lists, yet the merged revision rises by one for the whole
    // batch and each list signals once.
    f.store->applyOriginalFetches({
        { b.id(), { QStringLiteral("/o/b.png"), std::nullopt } },
        { c.id(), { QStringLiteral("/o/c.png"), QStringLiteral("/thumbs/c-hi.jpg") } },
    });
    EXPECT_EQ(f.store->screenshots()[1].originalPath, QStringLiteral("/o/b.png"));
    EXPECT_EQ(f.store->screenshots()[1].hiThumbPath, QStringLiteral("/thumbs/b-hi.jpg")); // kept
    EXPECT_FALSE(f.store->screenshots()[0].originalPath.has_value());
    EXPECT_EQ(f.store->loadedPageItems()[0].hiThumbPath, QStringLiteral("/thumbs/c-hi.jpg"));
    EXPECT_EQ(f.store->allLoaded()[2].originalPath, QStringLiteral("/o/c.png"));
    EXPECT_EQ(f.store->allLoaded()[1].originalPath, QStringLiteral("/o/b.png"));
    EXPECT_EQ(f.store->allLoadedRevision(), revision + 1);
    EXPECT_EQ(screenshots.count(), 1);
    EXPECT_EQ(pages.count(), 1);

    // Equal paths are still written as a change.
    f.store->applyOriginalFetches({ { b.id(), { QStringLiteral("/o/b.png"), std::nullopt } } });
    EXPECT_EQ(screenshots.count(), 2);
    EXPECT_EQ(f.store->allLoadedRevision(), revision + 2);
}

TEST(ScreenshotStoreWindowReads, ExistingIDsHonourOnlyAConfirmedLimit)
{
    // Row 1 is the 201st newest live row: outside a confirmed limit of 200.
    struct Case {
        // Rows 2 to 201 fill a confirmed limit of 200, which pushes out row 1, and the trashed row
        // 300 is not found either. Without confirmation rows 1 and 300 both count as existing. Id
        // 999 has no row and must be missing in both cases.
        bool confirmed;
        std::vector<int> found;
    };
    for (const Case &c : { Case { false, { 1, 201, 300 } }, Case { true, { 201 } } }) {
        WindowFixture f;
        f.settings->setLibraryCap(200);
        f.settings->setLibraryCapConfirmed(c.confirmed);
        f.makeStore();
        std::vector<Screenshot> rows = windowRows(201);
        Screenshot trashed = windowRow(300);
        trashed.trashedAt = utc("2025-03-02 10:00:00.000");
        rows.push_back(trashed);
        insertAll(f, rows);
        const QSet<QUuid> found
            = wait(f.store->existingIDs({ sampleId(1), sampleId(201), sampleId(300), sampleId(999) }));
        QSet<QUuid> expected;
        for (int n : c.found)
            expected.insert(sampleId(n));
        EXPECT_EQ(found, expected) << c.confirmed;
    }
    WindowFixture f;
    EXPECT_TRUE(wait(f.store->existingIDs({})).isEmpty());
}

TEST(ScreenshotStoreWindowReads, ExistingIDsLogAndAnswerNothingWhenTheReadFails)
{
    WindowFixture f;
    StoreLogCapture log;
    // The row is really there, so an empty answer below can come from the failed read alone and
    // not from a missing id.
    insertAll(f, { windowRow(1) });
    f.write([](SqlConnection &c) {
        c.execute(QStringLiteral("ALTER TABLE screenshot RENAME TO screenshot_aside"));
    });
    EXPECT_TRUE(wait(f.store->existingIDs({ sampleId(1) })).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("existingIDs failed: ")));
    EXPECT_TRUE(wait(f.store->fetchLiveScreenshots({ sampleId(1) }, std::nullopt)).empty());
}

TEST(ScreenshotStoreWindowReads, LiveScreenshotsComeInTheOrderOfTheIds)
{
    WindowFixture f;
    Screenshot trashed = windowRow(3);
    trashed.trashedAt = utc("2025-03-02 10:00:00.000");
    Screenshot hidden = windowRow(4);
    hidden.isPrivate = true;
    insertAll(f, { windowRow(1), windowRow(2, Screenshot::Source::iphone), trashed, hidden, windowRow(5) });

    struct Case {
        std::vector<QUuid> ids;
        std::optional<ScreenshotOrigin> origin;
        std::vector<QUuid> expected;
    };
    // Row 3 is trashed, row 4 private and id 9 absent, so { 3, 4, 9, 1 } leaves row 1. Repeated
    // ids give repeated rows. Of the live rows just row 2 comes from the iPhone, which makes it
    // the imported one, while 5 and 1 count as this computer's.
    for (const Case &c : {
             Case { sampleIds({ 5, 1, 2 }), std::nullopt, sampleIds({ 5, 1, 2 }) },
             Case { sampleIds({ 3, 4, 9, 1 }), std::nullopt, sampleIds({ 1 }) },
             Case { sampleIds({ 1, 1 }), std::nullopt, sampleIds({ 1, 1 }) },
             Case { sampleIds({ 5, 2, 1 }), ScreenshotOrigin::imported, sampleIds({ 2 }) },
             Case { sampleIds({ 5, 2, 1 }), ScreenshotOrigin::thisComputer, sampleIds({ 5, 1 }) },
             Case { {}, std::nullopt, {} },
         }) {
        EXPECT_EQ(idsOf(wait(f.store->fetchLiveScreenshots(c.ids, c.origin))), c.expected);
    }
}

TEST(ScreenshotStoreWindowReads, MergeAndUniqueKeepTheFirstOfEachID)
{
    const Screenshot a = windowRow(1), b = windowRow(2), c = windowRow(3);
    using L = std::vector<Screenshot>;
    EXPECT_EQ(idsOf(ScreenshotStore::mergeByID({ a, b }, {})), idsOf({ a, b }));
    EXPECT_EQ(idsOf(ScreenshotStore::mergeByID({}, { b, b, a })), idsOf({ b, a }));
    // Rows of the first list keep their places, and the second adds just the ids not seen yet: c
    // is new, a is already there and the second c repeats, giving b, a, c.
    EXPECT_EQ(idsOf(ScreenshotStore::mergeByID({ b, a }, { c, a, c })), idsOf({ b, a, c }));

    Screenshot laterA = a;
    laterA.generatedName = QStringLiteral("second");
    const L unsorted { c, laterA, b, a };
    EXPECT_EQ(idsOf(ScreenshotStore::uniqueByID(unsorted, true)), idsOf({ c, a, b }));
    // With false the rows are sorted by date, oldest first, which is the reverse of the window's
    // order. laterA stands before a in the input and must still do so after the sort, or the copy
    // named "second" would be dropped.
    const L sorted = ScreenshotStore::uniqueByID(unsorted, false);
    EXPECT_EQ(idsOf(sorted), idsOf({ a, b, c }));
    EXPECT_EQ(sorted[0].generatedName, QStringLiteral("second")); // equal dates keep their order
}

TEST(ScreenshotStoreWindowReads, PatchersSetWhatTheirWriteChanged)
{
    WindowFixture f;
    Screenshot a = windowRow(1);
    a.salientRect = Rect { 0.1, 0.2, 0.3, 0.4 };
    a.aestheticsScore = 0.5;
    a.ocrText = QStringLiteral("kept text");
    const Screenshot b = windowRow(2);
    loadLists(f, { b }, { a });
    const auto revision = f.store->allLoadedRevision();
    const std::vector<OCRLine> lines { OCRLine {} };

    // Without a search text no lines are kept; empty tags are stored as absent.
    f.store->patchRecognisedText(a.id(), {}, lines, std::nullopt, true);
    Screenshot patched = f.store->loadedPageItems()[0];
    EXPECT_FALSE(patched.tags.has_value());
    EXPECT_FALSE(patched.ocrLines.has_value());
    EXPECT_EQ(patched.salientRect, a.salientRect);
    EXPECT_EQ(patched.aestheticsScore, 0.5);
    EXPECT_EQ(patched.ocrText, QStringLiteral("kept text"));
    EXPECT_TRUE(patched.ocrIndexed);
    EXPECT_FALSE(f.store->screenshots()[0].ocrIndexed);
    EXPECT_EQ(f.store->allLoadedRevision(), revision + 1);

    // The query must be set before the patch: the same lines that were dropped above are now kept
    // because a search text is present.
    f.store->setSearchQuery(QStringLiteral("receipt"));
    f.store->patchRecognisedText(a.id(), { QStringLiteral("paper") }, lines, std::nullopt, true, 0.9);
    patched = f.store->allLoaded()[1];
    EXPECT_EQ(patched.tags, (std::vector<QString> { QStringLiteral("paper") }));
    EXPECT_TRUE(patched.ocrLines.has_value());
    EXPECT_EQ(patched.aestheticsScore, 0.9);

    f.store->patchPrivateFlag(b.id(), true);
    f.store->patchAISummary(b.id(), QStringLiteral("A receipt"), 3);
    f.store->patchGeneratedName(b.id(), QStringLiteral("Receipt"), 2);
    EXPECT_TRUE(f.store->screenshots()[0].isPrivate);
    EXPECT_EQ(f.store->screenshots()[0].aiSummaryRevision, 3);
    EXPECT_EQ(f.store->allLoaded()[0].generatedName, QStringLiteral("Receipt"));
    // A new content revision makes the generated name and the summary out of date, so both are
    // removed and the name's revision goes from 2 back to 0.
    f.store->patchContentRevision(b.id(), 7);
    patched = f.store->screenshots()[0];
    EXPECT_EQ(patched.contentRevision, 7);
    EXPECT_FALSE(patched.generatedName.has_value());
    EXPECT_FALSE(patched.aiSummary.has_value());
    EXPECT_EQ(patched.generatedNameRevision, 0);

    f.store->clearIndexResults(a.id());
    patched = f.store->loadedPageItems()[0];
    EXPECT_FALSE(patched.ocrText.has_value());
    EXPECT_FALSE(patched.tags.has_value());
    EXPECT_FALSE(patched.salientRect.has_value());
    EXPECT_FALSE(patched.ocrIndexed);
}

TEST(ScreenshotStoreWindowReads, AReleasedStoreEndsItsObservations)
{
    WindowFixture f;
    insertAll(f, windowRows(2));
    f.store->startObserving();
    ASSERT_TRUE(processEventsUntil([&] { return f.store->hasLoadedInitial(); }));
    f.store->beginCoalescingSession();
    f.store->signalRowLanded();
    f.store.reset();
    // Later commits and timers find nothing to call.
    insertAll(f, { windowRow(3) });
    // Five seconds on the manual clock and ten event loop passes give leftover callbacks room to
    // run. There is no value to compare: the test passes if none of them crashes.
    f.clock.advance(5s);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    SUCCEED();
}

} // namespace
} // namespace tessaly::test

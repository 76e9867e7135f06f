/*
 * Pins down the in-memory side of the store: when a write notifies, how loaded copies are kept
 * alike, and which limit a read obeys. Each test builds a fresh StoreFixture; where the settings
 * matter they are written first and makeStore() then builds the store from them. Asynchronous
 * calls go through wait(), so their results can be checked on the next line.
 */
#include "StoreTestSupport.h"

namespace tessaly::test {
namespace {

TEST(ScreenshotStoreState, FreshStoreTakesTheLimitFromTheSettingsAndReadsNothing)
{
    StoreFixture f;
    f.settings->setLibraryCap(300);
    f.settings->setLibraryCapConfirmed(true);
    f.makeStore();
    EXPECT_EQ(f.store->libraryCap(), 300);
    EXPECT_TRUE(f.store->libraryCapConfirmed());
    // The window is 200 even though the library cap is 300, so the two limits are separate values.
    EXPECT_EQ(f.store->windowLimit(), 200);
    EXPECT_FALSE(f.store->iCloudAvailable().has_value());
    EXPECT_FALSE(f.store->activeFilter().has_value());
    EXPECT_TRUE(f.store->searchQuery().isEmpty());
    EXPECT_TRUE(f.store->screenshots().empty());
}

TEST(ScreenshotStoreState, EqualWritesStaySilentAndTheFeedErrorAlwaysNotifies)
{
    StoreFixture f;
    SignalCounter screenshots(f.store.get(), &ScreenshotStore::screenshotsChanged);
    SignalCounter feedError(f.store.get(), &ScreenshotStore::feedErrorChanged);
    f.store->setScreenshots({ sampleScreenshot(1) });
    f.store->setScreenshots({ sampleScreenshot(1) });
    EXPECT_EQ(screenshots.count(), 1);
    f.store->setFeedError(QStringLiteral("boom"));
    f.store->setFeedError(QStringLiteral("boom"));
    // Two equal writes give two signals here, against one for the equal screenshot lists above.
    EXPECT_EQ(feedError.count(), 2);
}

TEST(ScreenshotStoreState, PendingConfirmationHookRunsOnlyOnChange)
{
    StoreFixture f;
    std::vector<std::optional<ScreenshotStore::PendingLibraryCapConfirmation>> calls;
    f.store->onPendingLibraryCapConfirmationChanged = [&](const auto &value) { calls.push_back(value); };
    f.store->setPendingLibraryCapConfirmation(ScreenshotStore::PendingLibraryCapConfirmation { 200, 250 });
    f.store->setPendingLibraryCapConfirmation(ScreenshotStore::PendingLibraryCapConfirmation { 200, 250 });
    f.store->setPendingLibraryCapConfirmation(std::nullopt);
    // Three writes, two calls: the second equals the first and is dropped, while clearing to
    // nullopt counts as a change.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]->totalCount, 250);
    EXPECT_FALSE(calls[1].has_value());
}

TEST(ScreenshotStoreState, PatchersChangeEveryLoadedCopyAndBumpTheRevisionOnce)
{
    StoreFixture f;
    const auto a = sampleScreenshot(1), b = sampleScreenshot(2);
    f.store->setScreenshots({ a, b });
    f.store->setLoadedPageItems({ b });
    f.store->rebuildAllLoaded();
    ASSERT_EQ(f.store->allLoaded().size(), 2u);
    // b sits in both lists but appears once in the merged one, after a.
    EXPECT_EQ(f.store->allLoadedIDList(), (std::vector<QUuid> { a.id(), b.id() }));
    const auto revision = f.store->allLoadedRevision();

    f.store->mutateLoadedScreenshot(
        b.id(), [](Screenshot &s) { s.generatedName = QStringLiteral("Receipt"); });
    EXPECT_EQ(f.store->screenshots()[1].generatedName, QStringLiteral("Receipt"));
    EXPECT_EQ(f.store->loadedPageItems()[0].generatedName, QStringLiteral("Receipt"));
    EXPECT_EQ(f.store->allLoaded()[1].generatedName, QStringLiteral("Receipt"));
    // Three copies were patched, yet the revision moves by one; an id that is not loaded leaves it
    // as it is.
    EXPECT_EQ(f.store->allLoadedRevision(), revision + 1);

    f.store->mutateLoadedScreenshot(sampleScreenshot(9).id(), [](Screenshot &s) { s.width = 1; });
    EXPECT_EQ(f.store->allLoadedRevision(), revision + 1);
}

TEST(ScreenshotStoreState, CloudHandOffMustRecordEveryDeletion)
{
    StoreFixture f;
    EXPECT_TRUE(wait(f.store->handOffCloudDeletes({ sampleScreenshot(1).id() }))); // no hook
    int calls = 0;
    f.store->hooks.onDeletedBatch = [&](std::vector<QUuid> ids) -> QCoro::Task<int64_t> {
        ++calls;
        // One fewer than was handed over: for a single id the hook reports 0, which makes the
        // hand-off fail.
        co_return int64_t(ids.size()) - 1;
    };
    EXPECT_TRUE(wait(f.store->handOffCloudDeletes({})));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(wait(f.store->handOffCloudDeletes({ sampleScreenshot(1).id() })));
    f.store->hooks.onDeletedBatch
        = [](std::vector<QUuid> ids) -> QCoro::Task<int64_t> { co_return int64_t(ids.size()); };
    EXPECT_TRUE(wait(f.store->handOffCloudDeletes({ sampleScreenshot(1).id(), sampleScreenshot(2).id() })));
}

TEST(ScreenshotStoreState, SingleReadHonoursOnlyAConfirmedLimit)
{
    StoreFixture f;
    f.settings->setLibraryCap(200);
    f.settings->setLibraryCapConfirmed(false);
    f.makeStore();
    // One row more than the cap of 200. Once the cap is confirmed, number 1 falls outside it and
    // number 2 is the oldest still readable.
    for (int n = 1; n <= 201; ++n)
        f.insert(sampleScreenshot(n));
    const auto oldest = sampleScreenshot(1).id();
    EXPECT_TRUE(wait(f.store->screenshot(oldest)).has_value());
    f.store->setLibraryCapConfirmedValue(true);
    EXPECT_FALSE(wait(f.store->screenshot(oldest)).has_value());
    EXPECT_TRUE(wait(f.store->screenshot(sampleScreenshot(2).id())).has_value());
}

} // namespace
} // namespace tessaly::test

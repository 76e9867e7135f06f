/*
 * Checks how shared objects reach widgets and sheets. A SceneObjects set is placed on a widget,
 * and capturing from a descendant finds the nearest placed member, then falls back to the
 * application's set; a placed absence stops that search. SceneItemSheet builds on this by giving
 * its dialog the presenter's objects. The remaining tests cover the loader following a real store
 * and the labels for share destinations. The sets refer to objects that the tests own, so lifetime
 * is part of what is checked.
 */
#include "StoreTestSupport.h"
#include "tessaly/UIKit/UploadProgressSource.h"
#include "tessaly/Services/SyncProgressModel.h"
#include "tessaly/Stacks/ScreenshotGridViewModel.h"
#include "tessaly/UIKit/LoaderViewModel.h"
#include "tessaly/UIKit/SceneItemSheet.h"
#include "tessaly/UIKit/SceneObjects.h"
#include "tessaly/UIKit/SharingService.h"

#include <QDialog>
#include <QLabel>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using Member = SceneObjects::Member;

// The sync engines are not QObjects and the kit uses no member of them: any object will do.
class SilentSharedSyncEngine final : public SharedSyncEngineService {
public:
    void setCallbacks(std::function<void(SyncCompletionSummary)>, std::function<void(SyncFailureDetail)>) override { }
    void enqueue(std::vector<QUuid>) override { }
    QCoro::Task<> start() override { co_return; }
    QCoro::Task<int64_t> fetchChanges(SyncTrigger) override { co_return 0; }
};

// Returns default readings; the tests compare its address and do not look at its values.
class StillProgress final : public UploadProgressSource {
public:
    UploadProgressReadings readings() const override { return {}; }
};

// A count reader that has no counts for any argument. The lambda captures nothing, so its
// coroutine does not depend on the lambda object staying alive.
SyncProgressModel::CountReader noCounts()
{
    return [](std::optional<int64_t>) -> QCoro::Task<std::optional<AppDatabaseUploadCounts>> { co_return std::nullopt; };
}

// The application's set is process-wide: each test starts and ends without one.
class UIKitSceneObjects : public ::testing::Test {
protected:
    void SetUp() override { SceneObjects::setApplicationObjects({}); }
    void TearDown() override { SceneObjects::setApplicationObjects({}); }
};

TEST_F(UIKitSceneObjects, WidgetsFindTheNearestPlacedObjectsByTheirTypesAndAbsenceHidesInheritedOnes)
{
    // The objects are declared before the widgets they are placed on, so they are destroyed after
    // them.
    SyncProgressModel progress(noCounts());
    SilentSharedSyncEngine engine, otherEngine;
    ScreenshotGridViewModel grid;
    QWidget root;
    SceneObjects().setProgressModel(&progress).setSharedSyncEngine(&engine).setGridViewModel(&grid).apply(&root);
    auto *panel = new QWidget(&root);
    auto *cell = new QWidget(panel);
    SceneObjects found = SceneObjects::capture(cell);
    EXPECT_EQ(found.progressModel(), &progress);
    EXPECT_EQ(found.sharedSyncEngine(), &engine);
    EXPECT_EQ(found.gridViewModel(), &grid);
    EXPECT_EQ(found.visionIndexer(), nullptr);
    // Asks whether the set has the member at all, for one that was placed nowhere.
    EXPECT_FALSE(found.holds(Member::store));

    // The absence is placed on the panel, between cell and root, so the search from the cell ends
    // there for this one member. The others are still found on the root.
    SceneObjects::hide(panel, Member::sharedSyncEngine);
    EXPECT_EQ(SceneObjects::capture(cell).sharedSyncEngine(), nullptr);
    EXPECT_EQ(SceneObjects::capture(cell).progressModel(), &progress);
    // Only what a set holds overrides what the widget inherits.
    SceneObjects().setSharedSyncEngine(&otherEngine).placeHeld(panel);
    found = SceneObjects::capture(cell);
    EXPECT_EQ(found.sharedSyncEngine(), &otherEngine);
    EXPECT_EQ(found.gridViewModel(), &grid);

    // Captured below the panel and applied to an unrelated tree that holds other objects.
    StillProgress strayProgress;
    QWidget elsewhere;
    SceneObjects().setOverallProgress(&strayProgress).apply(&elsewhere);
    auto *sheet = new QWidget(&elsewhere);
    // Unlike placeHeld, apply also places the members the set lacks. The captured set has no
    // overall progress, so the sheet hides the one placed on its parent, while the parent keeps
    // its own.
    found.apply(sheet);
    EXPECT_EQ(SceneObjects::capture(sheet), found);
    EXPECT_EQ(SceneObjects::capture(sheet).overallProgress(), nullptr);
    EXPECT_EQ(SceneObjects::capture(&elsewhere).overallProgress(), &strayProgress);
}

TEST_F(UIKitSceneObjects, TheApplicationsObjectsAreFoundWhereNoAncestorPlacedOneAndGoWhenDestroyed)
{
    SyncProgressModel progress(noCounts());
    auto grid = std::make_unique<ScreenshotGridViewModel>();
    auto overall = std::make_unique<StillProgress>();
    SceneObjects::setApplicationObjects(
        SceneObjects().setProgressModel(&progress).setGridViewModel(grid.get()).setOverallProgress(overall.get()));

    QWidget window;
    auto *child = new QWidget(&window);
    EXPECT_EQ(SceneObjects::capture(child).progressModel(), &progress);
    EXPECT_EQ(SceneObjects::capture(child).gridViewModel(), grid.get());
    // A window that hides a member hides the application's too.
    SceneObjects::hide(&window, Member::progressModel);
    EXPECT_EQ(SceneObjects::capture(child).progressModel(), nullptr);
    EXPECT_EQ(SceneObjects::capture(child).overallProgress(), overall.get());

    // A destroyed QObject member reads as absent, wherever it was placed.
    ScreenshotGridViewModel *placedGrid = grid.get();
    SceneObjects().setGridViewModel(placedGrid).apply(&window);
    // The window and the application's set both still refer to the grid model here. After its
    // destruction they have to report null and not a dangling pointer.
    grid.reset();
    overall.reset();
    EXPECT_EQ(SceneObjects::capture(child).gridViewModel(), nullptr);
    EXPECT_EQ(SceneObjects::capture(child).overallProgress(), nullptr);
    // Asks the application's set directly, because applying the grid set to the window also placed
    // an absence for overall progress there.
    EXPECT_FALSE(SceneObjects::applicationObjects().holds(Member::overallProgress));
}

TEST(UIKitSceneItemSheet, ShowsPerItemWithThePresentersObjectsAndClearsBothWays)
{
    ScreenshotGridViewModel grid;
    QWidget presenter;
    SceneObjects().setGridViewModel(&grid).apply(&presenter);
    presenter.show();
    int dismissed = 0;
    // Records the builder's calls in order, which shows later whether an item was built once,
    // twice or not at all.
    QList<int> built;
    auto *sheet = new SceneItemSheet<int>(
        &presenter,
        [&](const int &item) {
            built << item;
            auto *content = new QLabel(QString::number(item));
            content->setAccessibleName(QStringLiteral("Item %1").arg(item));
            return content;
        },
        [&] { ++dismissed; });

    sheet->setItem(1);
    ASSERT_NE(sheet->sheet(), nullptr);
    EXPECT_TRUE(sheet->sheet()->isVisible());
    EXPECT_EQ(sheet->sheet()->windowModality(), Qt::WindowModal);
    // The dialog takes its accessible name from the content that the builder returned.
    EXPECT_EQ(sheet->sheet()->accessibleName(), QStringLiteral("Item 1"));
    // The capture starts at the content, inside the dialog, so the presenter's grid model has to
    // carry over into the sheet's own window.
    EXPECT_EQ(SceneObjects::capture(sheet->sheet()->findChild<QLabel *>()).gridViewModel(), &grid);
    EXPECT_EQ(SceneObjects::capture(sheet->sheet()).syncEngine(), nullptr);

    // Closing the sheet clears the item.
    sheet->sheet()->close();
    // The sheet and the item are gone as soon as close() returns; no event loop has to run in
    // between.
    EXPECT_EQ(sheet->sheet(), nullptr);
    EXPECT_FALSE(sheet->item().has_value());
    EXPECT_EQ(dismissed, 1);

    // Clearing the item closes the sheet.
    sheet->setItem(2);
    // A QPointer, because the dialog may be deleted while the item is cleared. It then turns null,
    // and the check below accepts either a deleted dialog or a hidden one.
    QPointer<QDialog> second = sheet->sheet();
    sheet->setItem(std::nullopt);
    EXPECT_EQ(sheet->sheet(), nullptr);
    EXPECT_TRUE(!second || !second->isVisible());
    EXPECT_EQ(dismissed, 2);

    // Another item replaces the sheet and stays.
    sheet->setItem(3);
    sheet->setItem(4);
    EXPECT_EQ(sheet->item(), 4);
    // Replacing item 3 by item 4 counts as one dismissal, on top of the two before.
    EXPECT_EQ(dismissed, 3);
    // Setting the item already shown changes nothing: 4 appears once in the list of built items,
    // and no dismissal is added.
    sheet->setItem(4);
    EXPECT_EQ(built, QList<int>({ 1, 2, 3, 4 }));
    delete sheet; // the sheet goes with it, without a further dismissal
    EXPECT_EQ(dismissed, 3);
}

TEST(UIKitLoader, FollowsTheStoresFirstLoad)
{
    test::StoreFixture f;
    LoaderViewModel loader;
    // Set before following the store, so that the end of the first load shows as "Checking sync
    // status…" and not as "Ready".
    loader.setIsSettled(false);
    loader.follow(*f.store);
    EXPECT_EQ(loader.statusText(), QStringLiteral("Loading your screenshots\u2026"));
    f.store->startWindowObservation();
    // The first load arrives through the event loop, so events are processed until the store
    // reports it. Without it the texts below would not apply, hence the ASSERT.
    ASSERT_TRUE(test::processEventsUntil([&] { return f.store->hasLoadedInitial(); }));
    EXPECT_EQ(loader.statusText(), QStringLiteral("Checking sync status\u2026"));
    loader.setIsSettled(true);
    EXPECT_EQ(loader.statusText(), QStringLiteral("Ready"));
}

TEST(UIKitShareDestination, WellKnownServicesByKindOthersByTitle)
{
    using Kind = SharingService::Kind;
    EXPECT_EQ(shareDestinationLabel(std::nullopt), QStringLiteral("other"));
    // For a known kind the label is fixed and the service's own title is ignored: "Email" still
    // gives "mail".
    EXPECT_EQ(shareDestinationLabel(SharingService { Kind::composeEmail, QStringLiteral("Email") }), QStringLiteral("mail"));
    EXPECT_EQ(shareDestinationLabel(SharingService { Kind::composeMessage, QStringLiteral("Chat") }),
        QStringLiteral("messages"));
    EXPECT_EQ(shareDestinationLabel(SharingService { Kind::nearbyTransfer, QStringLiteral("Send to device") }),
        QStringLiteral("airdrop"));
    // With Kind::other the title is the label, unchanged, whereas a missing service above gives
    // the fixed word "other".
    EXPECT_EQ(shareDestinationLabel(SharingService { Kind::other, QStringLiteral("Notes") }), QStringLiteral("Notes"));
}

} // namespace
} // namespace tessaly

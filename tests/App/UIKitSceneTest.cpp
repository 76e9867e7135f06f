#include "StoreTestSupport.h"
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

TEST(UIKitSceneObjects, WidgetsFindTheNearestPlacedObjectAndAbsenceHidesInheritedOnes)
{
    QObject store, engine, otherEngine;
    QWidget root;
    SceneObjects::place(&root, Member::store, &store);
    SceneObjects::place(&root, Member::syncEngine, &engine);
    auto *panel = new QWidget(&root);
    auto *cell = new QWidget(panel);
    EXPECT_EQ(SceneObjects::find(cell, Member::store), &store);
    EXPECT_EQ(SceneObjects::find(cell, Member::syncEngine), &engine);
    EXPECT_EQ(SceneObjects::find(cell, Member::visionIndexer), nullptr);

    SceneObjects::place(panel, Member::syncEngine, nullptr);
    EXPECT_EQ(SceneObjects::find(cell, Member::syncEngine), nullptr);
    SceneObjects::place(panel, Member::syncEngine, &otherEngine);
    EXPECT_EQ(SceneObjects::find(cell, Member::syncEngine), &otherEngine);

    // Captured below the panel and applied to an unrelated tree that holds other objects.
    const SceneObjects captured = SceneObjects::capture(cell);
    EXPECT_EQ(captured.get(Member::store), &store);
    QObject strayIndexer;
    QWidget elsewhere;
    SceneObjects::place(&elsewhere, Member::visionIndexer, &strayIndexer);
    auto *sheet = new QWidget(&elsewhere);
    captured.apply(sheet);
    for (int i = 0; i < SceneObjects::memberCount; ++i)
        EXPECT_EQ(SceneObjects::find(sheet, Member(i)), captured.get(Member(i))) << i;
    EXPECT_EQ(SceneObjects::find(sheet, Member::visionIndexer), nullptr);
    EXPECT_EQ(SceneObjects::find(&elsewhere, Member::visionIndexer), &strayIndexer);

    // Typed members come back only as their own types: a stray object is not taken for one.
    SceneObjects typed;
    typed.set(Member::visionIndexer, &strayIndexer);
    typed.set(Member::importCoordinator, &engine);
    EXPECT_EQ(typed.visionIndexer(), nullptr);
    EXPECT_EQ(typed.importCoordinator(), nullptr);
    EXPECT_EQ(typed.get(Member::visionIndexer), &strayIndexer);
}

TEST(UIKitSceneItemSheet, ShowsPerItemWithThePresentersObjectsAndClearsBothWays)
{
    QObject store;
    QWidget presenter;
    SceneObjects::place(&presenter, Member::store, &store);
    presenter.show();
    int dismissed = 0;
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
    EXPECT_EQ(sheet->sheet()->accessibleName(), QStringLiteral("Item 1"));
    EXPECT_EQ(SceneObjects::find(sheet->sheet()->findChild<QLabel *>(), Member::store), &store);
    EXPECT_EQ(SceneObjects::find(sheet->sheet(), Member::syncEngine), nullptr);

    // Closing the sheet clears the item.
    sheet->sheet()->close();
    EXPECT_EQ(sheet->sheet(), nullptr);
    EXPECT_FALSE(sheet->item().has_value());
    EXPECT_EQ(dismissed, 1);

    // Clearing the item closes the sheet.
    sheet->setItem(2);
    QPointer<QDialog> second = sheet->sheet();
    sheet->setItem(std::nullopt);
    EXPECT_EQ(sheet->sheet(), nullptr);
    EXPECT_TRUE(!second || !second->isVisible());
    EXPECT_EQ(dismissed, 2);

    // Another item replaces the sheet and stays.
    sheet->setItem(3);
    sheet->setItem(4);
    EXPECT_EQ(sheet->item(), 4);
    EXPECT_EQ(dismissed, 3);
    sheet->setItem(4);
    EXPECT_EQ(built, QList<int>({ 1, 2, 3, 4 }));
    delete sheet; // the sheet goes with it, without a further dismissal
    EXPECT_EQ(dismissed, 3);
}

TEST(UIKitLoader, FollowsTheStoresFirstLoad)
{
    test::StoreFixture f;
    LoaderViewModel loader;
    loader.setIsSettled(false);
    loader.follow(*f.store);
    EXPECT_EQ(loader.statusText(), QStringLiteral("Loading your screenshots\u2026"));
    f.store->startWindowObservation();
    ASSERT_TRUE(test::processEventsUntil([&] { return f.store->hasLoadedInitial(); }));
    EXPECT_EQ(loader.statusText(), QStringLiteral("Checking sync status\u2026"));
    loader.setIsSettled(true);
    EXPECT_EQ(loader.statusText(), QStringLiteral("Ready"));
}

TEST(UIKitShareDestination, WellKnownServicesByKindOthersByTitle)
{
    using Kind = SharingService::Kind;
    EXPECT_EQ(shareDestinationLabel(std::nullopt), QStringLiteral("other"));
    EXPECT_EQ(shareDestinationLabel(SharingService { Kind::composeEmail, QStringLiteral("Email") }), QStringLiteral("mail"));
    EXPECT_EQ(shareDestinationLabel(SharingService { Kind::composeMessage, QStringLiteral("Chat") }),
        QStringLiteral("messages"));
    EXPECT_EQ(shareDestinationLabel(SharingService { Kind::nearbyTransfer, QStringLiteral("Send to device") }),
        QStringLiteral("airdrop"));
    EXPECT_EQ(shareDestinationLabel(SharingService { Kind::other, QStringLiteral("Notes") }), QStringLiteral("Notes"));
}

} // namespace
} // namespace tessaly

// The private list over a real library store: it follows the store's private list, moves a
// screenshot back to the main library, and shows the empty state once the last one left.

#include "StoreTrashFakes.h"

#include "tessaly/Maintenance/MaintenanceRowThumbnail.h"
#include "tessaly/Maintenance/PrivateRow.h"
#include "tessaly/Maintenance/PrivateView.h"
#include "tessaly/Maintenance/PrivateViewModel.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>

namespace tessaly::test {
namespace {

// Screenshots are put into the database directly, and the view learns of them through the store's
// observation. A test therefore waits for the list to match before it acts on a row.
class MaintenancePrivate : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The view only follows what the store publishes, so the observation is started before the
        // view is built.
        f.store->startPrivateObservation();
        view = std::make_unique<PrivateView>(*f.store, MaintenanceViewEnvironment { &f.clock });
        view->resize(440, 500);
    }
    Screenshot hidden(int n, Screenshot::Source source = Screenshot::Source::macos)
    {
        // The private flag is set on the record itself and not through the store's operation. The
        // single private_item_toggled event expected later thus belongs to the removal alone.
        Screenshot shot = sampleScreenshot(n);
        shot.source = source;
        shot.isPrivate = true;
        f.insert(shot);
        return shot;
    }
    bool isPrivateRow(const QUuid &id)
    {
        // Asks the database and not the published list, so it shows what was really saved. A row
        // that is missing altogether also gives false.
        return f.count(QStringLiteral("SELECT isPrivate FROM screenshot WHERE id = '%1'").arg(uuidText(id)))
            == 1;
    }
    QStringList ids(std::initializer_list<Screenshot> shots)
    {
        // Keeps the order of its arguments, and the lists are compared in order: a right set of
        // rows in the wrong order fails.
        QStringList list;
        for (const Screenshot &shot : shots)
            list << shot.id().toString(QUuid::WithoutBraces);
        return list;
    }

    AnalyticsCapture analytics;
    StoreFixture f;
    // Declared after the fixture, so it is destroyed first: the view was built on a reference to
    // the fixture's store.
    std::unique_ptr<PrivateView> view;
};

TEST_F(MaintenancePrivate, ARemovedRowLeavesWhenTheStorePublishes)
{
    const Screenshot older = hidden(1, Screenshot::Source::iphone);
    const Screenshot newer = hidden(2);
    view->show();
    // The later sample is listed first.
    ASSERT_TRUE(processEventsUntil([&] { return view->listedIDs() == ids({ newer, older }); }));
    EXPECT_EQ(view->row(older.id())->accessibleName(), QStringLiteral("Phone private screenshot"));
    EXPECT_EQ(analytics.events(QStringLiteral("private_list_opened")).size(), 1);

    view->row(newer.id())->removeButton()->click();
    // Nothing is taken out of the list by hand: the store's publication removes the row.
    EXPECT_EQ(view->listedIDs(), ids({ newer, older }));
    ASSERT_TRUE(processEventsUntil([&] { return view->listedIDs() == ids({ older }); }));
    EXPECT_FALSE(isPrivateRow(newer.id()));
    const auto toggled = analytics.events(QStringLiteral("private_item_toggled"));
    ASSERT_EQ(toggled.size(), 1);
    EXPECT_EQ(toggled[0].value(QStringLiteral("hidden")), QStringLiteral("false"));

    // Return on the selected row does the same; the last one gone, the empty state shows.
    view->list()->setFocus();
    view->list()->setCurrentRow(0);
    // The key event is delivered straight to the list and handled before sendEvent returns, so no
    // active window is needed. The removal it starts still has to be waited for.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(view->list(), &enter);
    ASSERT_TRUE(processEventsUntil([&] { return view->listedIDs().isEmpty(); }));
    EXPECT_FALSE(isPrivateRow(older.id()));
    // isVisibleTo asks about the widget relative to the view, so the answer doesn't depend on the
    // view's own window being shown.
    EXPECT_TRUE(view->emptyState()->isVisibleTo(view.get()));

    // Each appearance counts as an opening.
    view->hide();
    view->show();
    EXPECT_EQ(analytics.events(QStringLiteral("private_list_opened")).size(), 2);
}

TEST_F(MaintenancePrivate, AFailedRemovalKeepsTheRow)
{
    const Screenshot shot = hidden(1);
    view->show();
    ASSERT_TRUE(processEventsUntil([&] { return view->listedIDs() == ids({ shot }); }));
    // Set up after the insert and the first listing, so only the removal meets the failure.
    failWrites(f, QStringLiteral("UPDATE OF isPrivate"));
    StoreLogCapture log;
    // The model is called directly because a click on the row's button would give no result to
    // check.
    EXPECT_FALSE(wait(view->viewModel().removeNow(shot.id())));
    EXPECT_TRUE(isPrivateRow(shot.id()));
    EXPECT_EQ(view->listedIDs(), ids({ shot }));
}

TEST_F(MaintenancePrivate, UnreadableAnnotationsShowTheCoverNeverThePicture)
{
    Screenshot shot = sampleScreenshot(1);
    shot.isPrivate = true;
    // The path leads nowhere, yet the row must show the cover for unreadable annotations and not a
    // general look for a missing picture.
    shot.thumbnailPath = QStringLiteral("/nonexistent/thumb.png");
    shot.annotationsUnreadable = true;
    f.insert(shot);
    view->show();
    ASSERT_TRUE(processEventsUntil([&] { return view->row(shot.id()) != nullptr; }));
    EXPECT_EQ(view->row(shot.id())->thumbnail()->look(), MaintenanceRowThumbnail::Look::unavailableCover);
}

} // namespace
} // namespace tessaly::test

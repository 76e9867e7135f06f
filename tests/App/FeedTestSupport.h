#pragma once

// Shared fixture of the feed tests: the library store over a temporary database on the manual
// clock, the in-process notifications, a toast HUD that only records, and the feed view model.

#include "StoreWindowFakes.h"

#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/App/InProcessNotificationCenter.h"
#include "tessaly/UIKit/ToastHUD.h"

#include <memory>

namespace tessaly::test {

class FeedFixture : public StoreFixture {
public:
    FeedFixture()
        : toasts(clock, true)
    {
    }
    ~FeedFixture() { model.reset(); }

    // Inserts the rows, starts the store's window and builds the view model; waits until the
    // view model shows `expected` screenshots.
    void start(const std::vector<Screenshot> &rows, size_t expected)
    {
        insertAll(*this, rows);
        store->startWindowObservation();
        ASSERT_TRUE(test::processEventsUntil([&] { return store->hasLoadedInitial(); }));
        makeModel();
        ASSERT_TRUE(test::processEventsUntil([&] { return size_t(model->filtered().size()) == expected; }));
        // The clustering inputs load once for the first feed and run one more pass: let it land.
        ASSERT_TRUE(test::processEventsUntil([&] { return size_t(model->clusterContentInputIDs().size()) == expected; }));
        settle();
    }
    void makeModel()
    {
        FeedViewModel::Services services;
        services.notifications = &notifications;
        services.toasts = &toasts;
        model = std::make_unique<FeedViewModel>(*store, *settings, services);
    }
    // Lets queued calls and database replies run without moving the clock.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    std::vector<QUuid> feedIDs() const { return model->filteredIDs(); }

    InProcessNotificationCenter notifications;
    ToastHUD toasts;
    std::unique_ptr<FeedViewModel> model;
};

} // namespace tessaly::test

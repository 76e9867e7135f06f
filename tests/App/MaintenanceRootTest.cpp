// The Trash and Private windows as the program builds them (TrayApplication and its services,
// offscreen): the tray's commands open the real lists over the program's store.

#include "../Persistence/AppDatabaseTestSupport.h"
#include "tessaly/Maintenance/PrivateRow.h"
#include "tessaly/Maintenance/PrivateView.h"
#include "tessaly/Maintenance/TrashRow.h"
#include "tessaly/Maintenance/TrashView.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/App/LaunchArguments.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/support/TaskWait.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace tessaly;
using tessaly::test::processEventsUntil;
using tessaly::test::sampleScreenshot;

namespace {

// Hidden windows are found too, so a caller that cares about visibility checks it separately. Null
// means no window has that name.
QWidget *topLevel(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name)
            return widget;
    }
    return nullptr;
}

// Compares ids only: a copy whose other fields have changed since still counts as held.
bool holds(const std::vector<Screenshot> &list, const QUuid &id)
{
    return std::any_of(list.begin(), list.end(), [&](const Screenshot &s) { return s.id() == id; });
}

class MaintenanceRoot : public ::testing::Test {
protected:
    // One program for the suite, as the process runs one.
    static void SetUpTestSuite()
    {
        // No session bus: the program runs as the only copy.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // A plain pointer, so that the program is destroyed in TearDownTestSuite and not among the
        // static objects after main has returned.
        app = new TrayApplication(QStringLiteral("tessaly"));
        // The returned object is kept alive during the wait below. Whether the program is ready is
        // read from its services.
        [[maybe_unused]] auto launching = app->launch(LaunchArguments {});
        // The order of the conditions matters: services() is tested before it is used, and the
        // store is asked for only once the services are ready.
        ASSERT_TRUE(processEventsUntil(
            [] { return app->services() && app->services()->isReady() && app->services()->store(); },
            20'000));
    }
    static void TearDownTestSuite()
    {
        delete app;
        // Cleared so that nothing can reach the deleted program through the static pointer.
        app = nullptr;
    }
    // Dereferences without a check, so it may be used only once the suite's set-up has seen a
    // store.
    static ScreenshotStore &store() { return *app->services()->store(); }
    // The store lives as long as the suite, so what one test adds is still there for the next.
    // Each test takes a number of its own, 901 and 902.
    Screenshot add(int n)
    {
        Screenshot shot = sampleScreenshot(n);
        test::wait(store().batchUpsert({ shot }));
        return shot;
    }

    static inline TrayApplication *app = nullptr;
};

TEST_F(MaintenanceRoot, TheTrashWindowListsTheTrashAndRestores)
{
    const Screenshot shot = add(901);
    // The screenshot is in the Trash before the window opens, so the row has to come from what the
    // store already holds.
    ASSERT_TRUE(test::wait(store().trash(shot.id(), QStringLiteral("test"))));
    app->delegate()->openTrash();
    QWidget *window = topLevel(QStringLiteral("TessalyTrashWindow"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    auto *view = window->findChild<TrashView *>();
    ASSERT_NE(view, nullptr);
    // The window is up at once, but its rows follow the store's publication, so the row is waited
    // for before its button is used.
    ASSERT_TRUE(processEventsUntil([&] { return view->row(shot.id()) != nullptr; }));
    view->row(shot.id())->restoreButton()->click();
    // The store is checked first and the row second, because the list changes only after the store
    // has.
    ASSERT_TRUE(processEventsUntil([&] { return !holds(store().trashedScreenshots(), shot.id()); }));
    EXPECT_TRUE(processEventsUntil([&] { return view->row(shot.id()) == nullptr; }));

    // Its one confirmation button closes it.
    auto *done = window->findChild<QPushButton *>(QStringLiteral("doneButton"));
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->text(), QStringLiteral("Done"));
    EXPECT_EQ(done->toolTip(), QStringLiteral("Done"));
    done->click();
    // Read straight after the click, so closing must not depend on a later turn of the event loop.
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MaintenanceRoot, ThePrivateWindowMakesAScreenshotVisibleAgain)
{
    const Screenshot shot = add(902);
    // Goes through the store's own operation, so the program's published list learns of the change
    // as in normal use.
    ASSERT_TRUE(test::wait(store().markPrivate(shot.id(), true)));
    app->delegate()->openPrivate();
    QWidget *window = topLevel(QStringLiteral("TessalyPrivateWindow"));
    ASSERT_NE(window, nullptr);
    auto *view = window->findChild<PrivateView *>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return view->row(shot.id()) != nullptr; }));
    view->row(shot.id())->removeButton()->click();
    ASSERT_TRUE(processEventsUntil([&] { return view->row(shot.id()) == nullptr; }));
    // Needs no wait of its own: the row left because the store's list had already changed.
    EXPECT_FALSE(holds(store().privateScreenshots(), shot.id()));
    EXPECT_EQ(window->findChild<QPushButton *>(QStringLiteral("doneButton")), nullptr)
        << "only the Trash and junk triage have one";
}

} // namespace

#pragma once

// The program's own composition root in the test process: a TrayApplication launched as main()
// launches it, over the test's temporary home (tests/support/TestEnvironment), offscreen. No bus
// of the user's is reached: both bus addresses point into the temporary home, where nothing
// listens, so the root runs as on a desktop without a bus (no single-copy check, no notices).

#include "tessaly/Indexing/VisionIndexerAssembly.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/App/LaunchArguments.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tessaly::test {

// Generous: the root opens a database and starts its services on a machine that may be busy.
constexpr int trayRootDeadlineMs = 60'000;

// Runs the event loop until `condition` holds; false when it did not within `ms`.
inline bool waitUntil(const std::function<bool()> &condition, int ms = trayRootDeadlineMs)
{
    return processEventsUntil(condition, ms);
}

// Whether the program's background indexer has nothing queued, running or about to be queued by
// a backfill pass: what it reads of a new row has landed.
inline bool visionIndexerQuiet(TrayApplication *app)
{
    auto *assembly = dynamic_cast<VisionIndexerAssembly *>(app->services()->visionIndexer());
    if (!assembly)
        return true;
    const VisionIndexer &indexer = assembly->indexer();
    return indexer.queuedCount() == 0 && indexer.priorityCount() == 0 && indexer.runningCount() == 0
        && indexer.outstandingBackfillWork() == 0;
}

// A program for a suite's tests to share, run as the only copy (no session bus), launching.
inline TrayApplication *launchTrayApplicationWithoutBus()
{
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto *app = new TrayApplication(QStringLiteral("tessaly"));
    [[maybe_unused]] auto launching = app->launch(LaunchArguments {});
    return app;
}

// Its services are ready and hold the store.
inline bool waitUntilServicesReady(TrayApplication *app)
{
    return waitUntil([app] { return app->services() && app->services()->isReady() && app->services()->store(); });
}

// A suite whose cases share one program, launched once as the only copy (no session bus), as it
// runs on a desktop without one.
class SharedTrayRootSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        app = launchTrayApplicationWithoutBus();
        ASSERT_TRUE(waitUntilServicesReady(app));
    }
    static void TearDownTestSuite()
    {
        delete app;
        app = nullptr;
    }

    static inline TrayApplication *app = nullptr;
};

class TrayRoot {
public:
    TrayRoot()
    {
        const QByteArray nowhere = "unix:path=" + QFile::encodeName(isolatedHome()) + "/no-bus";
        qputenv("DBUS_SESSION_BUS_ADDRESS", nowhere);
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", nowhere);
        // As main() has it: closing a window never ends the program.
        QApplication::setQuitOnLastWindowClosed(false);
        tray = std::make_unique<TrayApplication>(QStringLiteral("/usr/bin/tessaly"));
    }

    void launch(const QStringList &arguments = {})
    {
        [[maybe_unused]] auto launching
            = tray->launch(LaunchArguments::parse(arguments, QDir::currentPath()));
    }

    // The services are ready and the start sequence has handed them (the capture service
    // included) to the delegate.
    bool waitUntilStarted()
    {
        return waitUntil([this] {
            AppServices *services = tray->services();
            AppDelegate *delegate = tray->delegate();
            return services && services->isReady() && delegate && delegate->store && delegate->captureService;
        });
    }

    // Quits as the tray menu's Quit does and waits until the services have stopped and closed
    // the database (the quit's own end of the event loop does not matter here: no loop runs).
    ~TrayRoot()
    {
        tray->quit();
        EXPECT_TRUE(waitUntil([this] { return !tray->services() || !tray->services()->database(); }))
            << "the services did not stop";
        tray.reset();
    }

    std::unique_ptr<TrayApplication> tray;
};

} // namespace tessaly::test

// The panel's filter by where screenshots came from, in the program's own composition root
// (TrayApplication and its services, offscreen, with the real library): a capture made here, a
// file read in and a capture synced from another computer each land in their own choice, with
// their counts, and choosing one shows only its screenshots.

#include "../Persistence/AppDatabaseTestSupport.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/Panel/PanelSearchField.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/App/LaunchArguments.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TestEnvironment.h"
#include "tests/App/TrayRootSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QSet>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tessaly;
using tessaly::test::sampleScreenshot;

namespace {

constexpr int deadlineMs = 20'000;

bool processUntil(const std::function<bool()> &condition)
{
    return tessaly::test::processEventsUntil(condition, deadlineMs);
}

class ShellFeedOriginRoot : public tessaly::test::SharedTrayRootSuite {};

// The menu's rows as they read ("This computer  1"), "All" left out: the library of this test
// program may hold rows of other tests.
QStringList originRows(QMenu *menu)
{
    QStringList rows;
    for (QAction *action : menu->actions()) {
        if (!action->text().startsWith(QStringLiteral("All")))
            rows << action->text();
    }
    return rows;
}

TEST_F(ShellFeedOriginRoot, CapturedImportedAndSyncedScreenshotsEachLandInTheirOwnChoice)
{
    ScreenshotStore &store = *app->services()->store();
    Screenshot captured = sampleScreenshot(901);
    captured.sourceLocalId = QStringLiteral("capture-3F0A9C12-0000-4000-8000-000000000901");
    Screenshot imported = sampleScreenshot(902);
    imported.sourceLocalId = QStringLiteral("file:3F0A9C12-0000-4000-8000-000000000902");
    Screenshot synced = sampleScreenshot(903);
    synced.sourceLocalId = QStringLiteral("capture-3F0A9C12-0000-4000-8000-000000000903");
    synced.deviceMetadata = DeviceMetadata();
    synced.deviceMetadata->capturedOnDevice = QStringLiteral("work-laptop");
    // All three keep the stored family of a computer screenshot.
    for (const Screenshot *shot : { &captured, &imported, &synced })
        ASSERT_EQ(shot->source, Screenshot::Source::macos);
    test::wait(store.batchUpsert({ captured, imported, synced }));

    HistoryPanel *panel = app->historyPanel();
    ASSERT_TRUE(panel->createWindow());
    PanelSearchField *search = panel->window()->searchField();
    FeedViewModel *feed = panel->viewModel();
    QMenu *menu = search->scopeMenu();
    const QSet<QUuid> ours { captured.id(), imported.id(), synced.id() };
    ASSERT_TRUE(processUntil([&] { return originRows(menu).size() == 3; }))
        << originRows(menu).join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(originRows(menu),
        (QStringList { QStringLiteral("This computer  1"), QStringLiteral("Other computers  1"),
            QStringLiteral("Imported  1") }));

    struct Case {
        const char *label;
        ScreenshotOrigin origin;
        QUuid shown;
    };
    const Case cases[] = {
        { "This computer", ScreenshotOrigin::thisComputer, captured.id() },
        { "Other computers", ScreenshotOrigin::otherComputers, synced.id() },
        { "Imported", ScreenshotOrigin::imported, imported.id() },
    };
    for (const Case &c : cases) {
        QAction *choice = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->text().startsWith(QString::fromLatin1(c.label) + QStringLiteral("  ")))
                choice = action;
        }
        ASSERT_NE(choice, nullptr) << c.label;
        choice->trigger();
        EXPECT_EQ(feed->activeFilter(), c.origin) << c.label;
        EXPECT_EQ(search->scopeMenuButton()->text(), QString::fromLatin1(c.label));
        const auto oursShown = [&] {
            QSet<QUuid> shown;
            for (const Screenshot &shot : feed->filtered()) {
                if (ours.contains(shot.id()))
                    shown.insert(shot.id());
            }
            return shown;
        };
        ASSERT_TRUE(processUntil([&] { return oursShown() == QSet<QUuid> { c.shown }; })) << c.label;
        for (const Screenshot &shot : feed->filtered())
            EXPECT_EQ(originOf(shot), c.origin) << c.label << " " << shot.sourceLocalId.toStdString();
    }
    // "All" shows the three again.
    menu->actions().at(0)->trigger();
    ASSERT_TRUE(processUntil([&] {
        int found = 0;
        for (const Screenshot &shot : feed->filtered())
            found += ours.contains(shot.id()) ? 1 : 0;
        return found == 3;
    }));
}

} // namespace

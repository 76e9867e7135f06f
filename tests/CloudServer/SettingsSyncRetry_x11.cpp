// The sync dashboard's "Retry" in the settings window of the program on a real X server, syncing
// through a PostgreSQL server: while the server refuses to store records (its administrator took
// the right to write them away), an imported screenshot cannot go up; the engine tries it until it
// gives up, and the dashboard counts it under "Couldn't upload". Once the server takes records
// again, nothing goes up by itself; the user's "Retry" sends it, and the failure leaves the
// dashboard.

#include "tests/App/CloudRootSupport.h"
#include "tests/App/SettingsRootSupport.h"
#include "tests/App/TrayRootSupport.h"
#include "tests/CloudPostgres/PostgresCloudBackend.h"
#include "tests/CloudServer/ProgramSettings.h"

#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Platform/Cloud/Postgres/PostgresCloudService.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Progress/SyncDashboard.h"
#include "tessaly/Progress/SyncTile.h"
#include "tessaly/Settings/SyncStorageSettings.h"

#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tessaly::test {
namespace {

const QString kAlice = QStringLiteral("alice");

// The library's screenshot rows as (sync state, attempts); none while the library cannot be read.
std::optional<std::vector<std::pair<QString, int64_t>>> uploadStates()
{
    sqlite3 *db = nullptr;
    std::optional<std::vector<std::pair<QString, int64_t>>> rows;
    if (sqlite3_open_v2(QFile::encodeName(AppFileLocations::databasePath()).constData(), &db,
            SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT syncState, syncAttempts FROM screenshot WHERE trashedAt IS NULL",
                -1, &statement, nullptr)
            == SQLITE_OK) {
            rows.emplace();
            int step = SQLITE_ROW;
            while ((step = sqlite3_step(statement)) == SQLITE_ROW)
                rows->emplace_back(
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))),
                    sqlite3_column_int64(statement, 1));
            if (step != SQLITE_DONE)
                rows.reset();
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

TEST(SettingsSyncRetryX11, RetrySendsWhatTheEngineGaveUpOnAndTheFailureLeavesTheDashboard)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display";
    PostgresCloudBackend server;
    server.provisionUser(kAlice);
    // Zones may still be made, records not: every screenshot the program sends is refused.
    server.admin().exec("REVOKE INSERT, UPDATE ON tessaly.records FROM tessaly_client");
    ProgramSettings configured(serverSettings(server, kAlice));
    AppSettings::shared().setDesktopOnboardingDone(true);
    AppSettings::shared().setOnboardingDone(true);
    QTemporaryDir dir;
    TrayRoot root;
    ASSERT_NO_FATAL_FAILURE(launchNeverSyncedWithPicture(root, dir, QSize(70, 46)));
    ASSERT_NE(dynamic_cast<PostgresCloudService *>(root.tray->services()->cloudService()), nullptr);

    SettingsView *view = openSettings(*root.tray, SettingsTab::syncStorage);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([view] { return view->isVisible(); }));
    auto *card = child<SyncStorageSettings>(*view, SettingsTab::syncStorage);
    ASSERT_NE(card, nullptr);
    SyncDashboard *dashboard = card->dashboard();

    // The engine tries again by itself a few times, then gives up on the row.
    std::optional<std::vector<std::pair<QString, int64_t>>> rows;
    ASSERT_TRUE(waitUntil(
        [&] {
            rows = uploadStates();
            return rows && rows->size() == 1 && rows->front().first == QStringLiteral("failed")
                && rows->front().second >= AppDatabase::uploadAttemptLimit;
        },
        4 * trayRootDeadlineMs))
        << (rows && !rows->empty() ? rows->front().first.toStdString() + " after "
                       + std::to_string(rows->front().second) + " attempts"
                                   : std::string("no row"));
    // The dashboard counts it, and offers to try again.
    SyncTile *tile = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        tile = dashboard->tile(QStringLiteral("retry"));
        return dashboard->inputs().failedCount == 1 && tile && tile->actionButton()
            && tile->actionButton()->isVisible();
    })) << dashboard->inputs().failedCount;
    EXPECT_EQ(tile->inputs().done, 1);
    EXPECT_EQ(tile->actionButton()->text(), QStringLiteral("Retry"));
    EXPECT_EQ(screenshotsOnTheServer(server, kAlice), 0);

    // The server takes records again; only the user's Retry sends the given-up row.
    server.admin().exec("GRANT INSERT, UPDATE ON tessaly.records TO tessaly_client");
    tile->actionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screenshotsOnTheServer(server, kAlice) == 1; }))
        << "the screenshot did not reach the server";
    ASSERT_TRUE(waitUntil([&] {
        rows = uploadStates();
        return rows && rows->size() == 1 && rows->front().first == QStringLiteral("uploaded");
    })) << (rows && !rows->empty() ? rows->front().first.toStdString() : std::string("no row"));
    ASSERT_TRUE(waitUntil([&] {
        return dashboard->inputs().failedCount == 0 && dashboard->tile(QStringLiteral("retry")) == nullptr;
    })) << dashboard->inputs().failedCount;
}

} // namespace
} // namespace tessaly::test

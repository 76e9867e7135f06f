// The sync dashboard of the settings window in the program on a real X server, with a cloud
// folder configured before the program starts: screenshots imported from a folder the user chose
// go up, their originals stay in the library's originals cache, and the cache tile's "Purge",
// once confirmed, removes the originals the cloud holds while the library keeps its rows. The
// newest originals come back at once (the engine keeps the newest 30 at hand), so the library
// holds more than that and the older ones stay purged.

#include "Persistence/AppFileLocations.h"
#include "SettingsRootSupport.h"
#include "TrayRootSupport.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Progress/SyncDashboard.h"
#include "tessaly/Progress/SyncTile.h"
#include "tessaly/Settings/SettingsView.h"
#include "tessaly/Settings/SettingsViewState.h"
#include "tessaly/Settings/SyncStorageSettings.h"
#include "tessaly/Settings/WatchedFolderSettings.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace tessaly;

namespace {

QSettings programSettings()
{
    return QSettings(QStringLiteral("halvrn7"), QStringLiteral("Tessaly"));
}

// The regular files in the library's originals folder.
QStringList cachedOriginals()
{
    QStringList files;
    QDirIterator it(AppFileLocations::originalsDirectory(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

// Ids of live rows whose original is not on this machine; none while the library cannot be read.
std::optional<QStringList> rowsWithoutOriginal()
{
    sqlite3 *db = nullptr;
    std::optional<QStringList> ids;
    if (sqlite3_open_v2(QFile::encodeName(AppFileLocations::databasePath()).constData(), &db,
            SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db,
                "SELECT id FROM screenshot WHERE trashedAt IS NULL AND originalPath IS NULL", -1, &statement,
                nullptr)
            == SQLITE_OK) {
            ids = QStringList {};
            int step = SQLITE_ROW;
            while ((step = sqlite3_step(statement)) == SQLITE_ROW)
                ids->append(
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
            if (step != SQLITE_DONE)
                ids.reset();
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return ids;
}

class SettingsSyncDashboardX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display";
        AppSettings::shared().setDesktopOnboardingDone(true);
        AppSettings::shared().setOnboardingDone(true);
        ASSERT_TRUE(cloud.isValid());
        programSettings().setValue(
            QStringLiteral("cloud.containerPath"), cloud.filePath(QStringLiteral("cloud")));
        programSettings().sync();
        app.reset(test::launchTrayApplicationWithoutBus());
        ASSERT_TRUE(test::waitUntilServicesReady(app.get()));
        ASSERT_NE(app->services()->cloudService(), nullptr);
    }
    void TearDown() override
    {
        app.reset();
        programSettings().remove(QStringLiteral("cloud.containerPath"));
    }

    QTemporaryDir cloud;
    std::unique_ptr<TrayApplication> app;
};

TEST_F(SettingsSyncDashboardX11, PurgeRemovesTheOriginalsTheCloudHoldsAndTheCacheFigureFollows)
{
    // Noise does not compress: each original is about a hundred kilobytes.
    constexpr int kShots = 32;
    constexpr int kKeptNewest = 30;
    const QString folder = QDir::home().filePath(QStringLiteral("Shots To Sync"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < kShots; ++i) {
        QImage picture(200, 150, QImage::Format_RGB32);
        QRandomGenerator random(4100 + i);
        for (int y = 0; y < picture.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                line[x] = 0xff000000u | (random.generate() & 0xffffffu);
        }
        ASSERT_TRUE(picture.save(folder
                + QStringLiteral("/Screenshot from 2026-12-01 10-%1-00.png").arg(i, 2, 10, QLatin1Char('0')),
            "PNG"));
    }

    SettingsView *view = test::openSettings(*app, SettingsTab::dataPrivacy);
    ASSERT_NE(view, nullptr);
    auto *watched = test::child<WatchedFolderSettings>(*view, SettingsTab::dataPrivacy);
    ASSERT_NE(watched, nullptr);
    ASSERT_TRUE(watched->applyChosenFolder(folder));
    ScreenshotStore *store = app->services()->store();
    // All went up: the watched folder's files are safe to delete once the cloud holds them.
    ASSERT_TRUE(test::waitUntil([store] { return test::wait(store->fetchSafeToDelete()).size() == kShots; },
        4 * test::trayRootDeadlineMs));
    ASSERT_EQ(rowsWithoutOriginal(), QStringList {});

    // The dashboard names the cache the originals fill.
    view->window()->hide();
    view = test::openSettings(*app, SettingsTab::syncStorage);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(test::waitUntil([view] { return view->isVisible(); }));
    auto *card = test::child<SyncStorageSettings>(*view, SettingsTab::syncStorage);
    ASSERT_NE(card, nullptr);
    SyncDashboard *dashboard = card->dashboard();
    ASSERT_TRUE(test::waitUntil([dashboard] { return dashboard->inputs().cacheBytes >= kShots * 80'000; }))
        << dashboard->inputs().cacheBytes;
    const int64_t before = dashboard->inputs().cacheBytes;
    SyncTile *tile = dashboard->tile(QStringLiteral("cache"));
    ASSERT_NE(tile, nullptr);
    ASSERT_NE(tile->actionButton(), nullptr);
    ASSERT_TRUE(tile->actionButton()->isVisible());

    tile->actionButton()->click();
    QMessageBox *confirmation = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] { return (confirmation = dashboard->purgeConfirmation()) && confirmation->isVisible(); }));
    QAbstractButton *purge = nullptr;
    for (QAbstractButton *button : confirmation->buttons())
        if (button->text() == QStringLiteral("Purge Cache"))
            purge = button;
    ASSERT_NE(purge, nullptr);
    purge->click();

    // Every original went, and the newest came back: the older ones stay in the cloud only.
    std::optional<QStringList> purged;
    ASSERT_TRUE(test::waitUntil([&] {
        purged = rowsWithoutOriginal();
        return purged && purged->size() == kShots - kKeptNewest;
    })) << (purged ? purged->join(u' ').toStdString() : "unreadable");
    for (const QString &file : cachedOriginals())
        for (const QString &id : *purged)
            EXPECT_FALSE(file.contains(id, Qt::CaseInsensitive)) << file.toStdString();
    // The figure follows the folder.
    int64_t left = 0;
    for (const QString &file : cachedOriginals())
        left += QFileInfo(file).size();
    ASSERT_TRUE(test::waitUntil([&] { return dashboard->inputs().cacheBytes == left; }))
        << dashboard->inputs().cacheBytes << " shown, " << left << " in the folder";
    EXPECT_LT(left, before);
    EXPECT_EQ(test::wait(store->fetchSafeToDelete()).size(), size_t(kShots)) << "the library keeps its rows";
    watched->stopImporting();
}

} // namespace

// "Free Up Space" as the program reaches it: the tray's Settings window of the real composition
// root over a temporary home, offscreen, with a cloud folder configured. The card offers the
// watched folder's files whose screenshots are safely in the cloud, and after the confirmation
// they land in the home's XDG Trash; a file changed since the listing stays and counts as failed.
// Without a cloud the card is not there.

#include "../Persistence/AppDatabaseTestSupport.h"
#include "SettingsRootSupport.h"
#include "TrayRootSupport.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Settings/FreeUpSpaceSettings.h"
#include "tessaly/Settings/SettingsResultLine.h"
#include "tessaly/Settings/SettingsView.h"
#include "tessaly/Settings/SettingsViewState.h"
#include "tessaly/Settings/WatchedFolderSettings.h"
#include "tessaly/Shell/AppDelegate.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tessaly::test {
namespace {

QSettings programSettings()
{
    return QSettings(QStringLiteral("halvrn7"), QStringLiteral("Tessaly"));
}

QString trashedFile(const QString &name)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Trash/files/") + name;
}

// A program whose user configured a cloud folder before it started.
class FreeUpSpaceRoot : public SharedTrayRootSuite {
protected:
    static void SetUpTestSuite()
    {
        cloud = new QTemporaryDir;
        programSettings().setValue(
            QStringLiteral("cloud.containerPath"), cloud->filePath(QStringLiteral("cloud")));
        SharedTrayRootSuite::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        SharedTrayRootSuite::TearDownTestSuite();
        programSettings().remove(QStringLiteral("cloud.containerPath"));
        delete cloud;
        cloud = nullptr;
    }

    static inline QTemporaryDir *cloud = nullptr;
};

TEST_F(FreeUpSpaceRoot, TheSyncedFilesOfTheWatchedFolderGoToTheTrashAfterTheConfirmation)
{
    ASSERT_NE(app->services()->cloudService(), nullptr) << "the configured cloud is set up";
    // Inside the home, so the Trash is the home's own.
    const QString base = isolatedHome() + QStringLiteral("/FreeUpSpace");
    QDir(base).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/Shots")));
    const QString folder = QFileInfo(base + QStringLiteral("/Shots")).canonicalFilePath();
    QStringList offered;
    for (const auto &[name, colour] : { std::pair { "a", QColor(10, 120, 40) },
             std::pair { "b", QColor(140, 20, 60) }, std::pair { "c", QColor(30, 40, 170) } }) {
        offered.append(folder + QStringLiteral("/Screenshot %1.png").arg(QLatin1String(name)));
        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(offered.last(), "PNG"));
    }
    offered.sort();

    SettingsView *view = openSettings(*app, SettingsTab::dataPrivacy);
    ASSERT_TRUE(view);
    auto *watched = child<WatchedFolderSettings>(*view, SettingsTab::dataPrivacy);
    ASSERT_TRUE(watched && watched->applyChosenFolder(folder));
    // The program imports the folder and syncs it: each original uploaded and confirmed.
    ScreenshotStore *store = app->services()->store();
    const auto safePaths = [store] {
        QStringList paths;
        for (const Screenshot &s : wait(store->fetchSafeToDelete()))
            paths.append(s.sourceLocalId);
        paths.sort();
        return paths;
    };
    ASSERT_TRUE(waitUntil([&] { return safePaths() == offered; })) << safePaths().join(u',').toStdString();
    view->state().setSelectedTab(SettingsTab::libraryCleanup);
    auto *card = child<FreeUpSpaceSettings>(*view, SettingsTab::libraryCleanup);
    ASSERT_TRUE(card) << "a cloud is configured, so the card is there";
    // Closing and opening again, as the user does: the listing runs as the window comes on screen.
    view->window()->hide();
    app->delegate()->openSettings();
    const auto sortedDeletable = [card] {
        QStringList paths = card->deletablePaths();
        paths.sort();
        return paths;
    };
    ASSERT_TRUE(waitUntil([&] { return sortedDeletable() == offered && card->deletableSizeBytes() > 0; }))
        << card->deletablePaths().join(u',').toStdString();
    const QString a = offered[0], b = offered[1], c = offered[2];
    const int64_t sizeA = QFileInfo(a).size(), sizeC = QFileInfo(c).size();
    EXPECT_EQ(card->deletableSizeBytes(), sizeA + QFileInfo(b).size() + sizeC);
    EXPECT_EQ(card->countLine()->text(), QStringLiteral("3 screenshots are synced to Tessaly"));
    EXPECT_EQ(card->sizeLabel()->text(), FreeUpSpaceSettings::formattedSize(card->deletableSizeBytes()));
    EXPECT_EQ(card->moveButton()->text(), QStringLiteral("Move 3 to Trash"));

    // Changed after the listing: checked again before it moves, so it stays.
    {
        QFile file(b);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("edited");
    }
    card->moveButton()->click();
    QPointer<QMessageBox> confirmation = card->confirmation();
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->text(), QStringLiteral("Move 3 synced screenshots to the Trash?"));
    EXPECT_TRUE(confirmation->informativeText().startsWith(
        QStringLiteral("Frees %1 on this computer.")
            .arg(FreeUpSpaceSettings::formattedSize(card->deletableSizeBytes()))));
    card->moveButton()->click();
    EXPECT_EQ(card->confirmation(), confirmation) << "one confirmation at a time";
    QPushButton *move = nullptr;
    for (QAbstractButton *button : confirmation->buttons())
        if (button->text() == QStringLiteral("Move to Trash"))
            move = qobject_cast<QPushButton *>(button);
    ASSERT_TRUE(move);
    move->click();
    EXPECT_TRUE(card->isCleaningFolder());
    ASSERT_TRUE(waitUntil([&] { return !card->isCleaningFolder(); }));

    EXPECT_EQ(card->resultLine()->text(), FreeUpSpaceSettings::resultText(2, sizeA + sizeC));
    EXPECT_EQ(card->failureLine()->text(), QStringLiteral("Couldn\u2019t delete 1 screenshots"));
    EXPECT_EQ(card->failureLine()->kind(), SettingsResultLine::Kind::failure);
    for (const QString &moved : { a, c }) {
        EXPECT_FALSE(QFile::exists(moved));
        EXPECT_TRUE(QFile::exists(trashedFile(QFileInfo(moved).fileName()))) << moved.toStdString();
    }
    EXPECT_TRUE(QFile::exists(b)) << "changed since the listing";
    EXPECT_TRUE(card->deletablePaths().isEmpty()) << "the refresh after the clean-up drops what went";
    EXPECT_FALSE(card->moveButton()->isVisibleTo(card));
    // The library keeps its rows and copies.
    EXPECT_EQ(safePaths(), offered);

    // Stopping the watched folder: the messages about it go.
    watched->stopImporting();
    EXPECT_FALSE(card->resultLine()->kind());
    EXPECT_FALSE(card->failureLine()->kind());
    view->window()->hide();
    QDir(base).removeRecursively();
}

class FreeUpSpaceWithoutCloudRoot : public SharedTrayRootSuite { };

TEST_F(FreeUpSpaceWithoutCloudRoot, WithoutACloudNothingIsSafeElsewhereAndTheCardIsAbsent)
{
    ASSERT_EQ(app->services()->cloudService(), nullptr);
    SettingsView *view = openSettings(*app, SettingsTab::libraryCleanup);
    ASSERT_TRUE(view);
    EXPECT_EQ(child<FreeUpSpaceSettings>(*view, SettingsTab::libraryCleanup), nullptr);
    view->window()->hide();
}

} // namespace
} // namespace tessaly::test

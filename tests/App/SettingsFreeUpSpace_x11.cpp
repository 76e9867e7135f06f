// "Free Up Space" in the settings window of the program on a real X server (Xvfb + openbox),
// with a cloud folder configured before the program starts: a folder the user chose is imported
// and synced, the card offers its files, and the button, its confirmation and "Move to Trash"
// put them into the home's Trash while the library keeps its copies.

#include "TrayRootSupport.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Settings/FreeUpSpaceSettings.h"
#include "tessaly/Settings/SettingsResultLine.h"
#include "tessaly/Settings/SettingsSidebar.h"
#include "tessaly/Settings/SettingsView.h"
#include "tessaly/Settings/SettingsViewState.h"
#include "tessaly/Settings/WatchedFolderSettings.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/support/TaskWait.h"
#include "tests/support/Xdotool.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// Each call builds a fresh object. QSettings objects for the same organisation and application
// share their values within a process, and the destructor writes pending changes out, so a
// temporary is enough to set or remove a key.
QSettings programSettings()
{
    return QSettings(QStringLiteral("halvrn7"), QStringLiteral("Tessaly"));
}

// One running program serves the whole suite, while the settings view is looked up anew for each
// test.
class SettingsFreeUpSpaceX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Leaves app null when there is no display. SetUp checks the same variable and skips
        // before it touches app.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return;
        AppSettings::shared().setDesktopOnboardingDone(true);
        AppSettings::shared().setOnboardingDone(true);
        cloud = new QTemporaryDir;
        // Must be stored before the launch below, because the program is meant to start with its
        // cloud already configured.
        programSettings().setValue(
            QStringLiteral("cloud.containerPath"), cloud->filePath(QStringLiteral("cloud")));
        app = test::launchTrayApplicationWithoutBus();
        ASSERT_TRUE(test::waitUntilServicesReady(app));
    }
    static void TearDownTestSuite()
    {
        // The program goes first, while its cloud folder and setting still exist. Without a
        // display both pointers are null, and deleting null does nothing.
        delete app;
        app = nullptr;
        programSettings().remove(QStringLiteral("cloud.containerPath"));
        delete cloud;
        cloud = nullptr;
    }

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display";
        app->delegate()->openSettings();
        // The predicate also assigns view, so each poll searches again until the window exists and
        // is shown.
        ASSERT_TRUE(test::waitUntil([this] { return (view = findView()) && view->isVisible(); }));
    }

    static SettingsView *findView()
    {
        // findChild looks only at descendants, at any depth, so this finds the view inside
        // whichever top-level window holds it.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *found = widget->findChild<SettingsView *>())
                return found;
        return nullptr;
    }

    // The sidebar's first row, then down to the tab's, from the keyboard through the X server.
    void showTab(SettingsTab tab)
    {
        SettingsSidebar *sidebar = view->sidebar();
        // Key events sent without a target window go to whatever has the X input focus, so the
        // window has to be active, and the sidebar focused, before the keys below.
        test::xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"),
            QString::number(view->window()->winId()) });
        sidebar->setFocus();
        ASSERT_TRUE(test::waitUntil([sidebar] { return sidebar->hasFocus(); }));
        // Home gives a known starting row whatever was selected before. The count of Down presses
        // is the enumerator's value, so SettingsTab must keep the order of the sidebar rows: value
        // 0 sends Home alone, value 2 sends Home Down Down.
        QStringList keys { QStringLiteral("key"), QStringLiteral("Home") };
        for (int row = 0; row < int(tab); ++row)
            keys << QStringLiteral("Down");
        test::xdotool(keys);
        ASSERT_TRUE(test::waitUntil([this, tab] { return view->page(tab) && view->page(tab)->isVisible(); }));
    }

    static inline QTemporaryDir *cloud = nullptr;
    static inline TrayApplication *app = nullptr;
    SettingsView *view = nullptr;
};

TEST_F(SettingsFreeUpSpaceX11, MoveToTrashPutsTheSyncedFilesOfTheWatchedFolderIntoTheTrash)
{
    ASSERT_NE(app->services()->cloudService(), nullptr);
    const QString folder = QDir::home().filePath(QStringLiteral("Cloud Safe Shots"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList files;
    for (const QColor &colour : { QColor(20, 160, 90), QColor(170, 60, 20) }) {
        // The name is the colour's hex form without the "#": QColor(20, 160, 90) gives "Screenshot
        // 14a05a.png" and QColor(170, 60, 20) gives "Screenshot aa3c14.png".
        files.append(folder + QStringLiteral("/Screenshot %1.png").arg(colour.name().mid(1)));
        QImage picture(300, 180, QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(files.last(), "PNG"));
    }
    // safePaths below sorts too, so the two lists compare equal regardless of the order the store
    // returns.
    files.sort();

    showTab(SettingsTab::dataPrivacy);
    auto *watched = view->findChild<WatchedFolderSettings *>();
    ASSERT_NE(watched, nullptr);
    ASSERT_TRUE(watched->applyChosenFolder(folder));
    ScreenshotStore *store = app->services()->store();
    const auto safePaths = [store] {
        QStringList paths;
        for (const Screenshot &s : test::wait(store->fetchSafeToDelete()))
            paths.append(s.sourceLocalId);
        paths.sort();
        return paths;
    };
    ASSERT_TRUE(test::waitUntil([&] { return safePaths() == files; })) << "imported and synced";

    // Closed and opened again: the card lists what is safe now.
    view->window()->hide();
    app->delegate()->openSettings();
    ASSERT_TRUE(test::waitUntil([this] { return view->isVisible(); }));
    showTab(SettingsTab::libraryCleanup);
    auto *card = view->findChild<FreeUpSpaceSettings *>();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(test::waitUntil(
        [card] { return card->deletablePaths().size() == 2 && card->deletableSizeBytes() > 0; }));
    // Kept from before the move, since the result text is checked after the card has nothing left
    // to offer.
    const int64_t size = card->deletableSizeBytes();
    ASSERT_TRUE(card->moveButton()->isVisible());
    EXPECT_EQ(card->moveButton()->text(), QStringLiteral("Move 2 to Trash"));
    card->moveButton()->click();
    QMessageBox *confirmation = nullptr;
    ASSERT_TRUE(
        test::waitUntil([&] { return (confirmation = card->confirmation()) && confirmation->isVisible(); }));
    QPushButton *move = nullptr;
    for (QAbstractButton *button : confirmation->buttons())
        if (button->text() == QStringLiteral("Move to Trash"))
            move = qobject_cast<QPushButton *>(button);
    ASSERT_NE(move, nullptr);
    move->click();
    // Not cleaning is also true before a clean-up begins, so the wait asks for a reported result
    // as well.
    ASSERT_TRUE(test::waitUntil([card] { return !card->isCleaningFolder() && card->resultLine()->kind(); }));

    EXPECT_EQ(card->resultLine()->text(), FreeUpSpaceSettings::resultText(2, size));
    EXPECT_FALSE(card->failureLine()->kind());
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Trash/files/");
    // The lookup by name relies on the Trash holding no earlier item with the same file name.
    for (const QString &file : files) {
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_TRUE(QFile::exists(trash + QFileInfo(file).fileName())) << file.toStdString();
    }
    EXPECT_FALSE(card->moveButton()->isVisible()) << "nothing left to offer";
    EXPECT_EQ(safePaths(), files) << "the library keeps its rows";
    // The program outlives this test, so the folder is released here.
    watched->stopImporting();
}

} // namespace

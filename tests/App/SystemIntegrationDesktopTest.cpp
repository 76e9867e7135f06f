// The desktop-facing services of system integration: the settings-window locator over a fake
// window list, the screenshot folder's grant, the shortcut conflict check and the key caps.

#include "Platform/ScreenCapture/FakeScreenCapture.h"
#include "tessaly/HotKeys/HotKeyConfig.h"
#include "tessaly/SystemIntegration/ApplicationsMover.h"
#include "tessaly/SystemIntegration/ScreenshotFolderPicker.h"
#include "tessaly/SystemIntegration/ShortcutKeyCaps.h"
#include "tessaly/SystemIntegration/SystemScreenshotShortcuts.h"
#include "tessaly/SystemIntegration/SystemSettingsLocator.h"
#include "tests/support/TaskWait.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tessaly;

namespace {

// Checks the desktop services by calling their static or task-returning functions and comparing
// the answers with literal values. The locator tests build window lists with window(), first for
// the overload that is handed windows and screens, then for the one that fetches them through a
// FakeScreenCapture. The folder tests share a temporary directory and an INI-backed QSettings, so
// what one call stores is what the next one reads. The shortcut, key-cap and argument tests need
// no shared state.
CaptureWindow window(const char *className, QRect frame)
{
    // Fields other than class name and frame keep their defaults, so the expected matches can rest
    // only on those two and on the order of the list.
    CaptureWindow w;
    w.className = QString::fromLatin1(className);
    w.frame = frame;
    return w;
}

using Match = SystemSettingsLocator::Match;

// One row of the table: the windows and screens go in as plain data, and `expected` pairs the
// chosen window's frame with an index into `screens`, or is empty when nothing matches.
struct LocatorCase {
    const char *name;
    std::vector<CaptureWindow> windows; // front to back
    std::vector<QRect> screens;
    std::optional<Match> expected;
};

TEST(SystemIntegrationLocator, FindsTheLargestSettingsWindowAndItsScreen)
{
    // The screens adjoin without overlap: the first covers x 0 to 1439, the second 1440 to 3359.
    // The straddling window spans x 1000 to 2599, 440 px on the first and 1160 on the second, yet
    // index 0 is expected: list order decides, not the larger share.
    const QRect primary(0, 0, 1440, 900);
    const QRect second(1440, 0, 1920, 1080);
    // Size means area. 1000x700 (700000) beats 800x600 (480000) although it lies behind, while
    // 800x600 and 600x800 are equal, so the front one stays. A null QRect has no area and counts
    // as no match even with the right class name.
    const LocatorCase cases[] = {
        { "no settings window", { window("Firefox", { 0, 0, 800, 600 }) }, { primary }, std::nullopt },
        { "no window at all", {}, { primary }, std::nullopt },
        { "GNOME's settings",
            { window("Firefox", { 0, 0, 1200, 800 }), window("Gnome-control-center", { 100, 50, 800, 600 }) },
            { primary }, Match { { 100, 50, 800, 600 }, 0 } },
        { "KDE's settings", { window("systemsettings", { 100, 50, 800, 600 }) }, { primary },
            Match { { 100, 50, 800, 600 }, 0 } },
        { "another letter case is another program", { window("gnome-control-center", { 100, 50, 800, 600 }) },
            { primary }, std::nullopt },
        { "extra characters are another program", { window("Gnome-control-center2", { 100, 50, 800, 600 }) },
            { primary }, std::nullopt },
        { "the larger window behind wins",
            { window("Gnome-control-center", { 0, 0, 800, 600 }),
                window("Gnome-control-center", { 10, 10, 1000, 700 }) },
            { primary }, Match { { 10, 10, 1000, 700 }, 0 } },
        { "the front one wins a tie",
            { window("Gnome-control-center", { 0, 0, 800, 600 }),
                window("Gnome-control-center", { 10, 10, 600, 800 }) },
            { primary }, Match { { 0, 0, 800, 600 }, 0 } },
        { "on the second screen", { window("Gnome-control-center", { 1600, 100, 800, 600 }) },
            { primary, second }, Match { { 1600, 100, 800, 600 }, 1 } },
        { "straddling: the first screen it touches",
            { window("Gnome-control-center", { 1000, 100, 1600, 600 }) }, { primary, second },
            Match { { 1000, 100, 1600, 600 }, 0 } },
        { "outside every screen: the primary", { window("Gnome-control-center", { 5000, 5000, 800, 600 }) },
            { primary, second }, Match { { 5000, 5000, 800, 600 }, 0 } },
        { "no screen", { window("Gnome-control-center", { 0, 0, 800, 600 }) }, {}, std::nullopt },
        { "bounds that cannot be read", { window("Gnome-control-center", QRect()) }, { primary },
            std::nullopt },
    };
    for (const LocatorCase &c : cases)
        EXPECT_EQ(SystemSettingsLocator::locate(c.windows, c.screens), c.expected) << c.name;
}

TEST(SystemIntegrationLocator, TheDesktopsWindowListIsReadFreshAndEveryFailureIsAbsent)
{
    FakeScreenCapture capture;
    // The fetching overload is given no screens, so the expected screen comes from the running
    // QGuiApplication. Firefox fills that whole screen to show that size counts only among
    // settings windows.
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    capture.content.windows
        = { window("Firefox", primary), window("Gnome-control-center", { 10, 20, 300, 200 }) };
    const std::optional<SystemSettingsLocator::Result> found
        = test::wait(SystemSettingsLocator::locate(capture));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->frame, QRect(10, 20, 300, 200));
    EXPECT_EQ(found->screen, QGuiApplication::primaryScreen());

    // The settings window is the last entry, so only Firefox remains. An answer kept from the
    // first call would still find it here.
    capture.content.windows.pop_back(); // the settings window closed
    EXPECT_FALSE(test::wait(SystemSettingsLocator::locate(capture)));
    // Two calls, two fetches: nothing is reused between them.
    EXPECT_EQ(capture.contentFetches, 2);

    // With the error set the task still finishes, with an empty optional, so a caller has one
    // absent outcome to handle.
    capture.contentError
        = ScreenCaptureError(ScreenCaptureError::Code::requestFailed, QStringLiteral("gone"));
    EXPECT_FALSE(test::wait(SystemSettingsLocator::locate(capture)));
    capture.available = false;
    EXPECT_FALSE(test::wait(SystemSettingsLocator::locate(capture)));
}

// Gives each test a fresh directory and an empty settings file inside it, so no stored folder
// carries over from another test.
struct FolderFixture : ::testing::Test {
    FolderFixture()
        : settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
    {
    }
    // The returned path is not canonical, while the picker stores the canonical form. The tests
    // therefore compare against canonicalPath(), which also holds where the temporary directory is
    // reached through a symlink.
    QString makeFolder(const char *name)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        return path;
    }
    // Must stay declared before `settings`: the constructor builds the file path from it, and
    // destruction in reverse order lets QSettings write its file before the directory is removed.
    QTemporaryDir dir;
    QSettings settings;
};

TEST_F(FolderFixture, NothingStoredReadsAsNoFolder)
{
    EXPECT_FALSE(ScreenshotFolderPicker::bookmarkedFolderPath(settings));
    EXPECT_FALSE(ScreenshotFolderPicker::resolveBookmarkedFolder(settings));
    // A default-constructed environment is empty, so the HOME of the test run cannot leak in.
    // XDG_CONFIG_HOME names a folder that is never created, so nothing read from there can change
    // the answer, which falls to Pictures/Screenshots under HOME.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), dir.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    EXPECT_EQ(ScreenshotFolderPicker::defaultFolderPath(environment),
        dir.filePath(QStringLiteral("Pictures/Screenshots")));
}

TEST_F(FolderFixture, APickedFolderReplacesTheEarlierOne)
{
    const QString first = makeFolder("first");
    const QString second = makeFolder("second");
    EXPECT_EQ(ScreenshotFolderPicker::storeBookmark(settings, first).path, QDir(first).canonicalPath());
    const ScreenshotFolderPicker::Stored stored = ScreenshotFolderPicker::storeBookmark(settings, second);
    EXPECT_FALSE(stored.error);
    EXPECT_EQ(ScreenshotFolderPicker::bookmarkedFolderPath(settings), QDir(second).canonicalPath());
}

TEST_F(FolderFixture, AnUnreadableFolderIsRefusedAndTheEarlierGrantStays)
{
    // Root passes permission checks whatever the mode bits say, so the chmod below would lock
    // nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    const QString kept = makeFolder("kept");
    ASSERT_TRUE(ScreenshotFolderPicker::storeBookmark(settings, kept).path);
    const QString locked = makeFolder("locked");
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0300), 0); // may write, may not list
    // The result is kept and checked only after the mode is back to 0700, so the temporary
    // directory can be deleted whatever the checks say.
    const ScreenshotFolderPicker::Stored stored = ScreenshotFolderPicker::storeBookmark(settings, locked);
    ::chmod(QFile::encodeName(locked).constData(), 0700);
    EXPECT_EQ(stored.error, ScreenshotFolderPicker::AccessError::securityScopeUnavailable);
    EXPECT_FALSE(stored.path);
    // A refusal comes before anything is written: the stored value is still the folder accepted
    // first.
    EXPECT_EQ(ScreenshotFolderPicker::bookmarkedFolderPath(settings), QDir(kept).canonicalPath());
}

TEST_F(FolderFixture, AVanishedOrReplacedFolderReadsAsNoneAndStaysStored)
{
    const QString folder = makeFolder("shots");
    ASSERT_TRUE(ScreenshotFolderPicker::storeBookmark(settings, folder).path);
    // A rename keeps the inode, so the folder lives on under "moved" while the stored path leads
    // nowhere.
    ASSERT_TRUE(QDir().rename(folder, dir.filePath(QStringLiteral("moved"))));
    EXPECT_FALSE(ScreenshotFolderPicker::bookmarkedFolderPath(settings));
    makeFolder("shots"); // another folder under the same name (the moved one still holds its inode)
    // The path exists again, so comparing paths alone would accept it. The stored grant belongs to
    // the particular folder, not to its name.
    EXPECT_FALSE(ScreenshotFolderPicker::bookmarkedFolderPath(settings));
    EXPECT_FALSE(ScreenshotFolderPicker::resolveBookmarkedFolder(settings));
    // Reading has no effect on the store: the key survives three failed reads.
    EXPECT_TRUE(settings.contains(QLatin1String(ScreenshotFolderPicker::bookmarkKey)));
}

TEST_F(FolderFixture, AMissingOrNonFolderPathIsRefused)
{
    EXPECT_EQ(ScreenshotFolderPicker::storeBookmark(settings, dir.filePath(QStringLiteral("absent"))).error,
        ScreenshotFolderPicker::AccessError::securityScopeUnavailable);
    // QDir takes an empty path for the current directory, which exists, so a null string has to
    // end in a refusal instead of granting the working directory.
    EXPECT_EQ(ScreenshotFolderPicker::storeBookmark(settings, QString()).error,
        ScreenshotFolderPicker::AccessError::securityScopeUnavailable);
    EXPECT_FALSE(settings.contains(QLatin1String(ScreenshotFolderPicker::bookmarkKey)));
}

TEST(SystemIntegrationShortcuts, TheDesktopNeverTakesOurCaptureKeys)
{
    for (const QList<int> &digits :
        { QList<int> {}, QList<int> { 3 }, QList<int> { 3, 4, 5 }, QList<int> { 6, 7, 8 } })
        EXPECT_EQ(SystemScreenshotShortcuts::systemShortcutsConflict(digits), ShortcutConflict::no);
    EXPECT_EQ(SystemScreenshotShortcuts::systemShortcutsConflict(), ShortcutConflict::no);
}

TEST(SystemIntegrationShortcuts, KeyCapsShowTheProgramsOneShortcutText)
{
    for (const int digit : { 3, 6, 7 }) {
        const ShortcutKeyCaps caps(digit, ShortcutKeyCaps::Mode::hero);
        const QString text = HotKeyConfig::captureShortcutText(digit);
        // The literal pins the wording; the two checks after it tie the accessible name and the
        // separate caps to that same text, so the three cannot drift apart.
        EXPECT_EQ(text, QStringLiteral("Ctrl+Shift+%1").arg(digit));
        EXPECT_EQ(caps.accessibleName(), text);
        EXPECT_EQ(caps.keys(),
            (QStringList { QStringLiteral("Ctrl"), QStringLiteral("Shift"), QString::number(digit) }));
    }
    // Here the last plus is the key itself. Splitting at every plus would give "Ctrl" and two
    // empty labels.
    EXPECT_EQ(ShortcutKeyCaps::keyLabels(QStringLiteral("Ctrl++")),
        (QStringList { QStringLiteral("Ctrl"), QStringLiteral("+") }));
    const ShortcutKeyCaps compact(4, ShortcutKeyCaps::Mode::compact, true);
    // Same digit and same conflict flag as `compact`, so the difference in height can come only
    // from the mode.
    const ShortcutKeyCaps hero(4, ShortcutKeyCaps::Mode::hero, true);
    EXPECT_TRUE(compact.conflict());
    EXPECT_LT(compact.sizeHint().height(), hero.sizeHint().height());
}

} // namespace

namespace {

TEST(SystemIntegrationMover, MoveArgumentsAreDroppedAndNothingIsEjected)
{
    const auto strip = [](std::initializer_list<const char *> arguments) {
        QStringList list;
        for (const char *argument : arguments)
            list << QString::fromLatin1(argument);
        return ApplicationsMover::withoutMoveArguments(list);
    };
    // --eject-volume takes a value, so "/" goes with it; --moved-to-applications below stands
    // alone, so the "a.png" after it stays.
    EXPECT_EQ(strip({ "--eject-volume", "/", "--relaunch" }), QStringList { QStringLiteral("--relaunch") });
    EXPECT_EQ(strip({ "--relaunch", "--moved-to-applications", "a.png" }),
        (QStringList { QStringLiteral("--relaunch"), QStringLiteral("a.png") }));
    // With its value absent the flag is dropped by itself, and nothing past the end of the list is
    // read.
    EXPECT_EQ(
        strip({ "a.png", "--eject-volume" }), QStringList { QStringLiteral("a.png") }); // trailing: ignored
    EXPECT_EQ(strip({ "tessaly://shot/X" }), QStringList { QStringLiteral("tessaly://shot/X") });
}

} // namespace

// The shell's upkeep as the program's own composition root runs it: leftover export copies
// purged inside the private temporary base only, and the scene phase handed to the services when
// the panel hides and shows.

#include "TrayRootSupport.h"
#include "tessaly/App/InProcessNotificationCenter.h"
#include "tessaly/Shell/LibraryExportInputs.h"
#include "tessaly/Shell/StatusItemController.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// Missing parent folders are made first, because QFile::open does not create them. ASSERT_TRUE
// needs a void function and returns from this helper alone: a failed open is recorded, but the
// calling test runs on.
void writeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("copy");
}

} // namespace

TEST(ShellRootUpkeep, LeftoverExportCopiesGoAtLaunchAndNothingOutsideThePrivateBase)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString base = runtime + QStringLiteral("/tessaly");
    ASSERT_TRUE(QDir().mkpath(base));
    // mkpath leaves the mode to the umask, so owner-only access is set explicitly before the
    // program launches.
    QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QStringList leftovers { QStringLiteral("TessalyDragExports/A-1/shot.png"),
        QStringLiteral("TessalyShareExports/B/shot.png"),
        QStringLiteral("TessalyClipboardExports/C/shot.png"),
        QStringLiteral("TessalyDataExports/library.zip"), QStringLiteral("TessalyDataExportSaving/part") };
    for (const QString &leftover : leftovers)
        writeFile(base + QLatin1Char('/') + leftover);
    // Same names outside the base (the runtime folder itself) and a file a link in the base points to.
    const QString outside = runtime + QStringLiteral("/TessalyDragExports/keep.png");
    writeFile(outside);
    // The link made below points to the folder holding this file, and its name begins like an
    // export folder's. A purge that matched by prefix and followed the link would delete shot.png
    // here.
    const QString linkedTarget = isolatedHome() + QStringLiteral("/Pictures/kept/shot.png");
    writeFile(linkedTarget);
    ASSERT_TRUE(QFile::link(
        QFileInfo(linkedTarget).absolutePath(), base + QStringLiteral("/TessalyDragExportsLink")));
    // A neighbour of the export folders inside the same base: clearing the whole base would take
    // it too.
    const QString other = base + QStringLiteral("/SelectionShare/keep.png");
    writeFile(other);
    // The data export's archives lie below the cache folder.
    const QString archive
        = LibraryExportInputs::exportsFolder() + QStringLiteral("/Tessaly-Export-20250305-140709.zip");
    writeFile(archive);

    // All files are in place before the launch, since the purge under test belongs to it.
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    // Polled, so the test does not depend on the purge being finished when waitUntilStarted
    // returns.
    EXPECT_TRUE(waitUntil([&] {
        for (const QString &leftover : leftovers) {
            // The first path component is what must be gone: for "TessalyDragExports/A-1/shot.png"
            // that is "TessalyDragExports", so an emptied folder left behind still fails.
            if (QFileInfo::exists(base + QLatin1Char('/') + leftover.section(QLatin1Char('/'), 0, 0)))
                return false;
        }
        return true;
    })) << "every export folder of the base is gone";
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(LibraryExportInputs::exportsFolder()); }))
        << "the data export's folder below the cache folder is gone";
    // These checks follow both waits. Before the purge has run they would hold without proving
    // anything.
    EXPECT_TRUE(QFile::exists(outside)) << "nothing outside the private base is touched";
    EXPECT_TRUE(QFile::exists(linkedTarget)) << "a link is removed, never what it points to";
    EXPECT_TRUE(QFile::exists(other)) << "folders that are not export copies stay";
}

TEST(ShellRootUpkeep, ThePanelHidingSendsTheLibraryToTheBackgroundAndShowingBringsItBack)
{
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    AppServices *services = root.tray->services();
    InProcessNotificationCenter &notifications = root.tray->notificationCenter();

    // No events are processed between a post and the check after it, so the handler has to run
    // within post() itself.
    notifications.post(QStringLiteral("tessaly.panelDidHide"));
    ASSERT_TRUE(services->lastBackgroundedAt().has_value()) << "the background upkeep ran";
    // Kept as a copy, so that a time stamped anew by the second hide would show as a difference.
    const QDateTime hiddenAt = *services->lastBackgroundedAt();
    notifications.post(QStringLiteral("tessaly.panelDidHide"));
    EXPECT_EQ(services->lastBackgroundedAt(), hiddenAt) << "a second hide is not a new background move";

    notifications.post(QStringLiteral("tessaly.panelDidReveal"));
    EXPECT_FALSE(services->lastBackgroundedAt().has_value()) << "the warm resume was counted";
}

namespace {
// Finds the window by object name, hidden or not, so callers test isVisible() as well. Null while
// no such window exists, which is why the waits check the pointer first.
QWidget *onboardingWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("tessalyOnboardingWindow"))
            return widget;
    }
    return nullptr;
}
} // namespace

TEST(ShellRootUpkeep, AnOnboardingPutAwayComesBackAtTheNextCaptureRequest)
{
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    ASSERT_TRUE(waitUntil([] { return onboardingWindow() && onboardingWindow()->isVisible(); }))
        << "a first launch shows the onboarding";
    QWidget *window = onboardingWindow();
    // sendEvent delivers straight to the window before it returns, whatever holds the focus, so
    // visibility can be read on the next line.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window, &escape);
    EXPECT_FALSE(window->isVisible()) << "Escape puts the onboarding away";

    root.tray->delegate()->performCapture(CaptureMode::fullScreen, CaptureTrigger::hotkey);
    EXPECT_TRUE(waitUntil([] { return onboardingWindow() && onboardingWindow()->isVisible(); }))
        << "the refused capture brings the onboarding back instead of doing nothing";

    // The window manager's close (Alt+F4) does the same as Escape.
    onboardingWindow()->close();
    EXPECT_FALSE(onboardingWindow()->isVisible());
    // Another mode and another trigger than the first request, so the return of the onboarding is
    // not tied to the hotkey or to full-screen capture.
    root.tray->delegate()->performCapture(CaptureMode::region, CaptureTrigger::menuBar);
    EXPECT_TRUE(waitUntil([] { return onboardingWindow() && onboardingWindow()->isVisible(); }));
}

TEST(ShellRootUpkeep, TheOnboardingOnlyMovesForwardAndHasACloseControl)
{
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    ASSERT_TRUE(waitUntil([] { return onboardingWindow() && onboardingWindow()->isVisible(); }));
    QWidget *window = onboardingWindow();
    QPushButton *close = nullptr;
    bool hasContinue = false;
    // findChildren searches recursively, so buttons nested in pages or layouts' containers are
    // covered, including those not visible at the moment.
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        EXPECT_NE(button->accessibleName(), QStringLiteral("Back")) << "the flow has no way back";
        if (button->accessibleName() == QLatin1String("Close"))
            close = button;
        hasContinue = hasContinue || button->accessibleName() == QLatin1String("Continue");
    }
    EXPECT_TRUE(hasContinue);
    ASSERT_NE(close, nullptr) << "the onboarding has a close control the keyboard reaches";
    // A bit test, because policies combine: StrongFocus contains the TabFocus bit and passes,
    // while ClickFocus and NoFocus do not.
    EXPECT_TRUE(close->focusPolicy() & Qt::TabFocus);
}

TEST(ShellRootUpkeep, EscapeAndCtrlWCloseTheTrashPrivateAndSettingsWindowsAndHelpIsInTheTrayMenu)
{
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    AppDelegate *delegate = root.tray->delegate();
    // Pairs a window's object name with the delegate call that opens it; the name also labels
    // failures.
    struct Case {
        const char *name;
        std::function<void()> open;
    };
    const Case cases[] = { { "TessalyTrashWindow", [delegate] { delegate->openTrash(); } },
        { "TessalyPrivateWindow", [delegate] { delegate->openPrivate(); } },
        { "tessalySettingsWindow", [delegate] { delegate->openSettings(); } } };
    // The return type is spelled out because the two returns, a QWidget pointer and nullptr, would
    // not deduce to one type.
    const auto find = [](const char *name) -> QWidget * {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String(name))
                return widget;
        }
        return nullptr;
    };
    for (const Case &c : cases) {
        // Each key gets its own opening, as the key before it has closed the window: three windows
        // by two keys make six rounds.
        for (const QKeyCombination key :
            { QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL | Qt::Key_W) }) {
            c.open();
            ASSERT_TRUE(waitUntil([&] { return find(c.name) && find(c.name)->isVisible(); })) << c.name;
            // Looked up again in each round, since reopening may produce a different widget.
            QWidget *window = find(c.name);
            // Shortcuts with window context fire only in the active window, so it is activated
            // before the key is sent.
            QApplication::setActiveWindow(window);
            QTest::keyClick(window, key.key(), key.keyboardModifiers());
            // keyClick returns after the key is handled, and there is no wait here: the window has
            // to hide during that handling.
            EXPECT_FALSE(window->isVisible()) << c.name << " " << QKeySequence(key).toString().toStdString();
        }
    }

    // Titles are gathered into a list so that a failure can print the whole menu; contains() then
    // matches a complete title, not a part of one.
    QStringList titles;
    for (const StatusMenuEntry &entry : root.tray->statusItem()->menuEntries())
        titles << entry.title;
    EXPECT_TRUE(titles.contains(QStringLiteral("Tessaly Help"))) << titles.join(", ").toStdString();
}

// The tray application on a real X server (Xvfb + openbox + trayer, session bus from
// dbus-run-session): the icon and its menu, one copy per user, deep links, hot keys and quitting.

#include "Core/ManualClock.h"
#include "tessaly/Shell/StatusItemController.h"
#include "tessaly/Shell/TrayStatusItemView.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TessalyProcess.h"
#include "tests/support/X11Screen.h"
#include "Platform/Windowing/Xcb.h"

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QDir>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QGuiApplication>
#include <QFile>

#include <xcb/xcb.h>

#include <cstdlib>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// Another process (the program, the tray host, the window manager) answers in its own time.
constexpr int waitMs = test::eventDeadlineMs;

bool waitFor(const std::function<bool()> &condition, int ms)
{
    return test::waitUntil(condition, ms);
}

QStringList menuTexts(const QMenu &menu)
{
    QStringList texts;
    for (const QAction *action : menu.actions())
        texts.append(action->isSeparator() ? QStringLiteral("[%1]").arg(action->text()) : action->text());
    return texts;
}

TEST(ShellTrayX11, TrayIconAppearsWithTheMenuOfBothFlagStates)
{
    ASSERT_TRUE(waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, waitMs))
        << "no tray host on the display";
    for (const bool flagsOn : { false, true }) {
        ManualClock clock;
        TrayStatusItemView view;
        StatusItemController::Inputs inputs;
        inputs.captureDigits = [] { return HotKeyConfig::CaptureDigits { 6, 7, 8 }; };
        inputs.isFeatureEnabled = [flagsOn](const QString &) { return flagsOn; };
        StatusItemController controller(view, clock, {}, inputs);
        controller.setupStatusItem();
        ASSERT_TRUE(view.isInstalled());
        ASSERT_TRUE(waitFor([&] { return view.trayIcon()->geometry().isValid(); }, waitMs));

        Q_EMIT view.menu()->aboutToShow();
        QStringList expected { QStringLiteral("[Capture]"), QStringLiteral("Capture Region"),
            QStringLiteral("Capture Full Screen"), QStringLiteral("Capture Window"),
            QStringLiteral("Capture Bar\u2026") };
        if (flagsOn) {
            expected << QStringLiteral("Scrolling Capture\u2026")
                     << QStringLiteral("Free Up Ctrl+Shift+3 / 4 / 5\u2026");
        }
        expected << QStringLiteral("[Library]") << QStringLiteral("Open Tessaly")
                 << QStringLiteral("Trash\u2026") << QStringLiteral("Private\u2026");
        if (flagsOn)
            expected << QStringLiteral("Junk Triage\u2026");
        expected << QStringLiteral("Export Library\u2026");
        expected << QStringLiteral("[App]") << QStringLiteral("Tessaly Help")
                 << QStringLiteral("Settings\u2026") << QStringLiteral("Quit Tessaly");
        EXPECT_EQ(menuTexts(*view.menu()), expected) << "flags on: " << flagsOn;
        EXPECT_EQ(view.menu()->actions().at(1)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+7")));
    }
}

using test::TessalyProcess;

TEST(ShellTrayX11, OneCopyTakesLinksHotKeysAndQuitsFromItsMenu)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    TessalyProcess first(home.path());
    ASSERT_NO_FATAL_FAILURE(first.startUntilReady());

    // The tray icon is an X window of our class, embedded in the tray host.
    QString windows;
    ASSERT_EQ(TessalyProcess::runTool({ QStringLiteral("search"), QStringLiteral("--classname"), QStringLiteral("tessaly") }, &windows), 0);
    // The onboarding window of this fresh home has our class too: the icon is the small one.
    QString icon;
    for (const QString &window : windows.split(u'\n', Qt::SkipEmptyParts)) {
        QString geometry;
        TessalyProcess::runTool({ QStringLiteral("getwindowgeometry"), window }, &geometry);
        const QRegularExpressionMatch size
            = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(geometry);
        if (size.hasMatch() && size.captured(1).toInt() < 100 && size.captured(2).toInt() < 100) {
            icon = window;
            break;
        }
    }
    ASSERT_FALSE(icon.isEmpty());

    // A second copy hands over its link and ends at once; the first opens the screenshot.
    EXPECT_EQ(first.runOther({ QStringLiteral("tessaly://shot/0f6c2e1a-1111-4222-8333-944445555666") }), 0)
        << first.otherLog.toStdString();
    EXPECT_TRUE(first.otherLog.contains(QStringLiteral("arguments handed over")));
    EXPECT_TRUE(first.waitForLog(QStringLiteral("handleOpenURLs: opening screenshot \"0F6C2E1A\"")))
        << first.log.toStdString();
    // A bad link is refused with a log line by the copy that got it, and reaches the first copy
    // as a refusal, never as an open; a missing file goes to the first copy's import, which
    // cannot read it.
    const qsizetype beforeBad = first.mark();
    EXPECT_EQ(first.runOther({ QStringLiteral("tessaly://shot/not-a-uuid"), QStringLiteral("/nonexistent/file.png") }), 0);
    EXPECT_TRUE(first.otherLog.contains(QStringLiteral("argument refused: bad deep link"))) << first.otherLog.toStdString();
    EXPECT_EQ(first.otherLog.count(QStringLiteral("argument refused")), 1) << first.otherLog.toStdString();
    EXPECT_TRUE(first.waitForLog(QStringLiteral("importFiles: unreadable file"), beforeBad)) << first.log.toStdString();

    // The region hot key (Ctrl+Shift+7 by default) reaches the capture gate, which decides:
    // onboarding has not run in this fresh home.
    TessalyProcess::runTool({ QStringLiteral("key"), QStringLiteral("ctrl+shift+7") });
    EXPECT_TRUE(first.waitForLog(QStringLiteral("capture suppressed during early onboarding"))) << first.log.toStdString();

    // Quit from the tray menu: right click on the icon, the last entry.
    const auto visibleWindows = [] {
        QString visible;
        TessalyProcess::runTool(
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"), QStringLiteral("tessaly") },
            &visible);
        return visible.split(u'\n', Qt::SkipEmptyParts).size();
    };
    // The onboarding window of this fresh home is one of them.
    const qsizetype before = visibleWindows();
    TessalyProcess::runTool({ QStringLiteral("mousemove"), QStringLiteral("--window"), icon, QStringLiteral("4"),
        QStringLiteral("4"), QStringLiteral("click"), QStringLiteral("3") });
    // The menu is one more visible window of our class.
    ASSERT_TRUE(waitFor([&] { return visibleWindows() > before; }, waitMs));
    TessalyProcess::runTool({ QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return") });
    first.expectOrderlyQuit();
}

// Logout sends SIGTERM: the program closes its library as its Quit item does and ends normally.
TEST(ShellTrayX11, TerminationBySignalQuitsAsTheMenuDoes)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    TessalyProcess app(home.path());
    app.start();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("library opened"))) << app.log.toStdString();
    app.process.terminate();
    app.expectOrderlyQuit();
    EXPECT_TRUE(app.log.contains(QStringLiteral("termination requested by signal 15"))) << app.log.toStdString();
}

// A fresh profile shows the onboarding; the capture gate refuses until it ends, then lets the
// hot key through.
TEST(ShellTrayX11, OnboardingGoesThroughWithTheKeyboardAndThenCaptureIsAllowed)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    TessalyProcess app(home.path());
    // A screenshot folder for the import page to offer (the run points the pictures folder
    // elsewhere).
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/Pictures/Screenshots")));
    QProcessEnvironment env = app.process.processEnvironment();
    env.insert(QStringLiteral("XDG_PICTURES_DIR"), home.path() + QStringLiteral("/Pictures"));
    app.process.setProcessEnvironment(env);
    app.start();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("onboarding window presented at size 480x560"))) << app.log.toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("library opened"))) << app.log.toStdString();

    TessalyProcess::runTool({ QStringLiteral("key"), QStringLiteral("ctrl+shift+7") });
    EXPECT_TRUE(app.waitForLog(QStringLiteral("capture suppressed during early onboarding"))) << app.log.toStdString();

    // The onboarding window: titled "Tessaly", at the size it was presented with.
    QString found;
    TessalyProcess::runTool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                QStringLiteral("^Tessaly$") },
        &found);
    QString onboarding;
    for (const QString &window : found.split(u'\n', Qt::SkipEmptyParts)) {
        QString geometry;
        TessalyProcess::runTool({ QStringLiteral("getwindowgeometry"), window }, &geometry);
        if (geometry.contains(QStringLiteral("Geometry: 480x560")))
            onboarding = window;
    }
    ASSERT_FALSE(onboarding.isEmpty()) << found.toStdString();
    TessalyProcess::runTool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), onboarding });
    // Return presses the page's main button; each later page is shown (and says so) before the
    // next key, and the last one ends the onboarding.
    const auto stepsShown = [&] { return app.log.count(QStringLiteral("onboarding page ")); };
    // On the last page the first key copies the link ("onboarding done: link copied"); the
    // next starts the program.
    const QString finished = QStringLiteral("onboardingFinished: onboarding done");
    // A page whose main button waits for something (the screen-recording page's "Access
    // Granted") takes the key only once it is ready: the key goes again until the page moves on.
    const auto movedOn = [&](qsizetype shown, int ms) {
        return waitFor(
            [&] {
                app.log += QString::fromUtf8(app.process.readAll());
                return stepsShown() > shown || app.log.contains(finished);
            },
            ms);
    };
    for (int step = 0; step < 20 && !app.log.contains(finished); ++step) {
        const qsizetype shown = stepsShown();
        bool moved = false;
        for (int press = 0; press < 6 && !moved; ++press) {
            TessalyProcess::runTool({ QStringLiteral("key"), QStringLiteral("Return") });
            moved = movedOn(shown, waitMs / 6);
        }
        ASSERT_TRUE(moved) << app.log.toStdString();
    }
    ASSERT_TRUE(app.waitForLog(QStringLiteral("onboardingFinished: onboarding done"))) << app.log.toStdString();

    TessalyProcess::runTool({ QStringLiteral("key"), QStringLiteral("ctrl+shift+7") });
    EXPECT_TRUE(app.waitForLog(QStringLiteral("performCapture(region) requested"))) << app.log.toStdString();
    // The region overlay covers the screen and holds the keyboard; Escape puts it away.
    EXPECT_TRUE(app.waitForLog(QStringLiteral("capture overlay shown"))) << app.log.toStdString();
    TessalyProcess::runTool({ QStringLiteral("key"), QStringLiteral("Escape") });
    EXPECT_TRUE(app.waitForLog(QStringLiteral("capture: overlay cancelled"))) << app.log.toStdString();

    // The hot edge is live once onboarding is done: resting at the right edge asks for the panel
    // after the dwell (the panel itself is not part of this build, so the request stops there).
    // From the middle first: a pointer an earlier test left at that very spot would not move,
    // and the edge would see no arrival.
    // On a loaded machine the edge may not be in place yet right after the overlay went away:
    // the pointer then goes to the middle and back, as a user would move it again.
    const QString dwellFired = QStringLiteral("Dwell timer fired: cursor still at edge, showing panel");
    bool fired = false;
    for (int attempt = 0; attempt < 3 && !fired; ++attempt) {
        TessalyProcess::runTool({ QStringLiteral("mousemove"), QStringLiteral("960"), QStringLiteral("540") });
        TessalyProcess::runTool({ QStringLiteral("mousemove"), QStringLiteral("1919"), QStringLiteral("540") });
        fired = waitFor(
            [&] {
                app.log += QString::fromUtf8(app.process.readAll());
                return app.log.contains(dwellFired);
            },
            waitMs / 3);
    }
    EXPECT_TRUE(fired) << app.log.toStdString();
    EXPECT_TRUE(app.waitForLog(QStringLiteral("presentHistoryPanel: pinned=0 wasVisible=0"))) << app.log.toStdString();
    app.process.terminate();
    EXPECT_TRUE(app.process.waitForFinished(waitMs));
}

// On a desktop without a compositing manager (the test runner's), the running program's anchor
// tab covers only its pill: around it the desktop shows, not a black box.
TEST(ShellTrayX11, WithoutACompositorTheDesktopShowsAroundTheAnchorTab)
{
    xcb_connection_t *connection = xcb::qtConnection();
    if (!connection)
        GTEST_SKIP() << "needs an X server";
    if (xcb::compositingManagerRunning())
        GTEST_SKIP() << "a compositing manager shows the tab's soft edges itself";
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const auto paintDesktop = [&](uint32_t rgb) { test::paintDesktop(connection, root, rgb); };
    const auto screenPixel = [&](QPoint point) { return test::screenPixel(connection, root, point); };
    constexpr uint32_t desktop = 0x4A6A8A;
    paintDesktop(desktop);

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config/halvrn7"))));
    QFile settings(home.filePath(QStringLiteral("config/halvrn7/Tessaly.conf")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nmacOnboardingDone=true\nonboardingDone=true\n");
    settings.close();
    TessalyProcess app(home.path());
    app.start();
    // The launch's work is over: the tab and the panel are as the user sees them at rest.
    ASSERT_TRUE(app.waitForLog(QStringLiteral("memory: free heap released"))) << app.log.toStdString();

    // The tab: our 33 x 88 window at the screen edge, its pill drawn in its middle. Its corners
    // lie outside the pill.
    QRect tab;
    const auto tabDrawn = [&] {
        QString found;
        TessalyProcess::runTool(
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral("tessaly") },
            &found);
        for (const QString &window : found.split(u'\n', Qt::SkipEmptyParts)) {
            // Where the server has the window itself, on the screen.
            const auto id = xcb_window_t(window.toULong());
            auto *size = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
            auto *origin = xcb_translate_coordinates_reply(
                connection, xcb_translate_coordinates(connection, id, root, 0, 0), nullptr);
            // Taken in by the window manager (put into its frame): how the desktop shows it.
            auto *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr);
            const bool framed = tree && tree->parent != root;
            std::free(tree);
            const bool isTab = size && origin && framed && size->width == 33 && size->height == 88;
            const QRect frame = isTab ? QRect(origin->dst_x, origin->dst_y, 33, 88) : QRect();
            std::free(size);
            std::free(origin);
            if (!isTab)
                continue;
            // Found where it was found a moment ago (the panel's slide at launch, which carries
            // the tab, is over), its pill's middle drawn on its screen-edge side.
            const bool settled = frame == tab;
            tab = frame;
            return settled && screenPixel(QPoint(tab.right() - 8, tab.center().y())) != desktop;
        }
        return false;
    };
    ASSERT_TRUE(waitFor(tabDrawn, waitMs)) << app.log.toStdString();
    // Every window drawn again, as when a window above goes away: the tab's own picture is on
    // the screen, whatever the server showed at its first mapping.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xrefresh"), {}), 0);
    ASSERT_TRUE(waitFor(tabDrawn, waitMs)) << app.log.toStdString();
    for (const QPoint corner : { tab.topLeft(), tab.topRight(), tab.bottomLeft(), tab.bottomRight() })
        EXPECT_EQ(screenPixel(corner), desktop)
            << "at " << corner.x() << "," << corner.y() << ": " << std::hex << screenPixel(corner);
    app.process.terminate();
    EXPECT_TRUE(app.process.waitForFinished(waitMs));
    paintDesktop(0);
}

} // namespace

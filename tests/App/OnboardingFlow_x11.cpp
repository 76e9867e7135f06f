// The onboarding of the running program on a real X server (Xvfb + openbox), driven by the
// keyboard through xdotool on a fresh profile: eight pages, the screen-recording page saying that
// X11 needs no permission, the capture key of the shortcuts page capturing with the onboarding trigger
// and moving on once, the panel key of its page (the onboarding keeps the keyboard after the
// reveal), the import page showing the folder's path, quitting on it resuming there, the
// folder dialog storing a grant, Opt Out, the done page's login box writing the autostart entry
// and a doubled finish restarting the import once; a second round removes the entry again.

#include "tessaly/SystemIntegration/ScreenshotFolderPicker.h"
#include "tests/support/KeyboardGrab.h"
#include "tests/support/TessalyProcess.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

void key(const QString &keys)
{
    TessalyProcess::runTool({ QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys });
}

QString page(int number, const char *step)
{
    return QStringLiteral("onboarding page %1 of 8 shown: %2").arg(number).arg(QLatin1String(step));
}

QString settingsFile(const QString &home)
{
    return home + QStringLiteral("/config/halvrn7/Tessaly.conf");
}

QVariant settingOf(const QString &home, const QString &key)
{
    const QSettings settings(settingsFile(home), QSettings::IniFormat);
    return settings.value(key);
}

QString autostartEntry(const QString &home)
{
    return home + QStringLiteral("/config/autostart/tessaly.desktop");
}

// The title of the window that has the keyboard.
QString activeWindowName()
{
    QString name;
    TessalyProcess::runTool({ QStringLiteral("getactivewindow"), QStringLiteral("getwindowname") }, &name);
    return name.trimmed();
}

// Chooses `folder` in the folder dialog of the import page: its name field takes a typed path.
void chooseInFolderDialog(const QString &folder)
{
    ASSERT_TRUE(waitUntil([] { return activeWindowName() == QLatin1String("Choose a Screenshot Folder"); }))
        << "the folder dialog did not take the keyboard; active: " << activeWindowName().toStdString();
    key(QStringLiteral("ctrl+a"));
    TessalyProcess::runTool({ QStringLiteral("type"), QStringLiteral("--clearmodifiers"), folder });
    key(QStringLiteral("Return"));
}

// Waits until the onboarding window has the keyboard again (after a dialog of its own closed).
// The dialog's completer list may still hold the keyboard grab when the window manager already
// names the onboarding window active: keys sent then would go to the closing list.
void waitForOnboardingKeyboard()
{
    ASSERT_TRUE(waitUntil([] { return activeWindowName() == QLatin1String("Tessaly"); }))
        << "the onboarding window did not get the keyboard back; active: "
        << activeWindowName().toStdString();
    ASSERT_TRUE(waitUntil([] { return !test::keyboardGrabbedElsewhere(); }))
        << "a pop-up of the program kept the keyboard grab";
}

int countOf(const QString &log, const char *text)
{
    return int(log.count(QLatin1String(text)));
}

// Where the button named `name` was on the screen when it last took the keyboard (the program
// logs it), from `from` on in the log.
std::optional<QRect> focusedAt(TessalyProcess &app, const QString &name, qsizetype from)
{
    const QRegularExpression line(
        QStringLiteral("onboarding focus on %1 at (-?\\d+),(-?\\d+) (\\d+)x(\\d+)").arg(name));
    std::optional<QRect> at;
    if (!waitUntil([&] {
            app.mark();
            QRegularExpressionMatchIterator matches = line.globalMatch(app.log.mid(from));
            while (matches.hasNext()) {
                const QRegularExpressionMatch m = matches.next();
                at = QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                    m.captured(4).toInt());
            }
            return at.has_value();
        }))
        return std::nullopt;
    return at;
}

QImage grabScreen(const QRect &rect)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

// Pixels that differ clearly (not by a shade of antialiasing) between two pictures of one place.
int clearlyDifferent(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 96)
                ++count;
        }
    return count;
}

// The button `name` has the keyboard now: its picture once its ring is on screen, then `away`
// moves the keyboard to `other`, and its picture again. A visible focus is a frame of clearly
// different pixels at least as long as the button's two sides together.
// `from` is where in the log the keyboard's move to `name` counts from; answers where the move to
// `other` does.
qsizetype expectFocusShows(
    TessalyProcess &app, const QString &name, qsizetype from, const char *away, const QString &other)
{
    const qsizetype mark = app.mark();
    const std::optional<QRect> at = focusedAt(app, name, from);
    EXPECT_TRUE(at) << name.toStdString() << " never took the keyboard: " << app.log.toStdString();
    if (!at)
        return mark;
    EXPECT_TRUE(app.waitForLog(QStringLiteral("onboarding focus ring drawn on ") + name, from))
        << app.log.toStdString();
    // The painted ring reaches the screen with the window's next flush: wait until the picture
    // holds still.
    QImage focused;
    EXPECT_TRUE(waitUntil([&] {
        const QImage again = grabScreen(*at);
        const bool still = !focused.isNull() && again == focused;
        focused = again;
        return still;
    }));
    key(QLatin1String(away));
    EXPECT_TRUE(focusedAt(app, other, mark)) << other.toStdString() << " did not take the keyboard";
    int differing = 0;
    // Waits for the repaint without the ring, not a fixed time.
    waitUntil([&] {
        differing = clearlyDifferent(focused, grabScreen(*at));
        return differing >= at->width() + at->height();
    });
    EXPECT_GE(differing, at->width() + at->height())
        << name.toStdString() << " looks the same with and without the keyboard";
    return mark;
}

TEST(OnboardingFlowX11, ANewUserWalksTheEightPagesOfTheRealWindow)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());

    {
        TessalyProcess app(home.path());
        app.start();
        ASSERT_TRUE(
            app.waitForLog(QStringLiteral("onboarding window presented at size 480x560 on step 1 of 8")))
            << app.log.toStdString();
        waitForOnboardingKeyboard();
        key(QStringLiteral("Return"));
        ASSERT_TRUE(app.waitForLog(page(2, "screenRecording"))) << app.log.toStdString();
        // X11 has no permission to ask for: the page says so in one line, with no "Access
        // Granted" turning up after it.
        ASSERT_TRUE(app.waitForLog(QStringLiteral("screen recording page: no permission needed")))
            << app.log.toStdString();
        EXPECT_FALSE(app.log.contains(QStringLiteral("screen recording page: Access Granted")));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(app.waitForLog(page(3, "shortcuts"))) << app.log.toStdString();

        // The capture key: a capture with the onboarding trigger, then one move on although
        // Continue is pressed during the 3 s wait as well. A capture needs the library's
        // services, which the pages can outrun.
        ASSERT_TRUE(app.waitForLog(QStringLiteral("launch: library opened"))) << app.log.toStdString();
        qsizetype mark = app.mark();
        key(QStringLiteral("ctrl+shift+6"));
        ASSERT_TRUE(app.waitForLog(QStringLiteral("with the onboarding trigger"), mark))
            << app.log.toStdString();
        ASSERT_TRUE(app.waitForLog(QStringLiteral("live test of shortcuts: the panel revealed"), mark))
            << app.log.toStdString();
        key(QStringLiteral("Return"));
        ASSERT_TRUE(app.waitForLog(page(4, "recentPanel"), mark)) << app.log.toStdString();

        // The panel key shows the panel or hides it (the capture left it shown): pressed twice, it
        // reveals it once; the reveal moves on 3 s later, once.
        mark = app.mark();
        key(QStringLiteral("ctrl+shift+2"));
        EXPECT_TRUE(app.waitForLog(QStringLiteral("tessaly"), mark));
        key(QStringLiteral("ctrl+shift+2"));
        ASSERT_TRUE(app.waitForLog(QStringLiteral("live test of recentPanel: the panel revealed"), mark))
            << app.log.toStdString();
        ASSERT_TRUE(app.waitForLog(page(5, "importFolder"), mark)) << app.log.toStdString();
        EXPECT_EQ(app.log.mid(mark).count(QStringLiteral("onboarding page 5 of 8")), 1);
        EXPECT_EQ(app.log.count(QStringLiteral("onboarding page 4 of 8")), 1)
            << "the shortcuts page moved on once";

        // The import page names the folder by its path: a name like "Screenshots" alone does not
        // say which folder is read.
        EXPECT_TRUE(app.waitForLog(
            QStringLiteral("import folder page: the row shows %1")
                .arg(ScreenshotFolderPicker::defaultFolderPath(tessalyProcessEnvironment(home.path()))),
            mark))
            << app.log.toStdString();
        // The panel took the keyboard as it slid in; the onboarding has it back, so the next
        // Return is the page's: Continue without a grant opens the folder dialog.
        waitForOnboardingKeyboard();
        key(QStringLiteral("Return"));
        ASSERT_TRUE(waitUntil([] {
            return activeWindowName() == QLatin1String("Choose a Screenshot Folder");
        })) << "Return went elsewhere; active: "
            << activeWindowName().toStdString();
        key(QStringLiteral("Escape"));
        waitForOnboardingKeyboard();
        app.process.terminate();
        app.expectOrderlyQuit();
        EXPECT_EQ(settingOf(home.path(), QStringLiteral("macOnboardingStep")).toInt(), 5);
    }

    const QString pictures = home.filePath(QStringLiteral("Pictures/Shots"));
    ASSERT_TRUE(QDir().mkpath(pictures));
    {
        // Quitting on the import page resumes there.
        TessalyProcess app(home.path());
        app.start();
        ASSERT_TRUE(
            app.waitForLog(QStringLiteral("onboarding window presented at size 480x560 on step 5 of 8")))
            << app.log.toStdString();

        // Without a grant, Continue opens the folder dialog; a folder the program can read is
        // stored and the page moves on. The key goes to the window only once it has the keyboard.
        waitForOnboardingKeyboard();
        qsizetype mark = app.mark();
        key(QStringLiteral("Return"));
        chooseInFolderDialog(pictures);
        ASSERT_TRUE(app.waitForLog(QStringLiteral("import folder granted: %1").arg(pictures), mark))
            << app.log.toStdString();
        EXPECT_TRUE(
            app.waitForLog(QStringLiteral("import folder page: the row shows %1").arg(pictures), mark))
            << app.log.toStdString();
        ASSERT_TRUE(app.waitForLog(page(6, "diagnostics"), mark)) << app.log.toStdString();

        // Opt Out stands before the default button: one step back with the keyboard.
        waitForOnboardingKeyboard();
        mark = app.mark();
        key(QStringLiteral("shift+Tab"));
        key(QStringLiteral("space"));
        ASSERT_TRUE(app.waitForLog(QStringLiteral("diagnostics page: Opt Out, consent off"), mark))
            << app.log.toStdString();
        ASSERT_TRUE(app.waitForLog(page(7, "search"), mark)) << app.log.toStdString();
        key(QStringLiteral("Return"));
        ASSERT_TRUE(app.waitForLog(page(8, "done"), mark)) << app.log.toStdString();

        // Send Link leads first and hands the keyboard to Start (Later goes once the link is
        // sent); the login box stands right before Start. Then Start pressed twice in a row
        // finishes once.
        key(QStringLiteral("Return"));
        ASSERT_TRUE(app.waitForLog(QStringLiteral("onboarding done: link copied"), mark))
            << app.log.toStdString();
        key(QStringLiteral("shift+Tab"));
        key(QStringLiteral("space"));
        // Both presses in one go, 20 ms apart: the second lands while the first is finishing.
        TessalyProcess::runTool(
            { QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("--delay"),
                QStringLiteral("20"), QStringLiteral("Return"), QStringLiteral("Return") });
        ASSERT_TRUE(app.waitForLog(QStringLiteral("onboarding done: left by start, open at login on"), mark))
            << app.log.toStdString();
        ASSERT_TRUE(app.waitForLog(QStringLiteral("import restart: the folder source starts again"), mark))
            << app.log.toStdString();
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(autostartEntry(home.path())); }))
            << "no autostart entry was written";
        // Whatever else arrives, the finish ran once: wait for the program to settle at its
        // orderly quit before counting.
        app.process.terminate();
        app.expectOrderlyQuit();
        const QString after = app.log.mid(mark);
        EXPECT_EQ(countOf(after, "onboardingFinished: onboarding done"), 1) << after.toStdString();
        EXPECT_EQ(countOf(after, "import restart: the folder source starts again"), 1) << after.toStdString();
        EXPECT_EQ(countOf(after, "onboarding done: left by"), 1) << after.toStdString();
        EXPECT_TRUE(settingOf(home.path(), QStringLiteral("macOnboardingDone")).toBool());
        EXPECT_FALSE(settingOf(home.path(), QStringLiteral("screenshotFolderBookmark")).toString().isEmpty());
        EXPECT_EQ(settingOf(home.path(), QStringLiteral("telemetry.userConsent")).toString(),
            QStringLiteral("false"));
    }

    // The done page once more (as a restarted onboarding reaches it) with its box left off: the
    // entry goes.
    {
        QSettings settings(settingsFile(home.path()), QSettings::IniFormat);
        settings.setValue(QStringLiteral("macOnboardingDone"), false);
        settings.setValue(QStringLiteral("macOnboardingStep"), 8);
    }
    TessalyProcess app(home.path());
    app.start();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("onboarding window presented at size 480x560 on step 8 of 8")))
        << app.log.toStdString();
    waitForOnboardingKeyboard();
    EXPECT_TRUE(QFile::exists(autostartEntry(home.path())));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("onboarding done: link copied"))) << app.log.toStdString();
    key(QStringLiteral("Return"));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("onboarding done: left by start, open at login off")))
        << app.log.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(autostartEntry(home.path())); }))
        << "the autostart entry stayed";
    app.process.terminate();
    app.expectOrderlyQuit();
}

// Put away with Escape on its fifth page, the onboarding opens on that page at the next start,
// and finishing it from there goes through the diagnostics page. The buttons show which of them
// has the keyboard: the same place on the screen looks clearly different with and without it.
TEST(OnboardingFlowX11, PutAwayOnItsFifthPageItResumesThereAndItsButtonsShowTheirFocus)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    {
        TessalyProcess app(home.path());
        app.start();
        ASSERT_TRUE(
            app.waitForLog(QStringLiteral("onboarding window presented at size 480x560 on step 1 of 8")))
            << app.log.toStdString();
        waitForOnboardingKeyboard();
        // Continue has the keyboard; Tab gives it to the close control and back.
        qsizetype focusMoved = expectFocusShows(
            app, QStringLiteral("onboardingContinueButton"), 0, "Tab", QStringLiteral("onboardingClose"));
        expectFocusShows(
            app, QStringLiteral("onboardingClose"), focusMoved, "shift+Tab", QStringLiteral("onboardingContinueButton"));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(app.waitForLog(page(2, "screenRecording"))) << app.log.toStdString();
        ASSERT_TRUE(app.waitForLog(QStringLiteral("screen recording page: no permission needed")))
            << app.log.toStdString();
        key(QStringLiteral("Return"));
        ASSERT_TRUE(app.waitForLog(page(3, "shortcuts"))) << app.log.toStdString();
        key(QStringLiteral("Return"));
        ASSERT_TRUE(app.waitForLog(page(4, "recentPanel"))) << app.log.toStdString();
        key(QStringLiteral("Return"));
        ASSERT_TRUE(app.waitForLog(page(5, "importFolder"))) << app.log.toStdString();
        const qsizetype mark = app.mark();
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(
            app.waitForLog(QStringLiteral("onboarding window closed before the onboarding finished"), mark))
            << app.log.toStdString();
        app.process.terminate();
        app.expectOrderlyQuit();
        EXPECT_EQ(settingOf(home.path(), QStringLiteral("macOnboardingStep")).toInt(), 5);
        EXPECT_FALSE(settingOf(home.path(), QStringLiteral("macOnboardingDone")).toBool());
    }

    const QString pictures = home.filePath(QStringLiteral("Pictures/Shots"));
    ASSERT_TRUE(QDir().mkpath(pictures));
    TessalyProcess app(home.path());
    app.start();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("onboarding window presented at size 480x560 on step 5 of 8")))
        << app.log.toStdString();
    waitForOnboardingKeyboard();
    qsizetype mark = app.mark();
    key(QStringLiteral("Return"));
    chooseInFolderDialog(pictures);
    ASSERT_TRUE(app.waitForLog(page(6, "diagnostics"), mark)) << app.log.toStdString();
    // The page has slid into its place: where its button is now is where it stays.
    ASSERT_TRUE(app.waitForLog(QStringLiteral("(settled)"), mark)) << app.log.toStdString();
    waitForOnboardingKeyboard();
    // Allow & Continue has the keyboard; Opt Out stands before it.
    const qsizetype focusMoved = expectFocusShows(app, QStringLiteral("onboardingDiagnosticsAllow"), mark,
        "shift+Tab", QStringLiteral("onboardingDiagnosticsOptOut"));
    expectFocusShows(
        app, QStringLiteral("onboardingDiagnosticsOptOut"), focusMoved, "Tab", QStringLiteral("onboardingDiagnosticsAllow"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(app.waitForLog(page(7, "search"), mark)) << app.log.toStdString();
    key(QStringLiteral("Return"));
    ASSERT_TRUE(app.waitForLog(page(8, "done"), mark)) << app.log.toStdString();
    key(QStringLiteral("Return"));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("onboarding done: link copied"), mark)) << app.log.toStdString();
    key(QStringLiteral("Return"));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("onboardingFinished: onboarding done"), mark))
        << app.log.toStdString();
    app.process.terminate();
    app.expectOrderlyQuit();
    EXPECT_TRUE(settingOf(home.path(), QStringLiteral("macOnboardingDone")).toBool());
}

// A folder the program may not read is refused with the alert that says what to do, and nothing
// is stored. (The superuser reads every folder, so there the case cannot be made.)
TEST(OnboardingFlowX11, TheImportPageRefusesAnUnreadableFolder)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display";
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser may read any folder";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString locked = home.filePath(QStringLiteral("Locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    {
        QSettings settings(settingsFile(home.path()), QSettings::IniFormat);
        settings.setValue(QStringLiteral("macOnboardingStep"), 5);
    }
    TessalyProcess app(home.path());
    app.start();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("onboarding window presented at size 480x560 on step 5 of 8")))
        << app.log.toStdString();
    waitForOnboardingKeyboard();
    key(QStringLiteral("Return"));
    chooseInFolderDialog(locked);
    ASSERT_TRUE(
        app.waitForLog(QStringLiteral("import folder alert: Your system didn't let Tessaly read “Locked”")))
        << app.log.toStdString();
    EXPECT_FALSE(app.log.contains(QStringLiteral("onboarding page 6 of 8")));
    EXPECT_TRUE(settingOf(home.path(), QStringLiteral("screenshotFolderBookmark")).toString().isEmpty());
    ::chmod(QFile::encodeName(locked).constData(), 0700);
    app.process.terminate();
    app.expectOrderlyQuit();
}

} // namespace

// The onboarding of the running program on a real X server (Xvfb + openbox), driven by the
// keyboard through xdotool on a fresh profile: eight pages, the screen-recording page turning to
// "Access Granted", the capture key of the shortcuts page capturing with the onboarding trigger,
// the panel key of its page, the import folder's grant and its refusal, quitting on the import
// page and resuming there, diagnostics consent, the login box and a finish pressed twice.

#include "tests/support/TessalyProcess.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

void key(const QString &keys)
{
    TessalyProcess::runTool({ QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys });
}

void type(const QString &text)
{
    TessalyProcess::runTool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), text });
}

QString page(int number, const char *step)
{
    return QStringLiteral("onboarding page %1 of 8 shown: %2").arg(number).arg(QLatin1String(step));
}

QVariant settingOf(const QString &home, const QString &key)
{
    const QSettings settings(home + QStringLiteral("/config/halvrn7/Tessaly.conf"), QSettings::IniFormat);
    return settings.value(key);
}

// In the folder dialog: the path into its file name field, then Return.
void chooseFolder(const QString &path)
{
    key(QStringLiteral("ctrl+a"));
    type(path);
    key(QStringLiteral("Return"));
}

TEST(OnboardingFlowX11, ANewUserWalksTheEightPagesOfTheRealWindow)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString readable = home.filePath(QStringLiteral("Shots"));
    const QString locked = home.filePath(QStringLiteral("Locked"));
    ASSERT_TRUE(QDir().mkpath(readable));
    ASSERT_TRUE(QDir().mkpath(locked));
    ::chmod(QFile::encodeName(locked).constData(), 0);

    {
        TessalyProcess app(home.path());
        app.start();
        ASSERT_TRUE(
            app.waitForLog(QStringLiteral("onboarding window presented at size 480x560 on step 1 of 8")))
            << app.log.toStdString();
        key(QStringLiteral("Return"));
        ASSERT_TRUE(app.waitForLog(page(2, "screenRecording"))) << app.log.toStdString();
        ASSERT_TRUE(app.waitForLog(QStringLiteral("screen recording page: Access Granted")))
            << app.log.toStdString();
        key(QStringLiteral("Return"));
        ASSERT_TRUE(app.waitForLog(page(3, "shortcuts"))) << app.log.toStdString();

        // The capture key: a capture with the onboarding trigger, then one move on although
        // Continue is pressed during the 3 s wait as well.
        qsizetype mark = app.mark();
        key(QStringLiteral("ctrl+shift+6"));
        ASSERT_TRUE(app.waitForLog(QStringLiteral("with the onboarding trigger"), mark))
            << app.log.toStdString();
        ASSERT_TRUE(app.waitForLog(QStringLiteral("live test of shortcuts: the panel revealed"), mark))
            << app.log.toStdString();
        key(QStringLiteral("Return"));
        ASSERT_TRUE(app.waitForLog(page(4, "recentPanel"), mark)) << app.log.toStdString();

        // The panel key shows the panel; the reveal moves on 3 s later, once.
        mark = app.mark();
        key(QStringLiteral("ctrl+shift+2"));
        ASSERT_TRUE(app.waitForLog(QStringLiteral("live test of recentPanel: the panel revealed"), mark))
            << app.log.toStdString();
        ASSERT_TRUE(app.waitForLog(page(5, "importFolder"), mark)) << app.log.toStdString();
        EXPECT_EQ(app.log.mid(mark).count(QStringLiteral("onboarding page 5 of 8")), 1);
        EXPECT_EQ(app.log.count(QStringLiteral("onboarding page 4 of 8")), 1)
            << "the shortcuts page moved on once";
        EXPECT_EQ(settingOf(home.path(), QStringLiteral("macOnboardingStep")).toInt(), 5);

        app.process.terminate();
        app.expectOrderlyQuit();
    }

    // Quitting on the import page resumes there.
    TessalyProcess app(home.path());
    app.start();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("onboarding window presented at size 480x560 on step 5 of 8")))
        << app.log.toStdString();

    // An unreadable folder is refused with its alert; a readable one is granted and moves on.
    qsizetype mark = app.mark();
    key(QStringLiteral("Return"));
    chooseFolder(locked);
    ASSERT_TRUE(app.waitForLog(
        QStringLiteral("import folder alert: Your system didn't let Tessaly read “Locked”"), mark))
        << app.log.toStdString();
    key(QStringLiteral("Return")); // OK
    key(QStringLiteral("Return"));
    chooseFolder(readable);
    ASSERT_TRUE(app.waitForLog(QStringLiteral("import folder granted: ") + readable, mark))
        << app.log.toStdString();
    ASSERT_TRUE(app.waitForLog(page(6, "diagnostics"), mark)) << app.log.toStdString();

    // Opt Out (the button before the default one) stores consent off.
    key(QStringLiteral("shift+Tab"));
    key(QStringLiteral("space"));
    ASSERT_TRUE(app.waitForLog(page(7, "search"), mark)) << app.log.toStdString();
    key(QStringLiteral("Return"));
    ASSERT_TRUE(app.waitForLog(page(8, "done"), mark)) << app.log.toStdString();

    // The login box on (before Later in the tab order), then the finish pressed twice.
    key(QStringLiteral("shift+Tab"));
    key(QStringLiteral("shift+Tab"));
    key(QStringLiteral("space"));
    mark = app.mark();
    key(QStringLiteral("Return")); // Send Link
    key(QStringLiteral("Return Return")); // Start, twice
    ASSERT_TRUE(app.waitForLog(QStringLiteral("onboardingFinished: onboarding done"), mark))
        << app.log.toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("onboarding done: left by start, open at login on"), mark))
        << app.log.toStdString();
    const QString autostart = home.filePath(QStringLiteral("config/autostart/tessaly.desktop"));
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(autostart); })) << app.log.toStdString();
    app.mark();
    EXPECT_EQ(app.log.count(QStringLiteral("onboardingFinished: onboarding done")), 1);

    EXPECT_TRUE(settingOf(home.path(), QStringLiteral("macOnboardingDone")).toBool());
    EXPECT_FALSE(settingOf(home.path(), QStringLiteral("telemetry.userConsent")).toBool());
    EXPECT_TRUE(settingOf(home.path(), QStringLiteral("screenshotFolderBookmark")).isValid());
    app.process.terminate();
    app.expectOrderlyQuit();
    ::chmod(QFile::encodeName(locked).constData(), 0700);
}

} // namespace

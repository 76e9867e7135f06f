// The onboarding of the running program on a real X server (Xvfb + openbox), driven by the
// keyboard through xdotool on a fresh profile: eight pages, the screen-recording page turning to
// "Access Granted", the capture key of the shortcuts page capturing with the onboarding trigger
// and moving on once, the panel key of its page, and quitting on the import page resuming there.

#include "tests/support/TessalyProcess.h"

#include <QDir>
#include <QFile>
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

QVariant settingOf(const QString &home, const QString &key)
{
    const QSettings settings(home + QStringLiteral("/config/halvrn7/Tessaly.conf"), QSettings::IniFormat);
    return settings.value(key);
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
        app.process.terminate();
        app.expectOrderlyQuit();
        EXPECT_EQ(settingOf(home.path(), QStringLiteral("macOnboardingStep")).toInt(), 5);
    }

    // Quitting on the import page resumes there.
    TessalyProcess app(home.path());
    app.start();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("onboarding window presented at size 480x560 on step 5 of 8")))
        << app.log.toStdString();

    app.process.terminate();
    app.expectOrderlyQuit();
}

} // namespace

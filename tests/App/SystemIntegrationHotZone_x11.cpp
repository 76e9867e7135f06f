// The screen-edge hot zone of the running program on a real X server (Xvfb + openbox): it lies
// along the panel's screen edge, resting the pointer there for the dwell reveals the panel, the
// zone then grows around the panel, and leaving the panel hides it again.

#include "tests/support/TaskWait.h"
#include "tests/support/TessalyProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

TEST(SystemIntegrationHotZoneX11, RestingAtTheEdgeRevealsThePanelAndLeavingHidesIt)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QDir().mkpath(home.filePath(QStringLiteral("config/halvrn7")));
    QFile settings(home.filePath(QStringLiteral("config/halvrn7/Tessaly.conf")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nmacOnboardingDone=true\nonboardingDone=true\ncapture.shortcuts.freed=true\n");
    settings.close();
    mouseTo(960, 540);

    TessalyProcess app(home.path());
    app.start();
    // The 5 px strip along the right edge of the panel's screen (the one screen of this server).
    ASSERT_TRUE(app.waitForLog(QStringLiteral("hot zone: 1915,0 5x1080 on "))) << app.log.toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("library opened"))) << app.log.toStdString();

    // With the onboarding done the panel comes up once the library is loaded; the zone then
    // covers it and its anchor column (240 + 33 px).
    ASSERT_TRUE(app.waitForLog(QStringLiteral("hot zone: 1647,0 273x1080 on screen, panel shown")))
        << app.log.toStdString();

    // Into the panel, then away beyond the anchor column: the panel goes, the zone is a strip again.
    // (The pointer stays above the anchor tab, which sits mid-edge and reveals the panel itself.)
    qsizetype mark = app.mark();
    mouseTo(1800, 150);
    mouseTo(400, 150);
    EXPECT_TRUE(app.waitForLog(QStringLiteral("Mouse left panel area — hiding immediately"), mark))
        << app.log.toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("hot zone: 1915,0 5x1080 on screen, panel hidden"), mark))
        << app.log.toStdString();

    // Resting at the edge for the dwell brings it back.
    mark = app.mark();
    mouseTo(1919, 150);
    EXPECT_TRUE(app.waitForLog(QStringLiteral("Starting 0.5s show-dwell timer"), mark))
        << app.log.toStdString();
    EXPECT_TRUE(
        app.waitForLog(QStringLiteral("Dwell timer fired: cursor still at edge, showing panel"), mark))
        << app.log.toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("hot zone: 1647,0 273x1080 on screen, panel shown"), mark))
        << app.log.toStdString();

    // And leaving takes it away again.
    mark = app.mark();
    mouseTo(1800, 150);
    mouseTo(400, 150);
    EXPECT_TRUE(app.waitForLog(QStringLiteral("Mouse left panel area — hiding immediately"), mark))
        << app.log.toStdString();

    app.process.terminate();
    app.expectOrderlyQuit();
}

} // namespace

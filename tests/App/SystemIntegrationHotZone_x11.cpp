// The screen-edge hot zone of the running program on a real X server (Xvfb + openbox + a tray
// host along the top): it lies along the panel's screen edge within the work area, resting the
// pointer there for the dwell reveals the panel, the zone then grows around the panel, leaving the
// panel hides it again, and the tray above it keeps its clicks.

#include "tests/support/TaskWait.h"
#include "tests/support/TessalyProcess.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

void finishOnboarding(const QString &home)
{
    QDir().mkpath(home + QStringLiteral("/config/halvrn7"));
    QFile settings(home + QStringLiteral("/config/halvrn7/Tessaly.conf"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nmacOnboardingDone=true\nonboardingDone=true\ncapture.shortcuts.freed=true\n");
}

// The zone's log line for a strip `width` wide on the right edge of the one screen, as tall as
// the work area the desktop leaves below the tray host's bar.
QString zoneLine(int width, const char *state)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect full = screen->geometry();
    const QRect work = screen->availableGeometry();
    return QStringLiteral("hot zone: %1,%2 %3x%4 on screen, panel %5")
        .arg(full.right() + 1 - width)
        .arg(work.top())
        .arg(width)
        .arg(work.height())
        .arg(QLatin1String(state));
}

// The program started on a fresh home with the onboarding done, the pointer in the middle of
// the screen.
class SystemIntegrationHotZoneX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(home.isValid());
        finishOnboarding(home.path());
        mouseTo(960, 540);
        app.start();
    }

    QTemporaryDir home;
    TessalyProcess app { home.path() };
};

TEST_F(SystemIntegrationHotZoneX11, RestingAtTheEdgeRevealsThePanelAndLeavingHidesIt)
{
    // The 5 px strip along the right edge of the panel's screen (the one screen of this server),
    // below the tray host's bar.
    ASSERT_TRUE(app.waitForLog(zoneLine(5, "hidden"))) << app.log.toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("library opened"))) << app.log.toStdString();

    // With the onboarding done the panel comes up once the library is loaded; the zone then
    // covers it and its anchor column (240 + 33 px).
    ASSERT_TRUE(app.waitForLog(zoneLine(273, "shown"))) << app.log.toStdString();

    // Into the panel, then away beyond the anchor column: the panel goes, the zone is a strip again.
    // (The pointer stays above the anchor tab, which sits mid-edge and reveals the panel itself.)
    qsizetype mark = app.mark();
    mouseTo(1800, 150);
    mouseTo(400, 150);
    EXPECT_TRUE(app.waitForLog(QStringLiteral("Mouse left panel area — hiding immediately"), mark))
        << app.log.toStdString();
    ASSERT_TRUE(app.waitForLog(zoneLine(5, "hidden"), mark)) << app.log.toStdString();

    // Resting at the edge for the dwell brings it back.
    mark = app.mark();
    mouseTo(1919, 150);
    EXPECT_TRUE(app.waitForLog(QStringLiteral("Starting 0.5s show-dwell timer"), mark))
        << app.log.toStdString();
    EXPECT_TRUE(
        app.waitForLog(QStringLiteral("Dwell timer fired: cursor still at edge, showing panel"), mark))
        << app.log.toStdString();
    ASSERT_TRUE(app.waitForLog(zoneLine(273, "shown"), mark)) << app.log.toStdString();

    // The panel came up under the pointer, which rests on its outermost pixels, outside the
    // panel's part of the zone: the pointer moved on by the mouse (a device's motion, not a warp)
    // into the panel, then away, takes it away again.
    mark = app.mark();
    xdotool({ QStringLiteral("mousemove_relative"), QStringLiteral("--"), QStringLiteral("-60"),
        QStringLiteral("0") });
    EXPECT_TRUE(app.waitForLog(QStringLiteral("Pointer entered the panel — leaving it now hides it"), mark))
        << app.log.toStdString();
    mouseTo(400, 150);
    EXPECT_TRUE(app.waitForLog(QStringLiteral("Mouse left panel area — hiding immediately"), mark))
        << app.log.toStdString();

    app.process.terminate();
    app.expectOrderlyQuit();
}

TEST_F(SystemIntegrationHotZoneX11, WithThePanelShownARightClickOnTheTrayIconOpensTheTrayMenu)
{
    ASSERT_TRUE(app.waitForLog(QStringLiteral("status item installed"))) << app.log.toStdString();
    ASSERT_TRUE(app.waitForLog(zoneLine(273, "shown"))) << app.log.toStdString();
    // Put away and brought back with the panel's hot key, as a user brings it up.
    qsizetype shown = app.mark();
    xdotool({ QStringLiteral("key"), QStringLiteral("Escape") });
    ASSERT_TRUE(app.waitForLog(QStringLiteral("panel: hidden"), shown)) << app.log.mid(shown).toStdString();
    shown = app.mark();
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+shift+2") });
    ASSERT_TRUE(app.waitForLog(QStringLiteral("panel: revealed"), shown)) << app.log.mid(shown).toStdString();

    // The icon in the tray host's bar at the top right, above the panel's column.
    QString icon;
    ASSERT_TRUE(waitUntil([&] { return !(icon = TessalyProcess::trayIconWindow()).isEmpty(); }));
    QString geometry;
    TessalyProcess::runTool({ QStringLiteral("getwindowgeometry"), icon }, &geometry);
    const QRegularExpressionMatch place
        = QRegularExpression(QStringLiteral("Position: (\\d+),(\\d+).*\\n.*Geometry: (\\d+)x(\\d+)"))
              .match(geometry);
    ASSERT_TRUE(place.hasMatch()) << geometry.toStdString();
    const int x = place.captured(1).toInt() + place.captured(3).toInt() / 2;
    const int y = place.captured(2).toInt() + place.captured(4).toInt() / 2;
    ASSERT_GE(x, QGuiApplication::primaryScreen()->geometry().right() - 273)
        << "the icon is beside the panel";

    // What a user does: the pointer onto the icon, the right button there.
    const qsizetype mark = app.mark();
    mouseTo(x, y);
    xdotool({ QStringLiteral("click"), QStringLiteral("3") });
    EXPECT_TRUE(app.waitForLog(QStringLiteral("status menu: opened"), mark))
        << app.log.mid(mark).toStdString();
    // The menu is on the screen, under the tray, and stays there: the press on the icon is the
    // icon's own, so the panel does not hide and take the menu with it.
    const auto menuShown = [] {
        for (const QString &window : TessalyProcess::visibleWindows()) {
            QString geometry;
            TessalyProcess::runTool({ QStringLiteral("getwindowgeometry"), window }, &geometry);
            const QRegularExpressionMatch size
                = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(geometry);
            // Wider than the anchor tab and the icon, shorter than the panel's column.
            if (size.hasMatch() && size.captured(1).toInt() > 100 && size.captured(2).toInt() > 100
                && size.captured(2).toInt() < 900)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitUntil(menuShown)) << app.log.mid(mark).toStdString();
    app.mark();
    EXPECT_FALSE(app.log.indexOf(QStringLiteral("panel: hidden"), mark) >= 0) << app.log.mid(mark).toStdString();
    xdotool({ QStringLiteral("key"), QStringLiteral("Escape") });

    app.process.terminate();
    app.expectOrderlyQuit();
}

} // namespace

// The running program's windows in a Wayland desktop (scripts/wayland-session: headless sway and
// the screenshot portal), where the compositor places every window itself: `tessaly panel` maps
// the history panel as an ordinary window, Space in it opens Quick Look beside it, a full-screen
// capture through the portal shows the desktop without either, and the region overlay covers the
// output as a full-screen window.

#include "tests/support/LibraryRows.h"
#include "tests/support/TessalyProcess.h"
#include "tests/support/WaylandSession.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace tessaly;
using test::TessalyProcess;

namespace {

// sway's tree of outputs, workspaces and windows, as JSON; empty when swaymsg failed.
QByteArray swayTree()
{
    QProcess swaymsg;
    swaymsg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    swaymsg.start(QStringLiteral("swaymsg"),
        { QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree") });
    if (!swaymsg.waitForFinished(test::processWaitMs) || swaymsg.exitCode() != 0)
        return {};
    return swaymsg.readAllStandardOutput();
}

struct SwayWindow {
    QString title;
    bool fullScreen = false;
    QRect rect;
};

// The windows sway shows now (mapped and visible on the output).
std::vector<SwayWindow> swayWindows()
{
    std::vector<SwayWindow> windows;
    std::function<void(const QJsonObject &)> walk = [&](const QJsonObject &node) {
        if (!node.value(QStringLiteral("app_id")).isNull()
            && node.value(QStringLiteral("visible")).toBool()) {
            const QJsonObject rect = node.value(QStringLiteral("rect")).toObject();
            windows.push_back({ node.value(QStringLiteral("name")).toString(),
                node.value(QStringLiteral("fullscreen_mode")).toInt() != 0,
                QRect(rect.value(QStringLiteral("x")).toInt(), rect.value(QStringLiteral("y")).toInt(),
                    rect.value(QStringLiteral("width")).toInt(),
                    rect.value(QStringLiteral("height")).toInt()) });
        }
        for (const char *children : { "nodes", "floating_nodes" })
            for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
                walk(child.toObject());
    };
    walk(QJsonDocument::fromJson(swayTree()).object());
    return windows;
}

QStringList visibleSwayWindows()
{
    QStringList titles;
    for (const SwayWindow &window : swayWindows())
        titles.append(window.title);
    return titles;
}

// Keys typed through a virtual keyboard of the compositor (wtype); true when it typed them.
bool typeKeys(const QStringList &keys)
{
    QStringList arguments;
    for (const QString &key : keys)
        arguments << QStringLiteral("-k") << key;
    QProcess wtype;
    wtype.setProcessChannelMode(QProcess::ForwardedChannels);
    wtype.start(QStringLiteral("wtype"), arguments);
    return wtype.waitForFinished(test::processWaitMs) && wtype.exitStatus() == QProcess::NormalExit
        && wtype.exitCode() == 0;
}

// The program in the Wayland desktop with a private home, and a keyboard for the seat: the
// headless compositor has no input devices, and a seat without a keyboard gives no window the
// keyboard. The virtual keyboard that stays for the whole test is the user's; keys are typed
// through short-lived ones beside it (typeKeys).
class WaylandProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        TESSALY_REQUIRE_WAYLAND_SESSION();
        ASSERT_EQ(QGuiApplication::screens().size(), 1);
        output = QGuiApplication::primaryScreen()->name();
        // The desktop with nothing on it, once the windows of an earlier test are gone.
        ASSERT_TRUE(test::waitUntil([] { return swayWindows().empty(); })) << swayTree().toStdString();
        bare = test::grimPicture(output);
        ASSERT_FALSE(bare.isNull());
        keyboard.start(QStringLiteral("wtype"), { QStringLiteral("-s"), QStringLiteral("3600000") });
        ASSERT_TRUE(keyboard.waitForStarted()) << "wtype is missing (scripts/setup installs it)";
        ASSERT_TRUE(home.isValid());
        test::finishOnboarding(home.path());
        running = std::make_unique<TessalyProcess>(home.path());
        QProcessEnvironment wayland;
        wayland.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        running->addEnvironment(wayland);
        running->start();
        ASSERT_TRUE(running->waitForLog(QStringLiteral("library opened"))) << running->log.toStdString();
    }
    void TearDown() override
    {
        running.reset();
        if (keyboard.state() != QProcess::NotRunning) {
            keyboard.kill();
            keyboard.waitForFinished();
        }
    }

    QString output;
    QImage bare;
    QProcess keyboard;
    QTemporaryDir home;
    std::unique_ptr<TessalyProcess> running;
};

TEST_F(WaylandProgram, ThePanelAndQuickLookAreMappedWindowsAndNoCaptureContainsThem)
{
    TessalyProcess &app = *running;

    // One screenshot in the feed, for Quick Look to show; smaller than the output, so that the
    // capture's original is told apart from it by its size.
    const QString picture = home.filePath(QStringLiteral("shot.png"));
    QImage shot(320, 200, QImage::Format_RGB32);
    shot.fill(qRgb(200, 60, 40));
    ASSERT_TRUE(shot.save(picture));
    qsizetype mark = app.mark();
    ASSERT_EQ(app.runOther({ picture }), 0) << app.otherLog.toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return test::liveRows(home.path()) == 1; })) << app.log.toStdString();
    // The import shows the panel with what it brought; the verb, as the panel's shortcut,
    // toggles it: away first, then back.
    ASSERT_TRUE(app.waitForLog(QStringLiteral("panel: revealed"), mark)) << app.log.mid(mark).toStdString();
    mark = app.mark();
    ASSERT_EQ(app.runOther({ QStringLiteral("panel") }), 0) << app.otherLog.toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("panel: hidden"), mark)) << app.log.mid(mark).toStdString();
    ASSERT_TRUE(test::waitUntil([] {
        return !visibleSwayWindows().contains(QStringLiteral("Tessaly History"));
    })) << swayTree().toStdString();

    // The panel: an ordinary window of the compositor's, mapped where sway puts it.
    mark = app.mark();
    ASSERT_EQ(app.runOther({ QStringLiteral("panel") }), 0) << app.otherLog.toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("panel: revealed"), mark)) << app.log.mid(mark).toStdString();
    ASSERT_TRUE(test::waitUntil([] {
        return visibleSwayWindows().contains(QStringLiteral("Tessaly History"));
    })) << swayTree().toStdString();

    // Space on the first card opens Quick Look beside the panel, both on screen.
    ASSERT_TRUE(typeKeys({ QStringLiteral("Home"), QStringLiteral("space") }));
    ASSERT_TRUE(test::waitUntil([] {
        const QStringList shown = visibleSwayWindows();
        return shown.contains(QStringLiteral("Quick Look"))
            && shown.contains(QStringLiteral("Tessaly History"));
    })) << visibleSwayWindows().join(u',').toStdString();
    ASSERT_GT(test::differingPixels(test::grimPicture(output), bare, 2), 0) << "our windows are on screen";

    // A full-screen capture through the portal: the bare desktop, nothing of ours in it.
    mark = app.mark();
    ASSERT_EQ(app.runOther({ QStringLiteral("capture"), QStringLiteral("full") }), 0)
        << app.otherLog.toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("fullScreen captured"), mark))
        << app.log.mid(mark).toStdString();
    ASSERT_TRUE(test::waitUntil([&] {
        return test::liveRows(home.path()) == 2 && test::originalFiles(home.path()).size() == 2;
    })) << app.log.mid(mark).toStdString();
    QImage stored;
    for (const QString &path : test::originalFiles(home.path())) {
        QImageReader reader(path);
        if (reader.size() == bare.size())
            stored = reader.read();
    }
    ASSERT_FALSE(stored.isNull()) << "no original of the output's size";
    EXPECT_EQ(test::differingPixels(stored, bare, 2), 0) << app.log.mid(mark).toStdString();
}

// The region overlay over the portal's still covers the whole output as a full-screen window (a
// position of its own is not granted), and Escape there ends the capture quietly.
TEST_F(WaylandProgram, TheRegionOverlayIsAFullScreenWindowOverTheOutput)
{
    TessalyProcess &app = *running;
    const QRect screen(QPoint(0, 0), bare.size());
    qsizetype mark = app.mark();
    ASSERT_EQ(app.runOther({ QStringLiteral("capture"), QStringLiteral("region") }), 0)
        << app.otherLog.toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("capture overlay shown"), mark))
        << app.log.mid(mark).toStdString();
    const auto overlayCovers = [&] {
        for (const SwayWindow &window : swayWindows())
            if (window.fullScreen && window.rect == screen)
                return true;
        return false;
    };
    ASSERT_TRUE(test::waitUntil(overlayCovers)) << swayTree().toStdString();

    ASSERT_TRUE(typeKeys({ QStringLiteral("Escape") }));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("capture: overlay cancelled (no selection)"), mark))
        << app.log.mid(mark).toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return !overlayCovers(); })) << swayTree().toStdString();
    EXPECT_EQ(test::liveRows(home.path()), 0);
    EXPECT_FALSE(app.log.mid(mark).contains(QStringLiteral("toast shown")));
}

} // namespace

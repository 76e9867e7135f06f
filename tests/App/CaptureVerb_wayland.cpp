// The running program in a Wayland desktop (scripts/wayland-session: headless sway and the
// screenshot portal): a full-screen capture asked for with `tessaly capture full`, as a desktop
// shortcut bound to the verb asks, goes through the portal and stores what the compositor shows.

#include "tests/support/LibraryRows.h"
#include "tests/support/TessalyProcess.h"
#include "tests/support/WaylandSession.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QImageReader>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace tessaly;
using test::TessalyProcess;

namespace {

// The pictures the library below `home` keeps as originals (thumbnails left out).
QStringList originals(const QString &home)
{
    QStringList found;
    QDirIterator files(home + QStringLiteral("/library/Tessaly"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.contains(QStringLiteral("/originals/")))
            found.append(path);
    }
    return found;
}

// The program started in the Wayland desktop with `extra` added to its environment (and to that
// of the copies that run its verbs), until its library is open.
void startInTheDesktop(TessalyProcess &app, const QProcessEnvironment &extra = {})
{
    QProcessEnvironment environment = extra;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    app.addEnvironment(environment);
    app.start();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("library opened"))) << app.log.toStdString();
}

// An X server beside the Wayland desktop, as Xwayland is in a desktop session: its screen shows
// none of the Wayland windows. Its display name, once it serves.
class XServerBeside {
public:
    XServerBeside()
    {
        m_server.start(QStringLiteral("Xvfb"), { QStringLiteral("-displayfd"), QStringLiteral("1"),
            QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("640x480x24") });
    }
    ~XServerBeside()
    {
        m_server.terminate();
        m_server.waitForFinished(test::processWaitMs);
    }
    QString display()
    {
        test::waitUntil([&] { return m_server.canReadLine() || m_server.state() == QProcess::NotRunning; });
        const QString number = QString::fromLatin1(m_server.readLine()).trimmed();
        return number.isEmpty() ? QString() : u':' + number;
    }

private:
    QProcess m_server;
};

TEST(CaptureVerbWayland, AFullScreenCaptureByTheVerbStoresWhatTheCompositorShows)
{
    TESSALY_REQUIRE_WAYLAND_SESSION();
    ASSERT_EQ(QGuiApplication::screens().size(), 1);
    const QString output = QGuiApplication::primaryScreen()->name();
    // With an X display in the environment too, the capture still goes through the portal: the
    // X server would show none of the Wayland windows.
    for (const bool withX : { false, true }) {
        SCOPED_TRACE(withX ? "with an X display beside" : "Wayland only");
        std::optional<XServerBeside> xServer;
        QProcessEnvironment extra;
        if (withX) {
            xServer.emplace();
            const QString display = xServer->display();
            ASSERT_FALSE(display.isEmpty());
            extra.insert(QStringLiteral("DISPLAY"), display);
        }
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        test::finishOnboarding(home.path());
        TessalyProcess app(home.path());
        ASSERT_NO_FATAL_FAILURE(startInTheDesktop(app, extra));
        ASSERT_TRUE(app.waitForLog(QStringLiteral("session: Wayland; captures go through the desktop portal")))
            << app.log.toStdString();

        // Something to recognise on screen: a window over the whole output, colours changing with
        // the position; the reference is grim's picture of it.
        test::PatternWindow pattern;
        ASSERT_TRUE(pattern.showOn(output));
        const QImage reference = test::grimPicture(output);
        ASSERT_FALSE(reference.isNull());

        const qsizetype mark = app.mark();
        ASSERT_EQ(app.runOther({ QStringLiteral("capture"), QStringLiteral("full") }), 0) << app.otherLog.toStdString();
        ASSERT_TRUE(app.waitForLog(QStringLiteral("fullScreen captured"), mark)) << app.log.mid(mark).toStdString();
        ASSERT_TRUE(test::waitUntil(
            [&] { return test::liveRows(home.path()) == 1 && originals(home.path()).size() == 1; }))
            << app.log.mid(mark).toStdString();

        QImageReader reader(originals(home.path()).constFirst());
        const QImage stored = reader.read();
        ASSERT_FALSE(stored.isNull()) << reader.errorString().toStdString();
        ASSERT_EQ(stored.size(), reference.size());
        EXPECT_EQ(test::differingPixels(stored, reference, 2), 0);
    }
}

TEST(CaptureVerbWayland, WithoutAPortalOnItsBusTheCaptureSaysSoAndStoresNothing)
{
    TESSALY_REQUIRE_WAYLAND_SESSION();
    // A session bus of the program's own, on which no portal runs.
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"), { QStringLiteral("--config-file=" TESSALY_PRIVATE_BUS_CONFIG),
        QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
    ASSERT_TRUE(test::waitUntil([&] { return bus.canReadLine() || bus.state() == QProcess::NotRunning; }));
    const QString address = QString::fromLatin1(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    const auto stopBus = qScopeGuard([&] {
        bus.terminate();
        bus.waitForFinished(test::processWaitMs);
    });

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    test::finishOnboarding(home.path());
    TessalyProcess app(home.path());
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    ASSERT_NO_FATAL_FAILURE(startInTheDesktop(app, extra));
    const qsizetype mark = app.mark();
    // The verb reaches the program over that bus too.
    ASSERT_EQ(app.runOther({ QStringLiteral("capture"), QStringLiteral("full") }), 0) << app.otherLog.toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("capture FAILED: No screen to capture: this Wayland session has no "
                                              "desktop portal for screenshots."),
        mark))
        << app.log.mid(mark).toStdString();
    EXPECT_EQ(test::liveRows(home.path()), 0);
}

} // namespace

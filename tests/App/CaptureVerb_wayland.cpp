// The running program in a Wayland desktop (scripts/wayland-session: headless sway and the
// screenshot portal): a full-screen capture asked for with `tessaly capture full`, as a desktop
// shortcut bound to the verb asks, goes through the portal and stores what the compositor shows.

#include "tests/support/LibraryRows.h"
#include "tests/support/TessalyProcess.h"
#include "tests/support/WaylandSession.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;
using test::TessalyProcess;

namespace {

TEST(CaptureVerbWayland, AFullScreenCaptureByTheVerbStoresWhatTheCompositorShows)
{
    TESSALY_REQUIRE_WAYLAND_SESSION();
    ASSERT_EQ(QGuiApplication::screens().size(), 1);
    const QString output = QGuiApplication::primaryScreen()->name();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    test::finishOnboarding(home.path());
    TessalyProcess app(home.path());
    QProcessEnvironment environment = app.process.processEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    app.process.setProcessEnvironment(environment);
    app.start();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("library opened"))) << app.log.toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("session: Wayland; captures go through the desktop portal")))
        << app.log.toStdString();

    // Something to recognise on screen: a window over the whole output, colours changing with the
    // position; the reference is grim's picture of it.
    test::PatternWindow pattern;
    ASSERT_TRUE(pattern.showOn(output));
    const QImage reference = test::grimPicture(output);
    ASSERT_FALSE(reference.isNull());

    const qsizetype mark = app.mark();
    ASSERT_EQ(app.runOther({ QStringLiteral("capture"), QStringLiteral("full") }), 0) << app.otherLog.toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("fullScreen captured"), mark)) << app.log.mid(mark).toStdString();
    ASSERT_TRUE(test::waitUntil([&] {
        return test::liveRows(home.path()) == 1 && test::originalFiles(home.path()).size() == 1;
    })) << app.log.mid(mark).toStdString();

    QImageReader reader(test::originalFiles(home.path()).constFirst());
    const QImage stored = reader.read();
    ASSERT_FALSE(stored.isNull()) << reader.errorString().toStdString();
    ASSERT_EQ(stored.size(), reference.size());
    EXPECT_EQ(test::differingPixels(stored, reference, 2), 0);
}

} // namespace

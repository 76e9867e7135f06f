// The running program while another program holds the widget's folder locked and never lets go:
// the widget's work waits on a thread of the pool, and still the program quits once its library
// is closed, without that thread.

#include "tests/support/TessalyProcess.h"

#include "WidgetShared/WidgetFolderLock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;
using test::finishOnboarding;
using test::TessalyProcess;

namespace {

TEST(WidgetFolderHeldX11, AWidgetFolderLockedForeverDoesNotKeepTheProgramAlive)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    finishOnboarding(home.path());
    const QString widget = home.path() + QStringLiteral("/library/Tessaly/AppGroup/Widget");
    ASSERT_TRUE(QDir().mkpath(widget + QStringLiteral("/pending-actions")));
    ASSERT_TRUE(QFile::setPermissions(home.path() + QStringLiteral("/library/Tessaly/AppGroup"),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(QFile::setPermissions(widget, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(QFile::setPermissions(
        widget + QStringLiteral("/pending-actions"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // Held by this process from before the start until the test ends: the program's first look
    // at the queue (at its launch) waits on the pool for as long.
    const auto held = WidgetFolderLock::acquire(widget);
    ASSERT_TRUE(held.has_value());
    TessalyProcess app(home.path());
    app.start();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("library opened"))) << app.log.toStdString();

    app.process.terminate();
    app.expectOrderlyQuit();
    EXPECT_TRUE(app.log.contains(QStringLiteral("a background task did not end"))) << app.log.toStdString();
}

} // namespace

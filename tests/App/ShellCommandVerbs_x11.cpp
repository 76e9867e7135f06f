// The running program on a real X server, driven by the verbs a desktop shortcut binds:
// `tessaly capture full` stores a screenshot and `tessaly panel` shows and hides the panel, as
// their keyboard shortcuts do.

#include "tests/support/LibraryRows.h"
#include "tests/support/TessalyProcess.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;
using test::TessalyProcess;
using test::waitUntil;

namespace {

bool panelShown()
{
    return !TessalyProcess::visibleWindows(QStringLiteral("^Tessaly History$")).isEmpty();
}

TEST(ShellCommandVerbsX11, CaptureFullStoresAScreenshotAndPanelTogglesThePanel)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    test::finishOnboarding(home.path());
    TessalyProcess app(home.path());
    ASSERT_NO_FATAL_FAILURE(app.startUntilReady());

    qsizetype mark = app.mark();
    ASSERT_EQ(app.runOther({ QStringLiteral("capture"), QStringLiteral("full") }), 0) << app.otherLog.toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("verb: capture full"), mark)) << app.log.mid(mark).toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("fullScreen captured"), mark)) << app.log.mid(mark).toStdString();
    EXPECT_TRUE(waitUntil([&] { return test::liveRows(home.path()) == 1; })) << app.log.mid(mark).toStdString();
    // The capture shows the panel with it, as one by the shortcut does.
    ASSERT_TRUE(app.waitForLog(QStringLiteral("panel: revealed"), mark)) << app.log.mid(mark).toStdString();
    ASSERT_TRUE(waitUntil(panelShown));

    mark = app.mark();
    ASSERT_EQ(app.runOther({ QStringLiteral("panel") }), 0) << app.otherLog.toStdString();
    EXPECT_TRUE(app.waitForLog(QStringLiteral("panel: hidden"), mark)) << app.log.mid(mark).toStdString();
    EXPECT_TRUE(waitUntil([] { return !panelShown(); }));
    mark = app.mark();
    ASSERT_EQ(app.runOther({ QStringLiteral("panel") }), 0) << app.otherLog.toStdString();
    EXPECT_TRUE(app.waitForLog(QStringLiteral("panel: revealed"), mark)) << app.log.mid(mark).toStdString();
    EXPECT_TRUE(waitUntil(panelShown));

    // A mode the verb does not know is refused on the command line and reaches nothing.
    mark = app.mark();
    EXPECT_EQ(app.runOther({ QStringLiteral("capture"), QStringLiteral("scrolling") }), 2);
    EXPECT_TRUE(app.otherLog.contains(QStringLiteral("capture takes one of: region, full, window, interactive.")))
        << app.otherLog.toStdString();
    EXPECT_EQ(test::liveRows(home.path()), 1);
}

} // namespace

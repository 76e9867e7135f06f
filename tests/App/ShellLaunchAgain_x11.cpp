// `tessaly` started again while it runs, on a real X server with a private session bus: with
// nothing to open the running copy shows its history panel; whatever it is given (a folder, a
// missing file, images) reaches the running copy, whose import says what became of it.

#include "tests/support/TessalyProcess.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

QString writeImage(const QString &path, const QColor &colour)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
    return path;
}

bool panelVisible()
{
    return !TessalyProcess::visibleWindows(QStringLiteral("^Tessaly History$")).isEmpty();
}

TEST(ShellLaunchAgainX11, ASecondCopyShowsThePanelOrHandsItsFilesToTheImport)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    finishOnboarding(home.path());
    TessalyProcess app(home.path());
    ASSERT_NO_FATAL_FAILURE(app.startUntilReady());
    ASSERT_FALSE(panelVisible());

    // Started again with nothing to open: the running copy shows its panel.
    qsizetype mark = app.mark();
    EXPECT_EQ(app.runOther({}), 0) << app.otherLog.toStdString();
    EXPECT_TRUE(app.otherLog.contains(QStringLiteral("arguments handed over"))) << app.otherLog.toStdString();
    EXPECT_TRUE(app.waitForLog(QStringLiteral("panel: revealed"), mark)) << app.log.mid(mark).toStdString();
    EXPECT_TRUE(waitUntil(panelVisible));

    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString folder = files.filePath(QStringLiteral("Screens"));
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        const char *name;
        QStringList arguments;
        QString toast;
    };
    const std::vector<Case> cases {
        // A folder counts as one file that cannot be read.
        { "a folder", { folder }, QStringLiteral("Couldn't import those screenshots") },
        { "a missing file", { files.filePath(QStringLiteral("missing.png")) },
            QStringLiteral("Couldn't import those screenshots") },
        // A bare file name is a file (relative to where it was started), not a verb.
        { "a missing file by its name", { QStringLiteral("no-such-screenshot.png") },
            QStringLiteral("Couldn't import those screenshots") },
        { "two images",
            { writeImage(files.filePath(QStringLiteral("a.png")), Qt::red),
                writeImage(files.filePath(QStringLiteral("b.png")), Qt::blue) },
            QStringLiteral("Imported 2 new \u00b7 2 scanned") },
    };
    for (const Case &c : cases) {
        mark = app.mark();
        EXPECT_EQ(app.runOther(c.arguments), 0) << c.name << ": " << app.otherLog.toStdString();
        // The copy that got them refuses none of them: it hands them all over.
        EXPECT_FALSE(app.otherLog.contains(QStringLiteral("argument refused"))) << c.name;
        EXPECT_TRUE(app.waitForLog(QStringLiteral("toast shown: ") + c.toast, mark))
            << c.name << ": " << app.log.mid(mark).toStdString();
    }
    app.process.terminate();
    app.expectOrderlyQuit();
}

} // namespace
} // namespace tessaly::test

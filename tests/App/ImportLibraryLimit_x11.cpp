// The running program's first import of a screenshot folder that holds more screenshots than the
// library limit the user never confirmed: the question comes up on its own, each answer ends the
// import with the rows it implies, and a restart imports nothing twice.

#include "tests/support/LibraryRows.h"
#include "tests/support/TessalyProcess.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;
using test::TessalyProcess;
using test::finishOnboarding;
using test::liveRows;
using test::waitUntil;

namespace {

constexpr int kScreenshots = 1200;
constexpr int kDefaultLimit = 1000;
// Importing a folder of this size on a loaded machine takes far longer than one event.
constexpr int kImportDeadlineMs = 20 * test::processWaitMs;

// Small screenshots, each different (the library refuses a second copy of the same picture).
void fillScreenshotFolder(const QString &home)
{
    const QString folder = home + QStringLiteral("/Pictures/Screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage image(160, 100, QImage::Format_RGB32);
    for (int i = 0; i < kScreenshots; ++i) {
        image.fill(QColor::fromHsv(i % 360, 40 + i % 200, 230));
        QPainter painter(&image);
        painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Window %1").arg(i));
        painter.end();
        const QString name
            = QStringLiteral("/Screenshot from 2026-12-01 %1.png").arg(i, 5, 10, QLatin1Char('0'));
        ASSERT_TRUE(image.save(folder + name, "PNG"));
    }
}

// The program with `home`, whose pictures folder is the one filled here (the test run points
// the variable at a private folder of its own).
void startWithPictures(TessalyProcess &app, const QString &home)
{
    QProcessEnvironment env = app.process.processEnvironment();
    env.insert(QStringLiteral("XDG_PICTURES_DIR"), home + QStringLiteral("/Pictures"));
    app.process.setProcessEnvironment(env);
    app.start();
}

// The question's window, by its title.
QString questionWindow()
{
    const QStringList windows = TessalyProcess::visibleWindows(
        QStringLiteral("^Delete %1 Screenshots\\?$").arg(kScreenshots - kDefaultLimit));
    return windows.isEmpty() ? QString() : windows.last();
}

// Activates the question and types `keys`: Return takes the default (Cancel), Tab then space the
// destructive button.
void answer(const QString &window, const QStringList &keys)
{
    TessalyProcess::runTool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), window });
    TessalyProcess::runTool(
        QStringList { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150") } + keys);
}

struct Case {
    const char *name;
    QStringList keys;
    int rows;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class ImportLibraryLimitX11 : public ::testing::TestWithParam<Case> { };

TEST_P(ImportLibraryLimitX11, TheQuestionAppearsAndTheAnswerEndsTheImport)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    finishOnboarding(home.path());
    fillScreenshotFolder(home.path());

    {
        TessalyProcess app(home.path());
        startWithPictures(app, home.path());
        ASSERT_TRUE(app.waitForLog(QStringLiteral("library opened"))) << app.log.toStdString();
        QString window;
        // The log is read while waiting, so that a failure shows how far the import came.
        ASSERT_TRUE(waitUntil(
            [&] {
                app.mark();
                return !(window = questionWindow()).isEmpty();
            },
            kImportDeadlineMs))
            << app.log.toStdString();
        answer(window, GetParam().keys);
        const qsizetype answered = app.mark();
        ASSERT_TRUE(waitUntil([] { return questionWindow().isEmpty(); })) << "the question stayed";
        // The answer restarts the import, which ends with the rows the answer implies.
        ASSERT_TRUE(waitUntil(
            [&] {
                app.mark();
                return liveRows(home.path()) == GetParam().rows;
            },
            kImportDeadlineMs))
            << "rows: " << liveRows(home.path()) << "\n"
            << app.log.mid(answered).toStdString();
        app.process.terminate();
        app.expectOrderlyQuit();
    }

    TessalyProcess again(home.path());
    startWithPictures(again, home.path());
    ASSERT_TRUE(again.waitForLog(QStringLiteral("initial scan done"))) << again.log.toStdString();
    EXPECT_EQ(liveRows(home.path()), GetParam().rows) << again.log.toStdString();
    EXPECT_TRUE(questionWindow().isEmpty()) << "answered once, asked again";
    again.process.terminate();
    again.expectOrderlyQuit();
}

INSTANTIATE_TEST_SUITE_P(Answers, ImportLibraryLimitX11,
    ::testing::Values(Case { "CancelKeepsEveryScreenshot", { QStringLiteral("Return") }, kScreenshots },
        Case { "DeleteKeepsToTheLimit", { QStringLiteral("Tab"), QStringLiteral("space") }, kDefaultLimit }),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace

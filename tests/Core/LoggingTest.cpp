/*
 * Tests the log file sink by sending real Qt log messages through it and comparing the file with
 * what reaches the console handler. Each test that uses the sink installs a capturing handler
 * first, so the sink finds it as the previous handler and forwards messages to it. Destroying the
 * sink ends the redirection, and the test then puts the original handler back. The captured lines
 * are shared between tests, so a test that checks them clears them first.
 */
#include "Core/Logging.h"
#include "Core/LogFileSink.h"
#include "Core/ManualClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

TESSALY_DECLARE_LOGGING_CATEGORY(lcLoggingTest)
TESSALY_LOGGING_CATEGORY(lcLoggingTest, "loggingtest")

using tessaly::LogFileSink;
using tessaly::privateArg;

namespace {

QStringList g_console;

// It gets the bare message, without the time, level and category that the sink puts in the file.
void captureConsole(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_console << message;
}

// A file that cannot be opened reads the same as an empty one.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The mask drops the file type, so a regular file's 0100600 becomes 0600. If stat fails, the
// zeroed struct gives 0, which matches none of the expected modes.
mode_t modeOf(const QString &path)
{
    struct stat info { };
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

} // namespace

TEST(Logging, CategoryNames)
{
    EXPECT_STREQ(lcLoggingTest().categoryName(), "halvrn7.tessaly.loggingtest");
}

TEST(Logging, FileSinkRedactsPrivateValuesAndKeepsThePreviousHandler)
{
    QTemporaryDir dir;
    // A fixed time lets the test compare whole log lines. The 10 ms must be padded to .010.
    tessaly::ManualClock clock(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10), Qt::UTC));
    g_console.clear();
    const QtMessageHandler original = qInstallMessageHandler(captureConsole);
    {
        LogFileSink::Options options;
        options.clock = &clock;
        // This affects the console only: the file must hide private values all the same.
        options.revealPrivateOnConsole = true;
        auto sink = LogFileSink::install(dir.filePath(QStringLiteral("logs")), options);
        ASSERT_TRUE(sink.ok()) << sink.error().message.toStdString();
        EXPECT_FALSE(LogFileSink::install(dir.filePath(QStringLiteral("other"))).ok()); // one at a time
        qCWarning(lcLoggingTest) << "importFile: cannot read"
                                 << privateArg(QStringLiteral("/home/u/secret.png")) << 42;
        // The private value is already merged into a QString here, so its marking has to survive
        // ordinary string formatting.
        qCInfo(lcLoggingTest).noquote()
            << QStringLiteral("rename: %1 -> %2").arg(privateArg(QStringLiteral("a")), QStringLiteral("b"));
        // The continuation line is indented in the file, so a line that starts with a time is
        // always a new message in this output.
        qCInfo(lcLoggingTest) << "export:\nsecond line";
        // The sink is still installed, so the messages must reach the file without waiting for it
        // to close.
        const QString text = readText((*sink)->filePath());
        EXPECT_EQ(text,
            QStringLiteral("2024-05-06T07:08:09.010Z warning halvrn7.tessaly.loggingtest: importFile: "
                           "cannot read <private> 42\n"
                           "2024-05-06T07:08:09.010Z info halvrn7.tessaly.loggingtest: rename: "
                           "<private> -> b\n"
                           "2024-05-06T07:08:09.010Z info halvrn7.tessaly.loggingtest: export:\n"
                           "    second line\n"));
        EXPECT_FALSE(text.contains(QStringLiteral("secret")));
        // The message with a line break arrives as one entry.
        ASSERT_EQ(g_console.size(), 3);
        EXPECT_EQ(g_console[0], QStringLiteral("importFile: cannot read /home/u/secret.png 42"));
        // Directory and file are open to their owner only.
        EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("logs"))), 0700u);
        EXPECT_EQ(modeOf((*sink)->filePath()), 0600u);
    }
    // Uninstalled: the previous handler is back, the file no longer grows.
    qCWarning(lcLoggingTest) << "after";
    EXPECT_EQ(g_console.last(), QStringLiteral("after"));
    EXPECT_FALSE(
        readText(dir.filePath(QStringLiteral("logs/tessaly.log"))).contains(QStringLiteral("after")));
    qInstallMessageHandler(original);
}

TEST(Logging, ConsoleRedactsUnlessRevealing)
{
    QTemporaryDir dir;
    g_console.clear();
    const QtMessageHandler original = qInstallMessageHandler(captureConsole);
    {
        LogFileSink::Options options;
        options.revealPrivateOnConsole = false;
        auto sink = LogFileSink::install(dir.path(), options);
        ASSERT_TRUE(sink.ok());
        qCWarning(lcLoggingTest) << "open:" << privateArg(QStringLiteral("name"));
    }
    // The handler goes back before the check, so a failed expectation cannot leave it installed.
    qInstallMessageHandler(original);
    EXPECT_EQ(g_console, QStringList { QStringLiteral("open: <private>") });
}

TEST(Logging, FileSinkRotates)
{
    QTemporaryDir dir;
    const QtMessageHandler original = qInstallMessageHandler(captureConsole);
    tessaly::ManualClock clock;
    {
        LogFileSink::Options options;
        options.clock = &clock;
        options.maxFileSize = 300;
        options.rotatedFiles = 2;
        auto sink = LogFileSink::install(dir.path(), options);
        ASSERT_TRUE(sink.ok());
        for (int i = 0; i < 30; ++i)
            qCWarning(lcLoggingTest, "line %02d", i); // about 75 bytes each: 3 per file
    }
    qInstallMessageHandler(original);
    const QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    // The whole directory is listed, so this also proves that no third rotated file remains.
    EXPECT_EQ(files,
        (QStringList { QStringLiteral("tessaly.log"), QStringLiteral("tessaly.log.1"),
            QStringLiteral("tessaly.log.2") }));
    for (const QString &name : files) {
        // The limit is never passed, so rotation must come before the write that would exceed it.
        EXPECT_LE(QFileInfo(dir.filePath(name)).size(), 300) << name.toStdString();
        EXPECT_EQ(modeOf(dir.filePath(name)), 0600u);
    }
    const QString newest = readText(dir.filePath(QStringLiteral("tessaly.log")));
    const QString older = readText(dir.filePath(QStringLiteral("tessaly.log.1")));
    EXPECT_TRUE(newest.contains(QStringLiteral("line 29")));
    EXPECT_FALSE(newest.contains(QStringLiteral("line 26")));
    EXPECT_TRUE(older.contains(QStringLiteral("line 26")));
    // Thirty lines need far more than the 900 bytes that three files may hold, so the oldest lines
    // are gone.
    EXPECT_FALSE(readText(dir.filePath(QStringLiteral("tessaly.log.2"))).contains(QStringLiteral("line 00")));
}

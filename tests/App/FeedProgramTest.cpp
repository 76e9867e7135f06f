// The `tessaly-feed` program itself, run as a user would run it.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// A damaged library file once left the program waiting forever on its opening (the failure was
// thrown into a wait that never returns); it has to say so and exit.
TEST(FeedProgram, aDamagedLibrarySaysSoAndExits)
{
    QTemporaryDir home;
    const QString library = home.filePath(QStringLiteral("data/Tessaly"));
    ASSERT_TRUE(QDir().mkpath(library));
    QFile damaged(library + QStringLiteral("/tessaly.sqlite"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(8192, '\x5a'));
    damaged.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess feed;
    feed.setProcessEnvironment(environment);
    // The build puts the program in tessaly/ beside this executable's tests/ folder.
    const QString program
        = QCoreApplication::applicationDirPath() + QStringLiteral("/../tessaly/tessaly-feed");
    ASSERT_TRUE(QFile::exists(program)) << program.toStdString();
    feed.start(program, {});
    ASSERT_TRUE(feed.waitForStarted());
    const bool exited = feed.waitForFinished(60000);
    if (!exited)
        feed.kill();
    ASSERT_TRUE(exited) << "tessaly-feed still waits on a damaged library";
    EXPECT_EQ(feed.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(feed.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(feed.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("tessaly-feed: the library at "))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("cannot be opened"))) << said.toStdString();
}

} // namespace
} // namespace tessaly

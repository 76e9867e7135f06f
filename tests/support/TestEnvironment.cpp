#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <csignal>
#include <execinfo.h>
#include <unistd.h>

namespace tessaly::test {
namespace {
QTemporaryDir *g_home = nullptr;
}

namespace {
// A crash in a CI run should leave more than "SegFault": print the stack, then die as before.
void printStackAndReraise(int signal)
{
    void *frames[64];
    const int count = ::backtrace(frames, 64);
    static const char header[] = "\n*** fatal signal; stack:\n";
    ::write(STDERR_FILENO, header, sizeof header - 1);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
} // namespace

void installCrashReporter()
{
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(signal, printStackAndReraise);
}

void isolateUserFolders()
{
    installCrashReporter();
    if (g_home)
        return;
    g_home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/tessaly-test-XXXXXX"));
    const QByteArray home = g_home->path().toLocal8Bit();
    const auto set = [&](const char *name, const char *sub) {
        const QByteArray path = home + sub;
        QDir().mkpath(QString::fromLocal8Bit(path));
        ::setenv(name, path.constData(), 1);
    };
    set("HOME", "");
    set("XDG_DATA_HOME", "/.local/share");
    set("XDG_CONFIG_HOME", "/.config");
    set("XDG_CACHE_HOME", "/.cache");
    set("XDG_STATE_HOME", "/.local/state");
    set("XDG_RUNTIME_DIR", "/run");
    QFile::setPermissions(g_home->path() + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    set("XDG_PICTURES_DIR", "/Pictures");
    ::setenv("TESSALY_TEST_HOST", "1", 1);
    QStandardPaths::setTestModeEnabled(true);
    std::atexit([] {
        delete g_home;
        g_home = nullptr;
    });
}

QString isolatedHome()
{
    return g_home ? g_home->path() : QString();
}

void finishPostedWork()
{
    // In rounds: a resumed awaiter may post its own awaiter's resumption in turn.
    for (int round = 0; round < 16; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace tessaly::test

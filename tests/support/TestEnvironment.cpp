#include "tests/support/TestEnvironment.h"

#include "Core/LiveExecutors.h"
#include "tests/support/IsolatedHome.h"
#include "tests/support/TaskWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include <csignal>
#include <cstdio>
#include <cstdlib>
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
    g_home = makeIsolatedHome(QStringLiteral("tessaly-test"));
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

namespace {
bool g_workLeftOnPurpose = false;
} // namespace

void leaveWorkInFlightAtExit()
{
    g_workLeftOnPurpose = true;
}

// Present only where the leak checker is linked in (the sanitized executables). Elsewhere the
// wait below would only hold up the end of the run: a process-wide executor lives on by design.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace {
bool leakCheckedAtExit()
{
    return &__lsan_do_leak_check != nullptr;
}
} // namespace

void finishPostedWork()
{
    // Work that the last test left running on other threads answers here when it is done: a
    // read in flight keeps its pool, and with it the pool's executors, alive until its answer has
    // been taken on this thread; the file store's background writes run in the global thread
    // pool. Under load that can come well after the test's end, so wait for both to go quiet
    // before the leak check at exit. The limit only keeps a broken test from hanging.
    if (leakCheckedAtExit() && !g_workLeftOnPurpose) {
        processEventsUntil(
            [] {
                return liveSerialExecutorCount() == 0 && QThreadPool::globalInstance()->activeThreadCount() == 0;
            },
            30000);
    }
    // In rounds: a resumed awaiter may post its own awaiter's resumption in turn.
    for (int round = 0; round < 16; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

int endRun(int result)
{
    if (leakCheckedAtExit())
        return result;
    delete g_home;
    g_home = nullptr;
    std::fflush(nullptr);
    std::_Exit(result);
}

} // namespace tessaly::test

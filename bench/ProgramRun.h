#pragma once

// The real `tessaly` started as a child process with a private HOME, for the benchmarks that
// measure the program as a user runs it: its own session bus (dbus-run-session, when there is
// one), its settings written beforehand, its library read from outside with SQLite.

#include "bench/ProcessStatus.h"
#include "tests/support/TessalyProcessEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QThread>

#include <sqlite3.h>

#include <csignal>
#include <string>
#include <utility>

#include <sys/types.h>

namespace tessaly::bench {

// The program measured: `built` (the one built beside the benchmark), or another build of it
// named by TESSALY_BENCH_PROGRAM (a copy of an earlier build, to measure a change against it in
// the same conditions).
inline QString programPath(const QString &built)
{
    const QString other = qEnvironmentVariable("TESSALY_BENCH_PROGRAM");
    return other.isEmpty() ? built : other;
}

// Onboarding done, and the library limit lifted: the whole screenshot folder is imported unasked.
inline void writeProgramSettings(const QString &home)
{
    QDir().mkpath(home + QStringLiteral("/config/halvrn7"));
    QFile settings(home + QStringLiteral("/config/halvrn7/Tessaly.conf"));
    settings.open(QIODevice::WriteOnly);
    settings.write("[General]\nmacOnboardingDone=true\nonboardingDone=true\n"
                   "import.screenshotCount=5000\nlibrary.capConfirmed=true\n");
}

// Where the program keeps its library under `home`.
inline QString programDatabase(const QString &home)
{
    return home + QStringLiteral("/library/Tessaly/tessaly.sqlite");
}

// Rows of the library and how many of them have their text recognised; {-1, -1} while the
// library cannot be read.
inline std::pair<int, int> libraryCounts(const QString &databasePath)
{
    if (!QFile::exists(databasePath))
        return { -1, -1 };
    sqlite3 *db = nullptr;
    std::pair<int, int> counts { -1, -1 };
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(
                db, "SELECT COUNT(*), COALESCE(SUM(ocrIndexed), 0) FROM screenshot", -1, &statement, nullptr)
                == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            counts = { sqlite3_column_int(statement, 0), sqlite3_column_int(statement, 1) };
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return counts;
}

// One run of the program under a private HOME.
class ProgramRun {
public:
    ProgramRun(QString program, const QString &home)
        : m_program(std::move(program))
    {
        QProcessEnvironment env = test::tessalyProcessEnvironment(home);
        // The program's own logging, as a user runs it (or as the caller asks).
        if (qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
            env.insert(QStringLiteral("QT_LOGGING_RULES"), qEnvironmentVariable("QT_LOGGING_RULES"));
        else
            env.remove(QStringLiteral("QT_LOGGING_RULES"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
        // A benchmark's own isolated home names its pictures folder; the program's is this one's.
        env.insert(QStringLiteral("XDG_PICTURES_DIR"), home + QStringLiteral("/Pictures"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
    }
    ~ProgramRun() { end(); }

    // Starts the program; false when it cannot be found running within a minute.
    bool start()
    {
        // A session bus of its own: a copy of the program already running on the caller's bus
        // would take the launch over, and this one would exit at once.
        const QString busRunner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
        if (busRunner.isEmpty())
            m_process.start(m_program);
        else
            m_process.start(busRunner, { QStringLiteral("--"), m_program });
        m_process.waitForStarted();
        m_pid = findPid();
        if (m_pid.empty())
            end();
        return !m_pid.empty();
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    // Returns after `ms` while the program runs, at once when it ended.
    void waitFor(int ms) { m_process.waitForFinished(ms); }
    double peakMiB() const { return m_pid.empty() ? 0 : statusMiB("VmHWM", m_pid); }
    int exitCode() const { return m_process.exitCode(); }
    bool crashed() const { return m_process.exitStatus() == QProcess::CrashExit; }

    // Ends the program (SIGTERM, then SIGKILL after a minute) and waits for it.
    void end()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // The program itself: a bus runner does not pass the signal on, and ends with its child.
        if (!m_pid.empty())
            ::kill(pid_t(std::stoll(m_pid)), SIGTERM);
        else
            m_process.terminate();
        if (!m_process.waitForFinished(60'000)) {
            if (!m_pid.empty())
                ::kill(pid_t(std::stoll(m_pid)), SIGKILL);
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    // The program's process id: the child itself, or its child when a bus runner started it
    // (the runner starts its bus first, which can take seconds on a loaded machine). The
    // launcher replaces itself with the tray program beside it ("tessaly-tray"), in the same
    // process.
    std::string findPid() const
    {
        const QByteArray program = m_program.toLocal8Bit();
        const QByteArray tray = program.left(program.lastIndexOf('/') + 1) + "tessaly-tray";
        const auto runs = [&program, &tray](const QString &id) {
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(id));
            if (!commandLine.open(QIODevice::ReadOnly))
                return false;
            const QByteArray first = commandLine.readAll().split('\0').value(0);
            return first == program || first == tray;
        };
        const QString self = QString::number(m_process.processId());
        for (int attempt = 0; attempt < 1200 && m_process.state() == QProcess::Running; ++attempt) {
            if (runs(self))
                return self.toStdString();
            QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(self));
            if (children.open(QIODevice::ReadOnly)) {
                for (const QByteArray &child : children.readAll().split(' ')) {
                    const QString id = QString::fromLatin1(child.trimmed());
                    if (!id.isEmpty() && runs(id))
                        return id.toStdString();
                }
            }
            QThread::msleep(50);
        }
        return {};
    }

    QString m_program;
    QProcess m_process;
    std::string m_pid;
};

} // namespace tessaly::bench

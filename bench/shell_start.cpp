// Start of the tray application with a 10,000-screenshot library: from process start to the
// tray icon shown and to the library opened; the resident memory at rest, once the launch work
// has ended, beside Flameshot's daemon under the same display; the idle wake-ups.
//
// Needs a desktop: an X display with a tray host and a session bus; scripts/bench-shell-start
// provides one (and installs Flameshot to compare with).
// Goals: start to tray icon under 400 ms, and no later than Flameshot's daemon's start; resident
// memory at rest under 80 MB; at most one wake-up per second once the launch backfill has ended,
// and 0.1 at rest, from 15 s after the launch work (its delayed backfill included) ended (the
// wake-ups of all the program's threads, each thread's own on stderr). Flameshot's daemon is
// measured beside each figure in the same run.

#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "bench/BenchApplication.h"
#include "bench/SeededLibrary.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TessalyProcessEnvironment.h"

#include "Telemetry/MemoryFootprint.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <cstdio>
#include <optional>
#include <random>

using namespace tessaly;

namespace {

constexpr int libraryRows = 10'000;
constexpr double goalStartMs = 400;
constexpr double goalResidentMb = 80;
constexpr double goalIdleWakeupsPerSecond = 1;
constexpr int idleSeconds = 10;
// At rest: from 15 s after the launch work (its delayed backfill included) ended, over 20 s.
constexpr double goalRestWakeupsPerSecond = 0.1;
constexpr int restAfterLaunchMs = 15'000;
constexpr int restSeconds = 20;
// What the program logs once no backfill of its indexer runs any more (all passes ended).
constexpr char launchBackfillDone[] = "indexing: backfill idle";
// What it logs right after, once it handed the memory the launch freed back to the system.
constexpr char launchMemoryReleased[] = "memory: free heap released";
// What it logs 20 s after the indexer started, when it asks for the launch's last backfill.
constexpr char launchDelayedBackfill[] = "indexing: launch's delayed backfill asked for";

// Waits through the test support's rethrowing wait: a failing step ends the run with its
// error instead of hanging it.
using test::wait;

// A private home with a migrated library of `libraryRows` screenshots; with TESSALY_BENCH_HOME
// set, that folder, seeded once and kept (for a look at the program by hand).
struct BenchHome {
    QTemporaryDir temporary;
    QString kept = qEnvironmentVariable("TESSALY_BENCH_HOME");
    QString path() const { return kept.isEmpty() ? temporary.path() : kept; }
    QString filePath(const QString &name) const { return path() + QLatin1Char('/') + name; }
};

const BenchHome &home()
{
    static BenchHome dir;
    static bool made = [] {
        bench::application("bench_shell_start");
        const QString library = dir.filePath(QStringLiteral("library/Tessaly"));
        if (QFile::exists(library + QStringLiteral("/tessaly.sqlite")))
            return true;
        QDir().mkpath(library);
        std::shared_ptr<AppDatabase> database
            = wait(AppDatabase::open(library + QStringLiteral("/tessaly.sqlite")));
        database->migrate();
        std::mt19937_64 random(20261214);
        const QDateTime end = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
        bench::insertSeededRows(*database, libraryRows, 20261214, [&](Screenshot &row, int) {
            row.createdAt = end.addSecs(-int64_t(random() % (3600ull * 24 * 700)));
            row.width = 3024;
            row.height = 1964;
            const QString id = row.id().toString(QUuid::WithoutBraces).toUpper();
            row.thumbnailPath = id + QStringLiteral(".jpg");
            row.originalPath = id + QStringLiteral(".png");
            row.syncState = Screenshot::SyncState::uploaded;
        });
        return true;
    }();
    (void)made;
    return dir;
}

double residentMb(qint64 pid)
{
    const std::optional<uint64_t> bytes
        = MemoryFootprint::residentBytes(QStringLiteral("/proc/%1/status").arg(pid));
    return bytes ? double(*bytes) / 1048576.0 : -1;
}

// Flameshot's tray daemon under the same display and bus, with a private home: started, its
// service on the session bus (its start has ended then), stopped when this goes.
class FlameshotDaemon {
public:
    FlameshotDaemon()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("flameshot"));
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        if (program.isEmpty() || !bus)
            return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        m_daemon.setProcessEnvironment(env);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer clock;
        clock.start();
        m_daemon.start(program, {});
        const QString service = QStringLiteral("org.flameshot.Flameshot");
        while (!bus->isServiceRegistered(service).value() && clock.elapsed() < 20'000
            && m_daemon.state() != QProcess::NotRunning)
            QThread::usleep(500);
        if (bus->isServiceRegistered(service).value()) {
            m_startMs = double(clock.nsecsElapsed()) / 1e6;
            // Its tray icon is set up in the same turn of its event loop: let that turn end.
            m_daemon.waitForReadyRead(500);
        }
    }
    ~FlameshotDaemon()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5'000))
            m_daemon.kill();
        m_daemon.waitForFinished();
    }
    FlameshotDaemon(const FlameshotDaemon &) = delete;
    FlameshotDaemon &operator=(const FlameshotDaemon &) = delete;

    bool running() const { return m_startMs >= 0 && m_daemon.state() == QProcess::Running; }
    // From the process start to its service on the bus; negative when it did not start.
    double startMs() const { return m_startMs; }
    qint64 pid() const { return m_daemon.processId(); }
    void idleFor(int ms) { m_daemon.waitForFinished(ms); }

private:
    QTemporaryDir m_home;
    QProcess m_daemon;
    double m_startMs = -1;
};

void BM_ShellStartToTrayIcon(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        state.SkipWithError("needs an X display with a tray host and a session bus (see the file's header)");
        return;
    }
    const QString root = home().path();
    const QProcessEnvironment env = test::tessalyProcessEnvironment(root);

    double trayMs = 0, openedMs = 0, flameshotMs = 0;
    int runs = 0, flameshotRuns = 0;
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer clock;
        clock.start();
        process.start(QStringLiteral(TESSALY_EXECUTABLE), {});
        QByteArray log;
        double tray = -1, opened = -1;
        while (
            (tray < 0 || opened < 0) && clock.elapsed() < 20'000 && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(50);
            log += process.readAll();
            if (tray < 0 && log.contains("status item installed"))
                tray = double(clock.nsecsElapsed()) / 1e6;
            if (opened < 0 && log.contains("library opened"))
                opened = double(clock.nsecsElapsed()) / 1e6;
        }
        if (tray < 0 || opened < 0) {
            state.SkipWithError("tessaly did not show its tray icon and open the library");
            process.kill();
            process.waitForFinished();
            return;
        }
        process.terminate();
        process.waitForFinished(10'000);
        trayMs += tray;
        openedMs += opened;
        ++runs;
        // The peer in the same iteration: Flameshot's daemon from its start to its service on
        // the bus, which it registers in the turn that sets up its tray icon.
        FlameshotDaemon flameshot;
        if (flameshot.startMs() >= 0) {
            flameshotMs += flameshot.startMs();
            ++flameshotRuns;
        }
    }
    state.counters["start_to_tray_ms"] = trayMs / runs;
    state.counters["flameshot_daemon_start_ms"] = flameshotRuns > 0 ? flameshotMs / flameshotRuns : -1;
    state.counters["start_to_library_opened_ms"] = openedMs / runs;
    state.counters["goal_start_to_tray_ms"] = goalStartMs;
    state.counters["screenshots"] = libraryRows;
}
BENCHMARK(BM_ShellStartToTrayIcon)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Reads the process's log until it contains `line`, the process ends or `timeoutMs` passes.
bool waitForLine(QProcess &process, QByteArray &log, const char *line, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!log.contains(line) && clock.elapsed() < timeoutMs && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(200);
        log += process.readAll();
    }
    return log.contains(line);
}

double flameshotDaemonResidentMb()
{
    FlameshotDaemon daemon;
    return daemon.running() ? residentMb(daemon.pid()) : -1;
}

// Resident memory at rest: after the launch's backfill with all its passes ended and the
// program handed the freed memory back, which it logs. Flameshot's daemon is measured in the
// same run under the same display.
void BM_ShellResidentAtRest(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        state.SkipWithError("needs an X display with a tray host and a session bus (see the file's header)");
        return;
    }
    const QProcessEnvironment env = test::tessalyProcessEnvironment(home().path());
    double resident = 0, beforeRelease = 0;
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(TESSALY_EXECUTABLE), {});
        QByteArray log;
        if (!waitForLine(process, log, "library opened", 20'000)
            || !waitForLine(process, log, launchBackfillDone, 180'000)
            || !waitForLine(process, log, launchMemoryReleased, 10'000)) {
            state.SkipWithError("the launch work did not end");
            process.kill();
            process.waitForFinished();
            return;
        }
        resident += residentMb(process.processId());
        const qsizetype at = log.lastIndexOf(launchMemoryReleased);
        const QByteArray line = log.mid(at, log.indexOf('\n', at) - at);
        beforeRelease += line.mid(line.indexOf("MB (") + 4).split(' ').value(0).toDouble();
        process.terminate();
        process.waitForFinished(10'000);
    }
    const double iterations = double(state.iterations());
    state.counters["resident_at_rest_mb"] = resident / iterations;
    state.counters["resident_before_release_mb"] = beforeRelease / iterations;
    state.counters["goal_resident_mb"] = goalResidentMb;
    state.counters["flameshot_daemon_mb"] = flameshotDaemonResidentMb();
    state.counters["screenshots"] = libraryRows;
}
BENCHMARK(BM_ShellResidentAtRest)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Voluntary context switches of each thread of the process, by thread id, with the thread's
// name: each wake-up of a sleeping thread (a timer, a poll, a queued call) ends in one.
struct ThreadSwitches {
    QString name;
    qint64 switches = 0;
};

std::map<QString, ThreadSwitches> voluntarySwitchesByThread(qint64 pid)
{
    std::map<QString, ThreadSwitches> threads;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task) + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        ThreadSwitches &thread = threads[task];
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                thread.name = QString::fromUtf8(line.mid(5).trimmed());
            else if (line.startsWith("voluntary_ctxt_switches:"))
                thread.switches = line.mid(24).trimmed().toLongLong();
        }
    }
    return threads;
}

// The wake-ups per second of a process over `seconds`, its threads' own on stderr (the main
// thread is the one named after the program), after `label`.
double wakeupsPerSecond(qint64 pid, int seconds, const std::function<void(int)> &wait, const char *label)
{
    const std::map<QString, ThreadSwitches> before = voluntarySwitchesByThread(pid);
    wait(seconds * 1000);
    const std::map<QString, ThreadSwitches> after = voluntarySwitchesByThread(pid);
    qint64 total = 0;
    std::vector<std::pair<qint64, QString>> woken;
    for (const auto &[id, thread] : after) {
        const auto earlier = before.find(id);
        const qint64 delta = thread.switches - (earlier != before.end() ? earlier->second.switches : 0);
        total += delta;
        if (delta > 0)
            woken.push_back({ delta, QStringLiteral("%1 (%2)").arg(thread.name, id) });
    }
    std::sort(woken.rbegin(), woken.rend());
    fprintf(stderr, "%s: %.2f wake-ups/s over %d s in %zu threads\n", label, double(total) / seconds, seconds,
        after.size());
    for (const auto &[delta, name] : woken)
        fprintf(stderr, "  %6.2f/s %s\n", double(delta) / seconds, qPrintable(name));
    return double(total) / seconds;
}

// The program left alone after its start (the onboarding window of a fresh profile open, no
// input): how often its threads wake up. With `crashReports` a crash-report key is configured
// (and consent is on by default), so the crash reporter and its hang watchdog run too.
void measureIdleWakeups(benchmark::State &state, bool crashReports)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        state.SkipWithError("needs an X display with a tray host and a session bus (see the file's header)");
        return;
    }
    const QProcessEnvironment env = test::tessalyProcessEnvironment(home().path());
    // The program's own settings file: a key whose reports go nowhere (the discard port).
    const QString config = home().path() + QStringLiteral("/config/halvrn7");
    QDir().mkpath(config);
    QFile settings(config + QStringLiteral("/Tessaly.conf"));
    if (crashReports) {
        settings.open(QIODevice::WriteOnly | QIODevice::Truncate);
        settings.write("[General]\ntelemetry.keys.crashReportDSN=http://"
                       "0123456789abcdef0123456789abcdef@127.0.0.1:9/42\n");
        settings.close();
    } else {
        settings.remove();
    }
    double perSecond = 0, atRest = 0;
    int threads = 0;
    int passesInWindow = 0, passesAtRest = 0;
    double launchBackfillSeconds = 0, launchWorkSeconds = 0;
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(TESSALY_EXECUTABLE), {});
        QByteArray log;
        QElapsedTimer clock;
        clock.start();
        while (!log.contains("library opened") && clock.elapsed() < 20'000
            && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(50);
            log += process.readAll();
        }
        // The launch backfill reads every row of the library (its sweeps included): launch work,
        // not idling. Measure once it has ended with all its passes, as the program logs it.
        while (!log.contains(launchBackfillDone) && clock.elapsed() < 180'000
            && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(200);
            log += process.readAll();
        }
        if (!log.contains(launchBackfillDone)) {
            state.SkipWithError("the launch backfill did not finish");
            process.kill();
            process.waitForFinished();
            return;
        }
        const double backfillSeconds = double(clock.elapsed()) / 1000.0;
        // Let the rest of the start's own work (first paint, the first database reads, the
        // telemetry start-up's wait for the install identity) settle.
        process.waitForFinished(crashReports ? 12'000 : 3'000);
        log += process.readAll();
        const qsizetype passesBefore = log.count(launchBackfillDone);
        if (crashReports && !log.contains("crash reports=1"))
            state.SkipWithError("the crash reporter did not start");
        const qint64 pid = process.processId();
        const auto wait = [&process](int ms) { process.waitForFinished(ms); };
        perSecond += wakeupsPerSecond(pid, idleSeconds, wait, "tessaly after the launch work");
        threads = int(QDir(QStringLiteral("/proc/%1/task").arg(pid))
                          .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                          .size());
        log += process.readAll();
        // Backfills asked for and ended inside the window (a later kick) are shown beside the
        // figure rather than hidden.
        passesInWindow = int(log.count(launchBackfillDone) - passesBefore);
        // At rest: from 15 s after the launch work ended, over a longer window. Its last part is
        // the backfill pass the program asks for 20 s after the indexer starts (and the memory
        // it hands back after it).
        const qsizetype delayedAt = waitForLine(process, log, launchDelayedBackfill, 60'000)
            ? log.indexOf(launchDelayedBackfill)
            : -1;
        QElapsedTimer restClock;
        restClock.start();
        while (delayedAt >= 0 && log.indexOf(launchMemoryReleased, delayedAt) < 0 && restClock.elapsed() < 60'000
            && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(200);
            log += process.readAll();
        }
        if (delayedAt < 0 || log.indexOf(launchMemoryReleased, delayedAt) < 0) {
            state.SkipWithError("the launch's delayed backfill did not end");
            process.kill();
            process.waitForFinished();
            return;
        }
        launchWorkSeconds = double(clock.elapsed()) / 1000.0;
        process.waitForFinished(restAfterLaunchMs);
        log += process.readAll();
        const qsizetype passesBeforeRest = log.count(launchBackfillDone);
        atRest += wakeupsPerSecond(pid, restSeconds, wait, "tessaly at rest");
        log += process.readAll();
        passesAtRest = int(log.count(launchBackfillDone) - passesBeforeRest);
        launchBackfillSeconds = backfillSeconds;
        process.terminate();
        process.waitForFinished(10'000);
    }
    if (crashReports)
        settings.remove();
    state.counters["idle_wakeups_per_s"] = perSecond / double(state.iterations());
    state.counters["goal_timer_firings_per_s"] = goalIdleWakeupsPerSecond;
    state.counters["rest_wakeups_per_s"] = atRest / double(state.iterations());
    state.counters["goal_rest_wakeups_per_s"] = goalRestWakeupsPerSecond;
    state.counters["launch_work_s"] = launchWorkSeconds;
    state.counters["backfills_ended_at_rest"] = passesAtRest;
    if (!crashReports) {
        // The peer in the same run, under the same display and bus, measured as long after its
        // start as ours at rest after the end of its launch work.
        FlameshotDaemon flameshot;
        if (flameshot.running()) {
            flameshot.idleFor(restAfterLaunchMs);
            state.counters["flameshot_rest_wakeups_per_s"] = wakeupsPerSecond(flameshot.pid(), restSeconds,
                [&flameshot](int ms) { flameshot.idleFor(ms); }, "flameshot's daemon at rest");
        } else {
            state.counters["flameshot_rest_wakeups_per_s"] = -1;
        }
    }
    state.counters["threads"] = threads;
    state.counters["launch_backfill_s"] = launchBackfillSeconds;
    state.counters["backfills_ended_in_window"] = passesInWindow;
}

void BM_ShellIdleWakeups(benchmark::State &state)
{
    measureIdleWakeups(state, false);
}
BENCHMARK(BM_ShellIdleWakeups)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_ShellIdleWakeupsWithCrashReports(benchmark::State &state)
{
    measureIdleWakeups(state, true);
}
BENCHMARK(BM_ShellIdleWakeupsWithCrashReports)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

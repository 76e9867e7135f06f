// The `tessaly` verbs as scripts call them, with a 10,000-screenshot library: `tessaly search`
// against a running Tessaly, beside its floors (the same search in process, and the start of
// `tessaly --version`, which asks nobody); and the latest-code scan of the 40 newest rows.
//
// The search against a running copy needs a session bus and an X display for that copy, e.g.
// `xvfb-run -a dbus-run-session -- build/bench/bench_intents_verbs`; without them it is skipped
// and the other benchmarks run.
// Goals: `tessaly search` under 100 ms; the 40-row code scan under 20 ms.

#include "Intelligence/DetectedDataDetector.h"
#include "Persistence/AppDatabase.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"
#include "bench/BenchApplication.h"
#include "bench/SeededLibrary.h"
#include "tessaly/Intents/ScreenshotIntents.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TessalyProcessEnvironment.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>

using namespace tessaly;
using test::wait;

namespace {

constexpr int libraryRows = 10'000;
constexpr double goalSearchMs = 100;
constexpr double goalCodeScanMs = 20;

const QDateTime &distantFuture()
{
    static const QDateTime date(QDate(4000, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

// Recognised text for row i: every 50th mentions an invoice; none of the 40 newest holds a
// code, so the scan reads and checks all 40.
QString textOf(int i)
{
    if (i % 50 == 0)
        return QStringLiteral("Invoice %1 due on 12 March, total 240.00 EUR, reference AB-%1").arg(i);
    return QStringLiteral("Meeting notes %1: agenda, budget review, the next steps and owners").arg(i);
}

struct Library {
    QTemporaryDir home;
    std::shared_ptr<AppDatabase> database;
};

Library &library()
{
    static Library made = [] {
        bench::application("bench_intents_verbs");
        Library library;
        const QString folder = library.home.filePath(QStringLiteral("library/Tessaly"));
        QDir().mkpath(folder);
        library.database = wait(AppDatabase::open(folder + QStringLiteral("/tessaly.sqlite")));
        library.database->migrate();
        const QDateTime end = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
        bench::insertSeededRows(*library.database, libraryRows, 20261216, [&end](Screenshot &row, int i) {
            row.createdAt = end.addSecs(-int64_t(i) * 600);
            row.width = 1440;
            row.height = 900;
            row.ocrText = textOf(i + 1);
            row.ocrIndexed = true;
        });
        return library;
    }();
    return made;
}

// Runs `tessaly <arguments>` to its end; its exit status, or -1 when it did not end.
int runVerb(const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TESSALY_EXECUTABLE), arguments);
    if (!process.waitForFinished(30'000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The running copy the verbs ask, over the library; started once for the whole run.
QProcess *runningTessaly()
{
    static QProcess *process = [] {
        auto *tray = new QProcess;
        tray->setProcessEnvironment(test::tessalyProcessEnvironment(library().home.path()));
        tray->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tray->start(QStringLiteral(TESSALY_EXECUTABLE), {});
        // Ready once a verb is answered instead of "not running" (exit status 3).
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60'000 && tray->state() != QProcess::NotRunning) {
            if (runVerb({ QStringLiteral("search"), QStringLiteral("invoice") },
                    test::tessalyProcessEnvironment(library().home.path()))
                == 0)
                return tray;
            tray->waitForFinished(200);
        }
        tray->kill();
        tray->waitForFinished();
        delete tray;
        return static_cast<QProcess *>(nullptr);
    }();
    return process;
}

bool hasDesktop()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY")
        && !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

void BM_VerbSearchAgainstRunningTessaly(benchmark::State &state)
{
    if (!hasDesktop()) {
        state.SkipWithError("needs a session bus and an X display (see the file's header)");
        return;
    }
    if (!runningTessaly()) {
        state.SkipWithError("the running copy did not answer");
        return;
    }
    const QProcessEnvironment env = test::tessalyProcessEnvironment(library().home.path());
    for (auto _ : state) {
        if (runVerb({ QStringLiteral("search"), QStringLiteral("invoice") }, env) != 0) {
            state.SkipWithError("tessaly search failed");
            return;
        }
    }
    state.counters["goal_ms"] = goalSearchMs;
    state.counters["screenshots"] = libraryRows;
}
BENCHMARK(BM_VerbSearchAgainstRunningTessaly)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

// Floor: the start and end of the same program when it asks nobody.
void BM_VersionStart(benchmark::State &state)
{
    const QProcessEnvironment env = test::tessalyProcessEnvironment(library().home.path());
    for (auto _ : state) {
        if (runVerb({ QStringLiteral("--version") }, env) != 0) {
            state.SkipWithError("tessaly --version failed");
            return;
        }
    }
}
BENCHMARK(BM_VersionStart)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

// Floor: the search's database read in process (the running copy reads the same page).
void BM_SearchInProcess(benchmark::State &state)
{
    AppDatabase &database = *library().database;
    for (auto _ : state) {
        const std::vector<Screenshot> rows = wait(
            database.searchScreenshots(distantFuture(), std::nullopt, std::nullopt, QStringLiteral("invoice"),
                std::nullopt, std::nullopt, std::nullopt, ScreenshotIntents::entityPageSize));
        benchmark::DoNotOptimize(rows.size());
    }
}
BENCHMARK(BM_SearchInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the scan asks of each row: a code in its redaction-safe text.
bool hasCode(const Screenshot &row)
{
    const std::optional<QString> text = RedactionSafeScreenshotSnapshot(row).safeText;
    const auto items = text ? DetectedDataDetector::detectDataItems(*text) : std::vector<DetectedDataItem> {};
    return std::any_of(items.begin(), items.end(),
        [](const DetectedDataItem &item) { return item.kind == DetectedDataItem::Kind::code; });
}

// The latest-code scan: the 40 newest live rows read and each one's redaction-safe text checked
// for a code, as `tessaly latest-code` has the running copy do.
void BM_LatestCodeScan(benchmark::State &state)
{
    AppDatabase &database = *library().database;
    for (auto _ : state) {
        const std::vector<Screenshot> rows
            = wait(database.searchScreenshots(distantFuture(), std::nullopt, std::nullopt, std::nullopt,
                std::nullopt, std::nullopt, std::nullopt, ScreenshotIntents::codeScanSize));
        int codes = 0;
        for (const Screenshot &row : rows)
            codes += hasCode(row);
        benchmark::DoNotOptimize(codes);
    }
    state.counters["goal_ms"] = goalCodeScanMs;
    state.counters["rows"] = double(ScreenshotIntents::codeScanSize);
}
BENCHMARK(BM_LatestCodeScan)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

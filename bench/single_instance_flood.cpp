// A flood of 5,000 malformed links forwarded over the session bus to the program's composition
// root in this process: the time until every call is answered, and the longest time the main
// thread went without a turn of its event loop meanwhile (goal: under 2 s and under 50 ms).
// Needs a session bus: dbus-run-session -- bench_single_instance_flood

#include "BenchApplication.h"
#include "tessaly/App/LaunchArguments.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tests/support/ForwardFlood.h"
#include "tests/support/TaskWait.h"

#include <QDBusConnectionInterface>

#include <benchmark/benchmark.h>

using namespace tessaly;

namespace {

TrayApplication *runningProgram()
{
    static TrayApplication *program = [] {
        bench::widgetApplication("bench_single_instance_flood");
        QApplication::setQuitOnLastWindowClosed(false);
        auto *tray = new TrayApplication(QStringLiteral("/usr/bin/tessaly"));
        [[maybe_unused]] auto launching = tray->launch(LaunchArguments {});
        test::processEventsUntil(
            [tray] {
                QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
                return tray->services() && tray->services()->isReady() && bus
                    && bus->isServiceRegistered(QString::fromLatin1(DBusSingleInstanceChannel::serviceName))
                           .value();
            },
            60'000);
        return tray;
    }();
    return program;
}

void BM_ForwardFlood(benchmark::State &state)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        state.SkipWithError("no session bus: run under dbus-run-session");
        return;
    }
    runningProgram();
    test::ForwardFloodOutcome flood;
    for (auto _ : state)
        flood = test::floodForwards(int(state.range(0)), std::chrono::seconds(25));
    state.counters["answered"] = flood.answered;
    state.counters["accepted"] = flood.accepted;
    state.counters["answer_ms"] = double(flood.answerTime.count());
    state.counters["longest_gap_ms"] = double(flood.longestGap.count());
}
BENCHMARK(BM_ForwardFlood)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

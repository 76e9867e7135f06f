// Crash and hang reports: a child process is crashed on purpose and its report is read at the
// next start; a GUI thread that stops answering is reported with its stack.

#include "tests/Telemetry/TelemetryTestSupport.h"
#include "tests/Telemetry/FakeHangWatchdogActivity.h"
#include "tests/support/TaskWait.h"

#include "TelemetryProviders/CrashReportClient.h"
#include "TelemetryProviders/CrashReporter.h"
#include "TelemetryProviders/FatalSignalHandler.h"
#include "TelemetryProviders/HangWatchdog.h"
#include "TelemetryProviders/TelemetrySpool.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <atomic>
#include <thread>

#include <sys/resource.h>

namespace tessaly::test {

// Exported (not in an anonymous namespace) so that the backtrace names it.
[[gnu::noinline]] void crashOnPurposeForTesting()
{
    volatile int *nowhere = nullptr;
    *nowhere = 42;
}

// Keeps the calling thread busy, away from its event loop, until `done` is set.
[[gnu::noinline]] void busyGuiWorkForTesting(const std::atomic<bool> &done, std::atomic<bool> *entered = nullptr)
{
    if (entered)
        entered->store(true);
    for (long spins = 0; !done.load() && spins < 2'000'000'000L; ++spins)
        std::this_thread::yield();
}

namespace {

const char *kChildFolder = "TESSALY_TEST_CRASH_FOLDER";

// Run only in the child process that the crash test starts.
TEST(CrashReporterChild, DISABLED_CrashOnPurpose)
{
    const QByteArray folder = qgetenv(kChildFolder);
    if (folder.isEmpty())
        GTEST_SKIP();
    const rlimit noCore {};
    setrlimit(RLIMIT_CORE, &noCore); // no core file for a crash on purpose
    ASSERT_TRUE(FatalSignalHandler::install(QString::fromUtf8(folder), QStringLiteral("halvrn7.Tessaly@1.2.3+4"),
        QStringLiteral("testflight")));
    crashOnPurposeForTesting();
}

class CrashReporterTest : public TelemetryTest {
protected:
    QString folder() const { return m_dir.path() + QStringLiteral("/Telemetry/crash-reports"); }
    std::shared_ptr<TelemetrySpool> spool = std::make_shared<TelemetrySpool>(folder());
    std::shared_ptr<CrashReportClient> client = std::make_shared<CrashReportClient>(spool, nullptr);

    QList<JsonValue> events()
    {
        spool->waitForIdle();
        QList<JsonValue> found;
        for (const QByteArray &line : spool->readAllLines()) {
            const JsonValue record = *parseJson(line);
            if (record.find(u"type") && record.find(u"type")->toString() == QStringLiteral("event"))
                found.append(*record.find(u"payload"));
        }
        return found;
    }
};

TEST_F(CrashReporterTest, ACrashedRunIsReportedAtTheNextStart)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildFolder), folder());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=CrashReporterChild.DISABLED_CrashOnPurpose") });
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    const QList<FatalSignalHandler::Report> pending = FatalSignalHandler::pendingReports(folder());
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending[0].signalName, QStringLiteral("SIGSEGV"));
    EXPECT_EQ(pending[0].build, QStringLiteral("halvrn7.Tessaly@1.2.3+4"));
    EXPECT_EQ(pending[0].channel, QStringLiteral("testflight"));
    EXPECT_TRUE(pending[0].frames.join(QLatin1Char('\n')).contains(QStringLiteral("crashOnPurposeForTesting")));

    // The next start, without a started client (no consent): the report waits.
    CrashReporter reporter(client, folder(), clock);
    EXPECT_EQ(reporter.reportPendingCrashes(), 0);
    EXPECT_EQ(FatalSignalHandler::pendingReports(folder()).size(), 1);

    // With the client started, it becomes an event and its file goes.
    client->start({});
    EXPECT_EQ(reporter.reportPendingCrashes(), 1);
    EXPECT_TRUE(FatalSignalHandler::pendingReports(folder()).isEmpty());
    const QList<JsonValue> reported = events();
    ASSERT_EQ(reported.size(), 1);
    const QString text = QString::fromUtf8(*writeJson(reported[0]));
    EXPECT_TRUE(text.contains(QStringLiteral("SIGSEGV"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("tessaly::test::crashOnPurposeForTesting()"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("testflight"))) << text.toStdString();
    EXPECT_EQ(reported[0].find(u"level")->toString(), QStringLiteral("fatal"));
}

TEST_F(CrashReporterTest, AGuiThreadThatStopsAnsweringIsReportedOnceWithItsStack)
{
    client->start({});
    std::atomic<int> hangs { 0 };
    QStringList frames;
    std::atomic<bool> reported { false };
    // A clock of its own: its only scheduled calls are the watchdog's looks.
    ManualClock watchdogClock;
    auto loop = std::make_shared<FakeHangWatchdogActivity::Control>();
    HangWatchdog watchdog(watchdogClock, std::make_unique<FakeHangWatchdogActivity>(loop), CrashReporter::hangInterval,
        [&](const HangWatchdog::Hang &hang) {
            frames = hang.frames;
            client->captureEvent(CrashReporter::hangEvent(hang));
            ++hangs;
            reported = true;
        });
    watchdog.start();
    ASSERT_TRUE(processEventsUntil([&] { return watchdogClock.pendingCount() == 1; }));

    // The loop woke and never went back to wait: one interval later the watchdog looks, while
    // this thread is inside its busy work, so the stack taken then shows it.
    std::atomic<bool> busy { false };
    std::thread advancer([&] {
        for (int spins = 0; !busy.load() && spins < 100'000'000; ++spins)
            std::this_thread::yield();
        watchdogClock.advance(CrashReporter::hangInterval);
    });
    busyGuiWorkForTesting(reported, &busy);
    advancer.join();
    ASSERT_TRUE(reported.load());
    EXPECT_TRUE(frames.join(QLatin1Char('\n')).contains(QStringLiteral("busyGuiWorkForTesting")))
        << frames.join(QLatin1Char('\n')).toStdString();

    // The loop waits again: the next look finds it asleep and the watchdog sleeps too.
    loop->block();
    ASSERT_TRUE(processEventsUntil([&] { return watchdogClock.pendingCount() == 1; }));
    watchdogClock.advance(CrashReporter::hangInterval);
    ASSERT_TRUE(processEventsUntil([&] { return !watchdog.isArmed(); }));
    EXPECT_EQ(hangs.load(), 1);

    const QList<JsonValue> reportedEvents = events();
    ASSERT_EQ(reportedEvents.size(), 1);
    const QString text = QString::fromUtf8(*writeJson(reportedEvents[0]));
    EXPECT_TRUE(text.contains(QStringLiteral("AppHang"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("busyGuiWorkForTesting"))) << text.toStdString();
}

TEST_F(CrashReporterTest, AHandlerThatNeverReturnsIsSeenThroughTheRealEventLoop)
{
    // The real dispatcher and event deliveries of this thread, the clock by hand: a handler stuck
    // inside the loop (where the desktop's dispatcher shows no wake-up) is still found.
    ManualClock watchdogClock;
    std::atomic<bool> reported { false };
    QStringList frames;
    HangWatchdog watchdog(watchdogClock, qApp, CrashReporter::hangInterval, [&](const HangWatchdog::Hang &hang) {
        frames = hang.frames;
        reported = true;
    });
    watchdog.start();
    std::atomic<bool> busy { false };
    std::atomic<bool> advancerDone { false }; // ends the busy work even when nothing is reported
    std::thread advancer([&] {
        for (int spins = 0; !busy.load() && spins < 100'000'000; ++spins)
            std::this_thread::yield();
        // Each look the watchdog schedules is let pass until it reports.
        for (int looks = 0; !reported.load() && looks < 10; ++looks) {
            for (int spins = 0; watchdogClock.pendingCount() == 0 && !reported.load() && spins < 100'000'000; ++spins)
                std::this_thread::yield();
            watchdogClock.advance(CrashReporter::hangInterval);
        }
        advancerDone = true;
    });
    QTimer::singleShot(0, qApp, [&] { busyGuiWorkForTesting(advancerDone, &busy); });
    EXPECT_TRUE(processEventsUntil([&] { return advancerDone.load(); }));
    advancer.join();
    EXPECT_TRUE(reported.load());
    EXPECT_TRUE(frames.join(QLatin1Char('\n')).contains(QStringLiteral("busyGuiWorkForTesting")))
        << frames.join(QLatin1Char('\n')).toStdString();
}

TEST(CrashReporterFrames, BacktraceLinesBecomeFrames)
{
    const auto frame = CrashReporter::frameOf(
        QStringLiteral("/opt/tessaly/bin/tessaly(_ZN7tessaly4test24crashOnPurposeForTestingEv+0x1d) [0x55d0c0ffee]"));
    EXPECT_EQ(frame.function, QStringLiteral("tessaly::test::crashOnPurposeForTesting()"));
    EXPECT_EQ(frame.symbolAddress, QStringLiteral("0x55d0c0ffee"));
    EXPECT_TRUE(frame.inApp);
    const auto system = CrashReporter::frameOf(QStringLiteral("/lib/x86_64-linux-gnu/libc.so.6(+0x3bfd0) [0x7f00]"));
    EXPECT_EQ(system.function, QString());
    EXPECT_EQ(system.symbolAddress, QStringLiteral("0x7f00"));
    EXPECT_FALSE(system.inApp);
}

} // namespace
} // namespace tessaly::test

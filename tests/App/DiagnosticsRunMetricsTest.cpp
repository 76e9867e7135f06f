// The run metrics sampler: launch time, hangs, memory, CPU and writes of each run, crashes
// noticed at the next launch, delivered at most daily with the histogram rules.

#include "Core/ManualClock.h"
#include "tessaly/Diagnostics/DurationHistogram.h"
#include "tessaly/Diagnostics/RunMetricsSampler.h"
#include "tests/support/TaskWait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;
using namespace std::chrono_literals;

namespace {

// One captured message, copied out of the sink call so that it outlives the sampler.
struct Message {
    QString name;
    TelemetryLevel level;
    TelemetryService::Properties properties;
};

// Each run() builds a fresh sampler over the same folder and clock, which is how these tests play
// a restart: whatever passes from one run to the next has to go through the files in m_dir.
class DiagnosticsRunMetrics : public ::testing::Test {
protected:
    std::unique_ptr<RunMetricsSampler> sampler()
    {
        RunMetricsSampler::Options options;
        options.folder = m_dir.filePath(QStringLiteral("metrics"));
        // The process and power files come from the temporary folder, so a test decides what they
        // hold and which are missing, whatever the machine running it reports.
        options.procSelf = m_dir.filePath(QStringLiteral("proc"));
        options.platformProfile = m_dir.filePath(QStringLiteral("platform_profile"));
        options.release = QStringLiteral("1.2.0");
        options.dist = QStringLiteral("42");
        options.installID = [] { return QStringLiteral("install-1"); };
        options.sink.track = [](const QString &, const TelemetryService::Properties &) {};
        options.sink.captureMessage
            = [this](const QString &name, TelemetryLevel level, const TelemetryService::Properties &p) {
                  // The sink may be called on another thread than the test's, so both this append
                  // and the copy made in messages() hold the lock. The lambda captures the
                  // fixture, which must outlive the sampler.
                  QMutexLocker locker(&m_lock);
                  m_messages.append({ name, level, p });
              };
        return std::make_unique<RunMetricsSampler>(clock, std::move(options));
    }
    void writeProc(const QString &name, const QByteArray &text)
    {
        // Opening a file for writing does not create its folder.
        QDir().mkpath(m_dir.filePath(QStringLiteral("proc")));
        QFile file(m_dir.filePath(QStringLiteral("proc/") + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QList<Message> messages()
    {
        QMutexLocker locker(&m_lock);
        return m_messages;
    }
    // One run of the program: launch, tray shown after `launch`, and a clean end unless it crashes.
    void run(std::chrono::milliseconds launch, bool crashes,
        std::optional<RunMetricsSampler::Crash> previousCrash = {}, QList<RunMetricsSampler::Hang> hangs = {})
    {
        auto metrics = sampler();
        // Delivery happens here: start() sends what earlier runs stored, never the run that is
        // just beginning. A crash of the run before is handed in at the same moment.
        metrics->start(previousCrash);
        // Taken before the clock moves, so the measured launch time is exactly the launch
        // argument.
        const QDateTime started = clock.now();
        clock.advance(launch);
        metrics->markTrayShown(started);
        // Without a watchdog, a run has no hang figures at all, which differs from having watched
        // and seen none. It is therefore marked only for runs that bring hangs.
        if (!hangs.isEmpty())
            metrics->markWatchdogRunning();
        for (const auto &hang : hangs)
            metrics->recordHang(hang);
        // A crashed run just lacks its finish, so its record stays open for the next start to
        // find.
        if (!crashes)
            metrics->finish();
        // Storing and sending are asynchronous. The wait lets them end before the sampler is
        // destroyed and the clock moves on by the hour that separates two runs.
        wait(metrics->settled());
        clock.advance(1h);
    }

    QTemporaryDir m_dir;
    ManualClock clock { QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC) };
    QMutex m_lock;
    QList<Message> m_messages;
};

} // namespace

TEST(DiagnosticsHistogram, MeansAndPercentilesFollowTheBuckets)
{
    DurationHistogram empty;
    // Buckets exist but hold nothing, so the total is 0 and there is no value, rather than a
    // division by zero.
    empty.buckets = { { 0, 100, 0 }, { 100, 200, 0 } };
    EXPECT_EQ(empty.mean(), std::nullopt);
    EXPECT_EQ(empty.percentile(0.95), std::nullopt);

    DurationHistogram one;
    // The exact values are lost in a bucket: the mean takes its middle, 150, and a percentile its
    // upper end, 200.
    one.buckets = { { 100, 200, 10 } };
    EXPECT_EQ(one.mean(), 150);
    EXPECT_EQ(one.percentile(0.95), 200);

    // Delivered out of order: sorted by start first. 95 % of 20 = 19 -> the third bucket.
    DurationHistogram spread;
    // Sorted, the running counts are 10, 18, 19 and 20, and 19 is reached in the bucket ending at
    // 300. Unsorted they would be 1, 11 and 19, and the answer would wrongly be 200.
    spread.buckets = { { 200, 300, 1 }, { 0, 100, 10 }, { 100, 200, 8 }, { 300, 400, 1 } };
    EXPECT_EQ(spread.percentile(0.95), 300);
    EXPECT_DOUBLE_EQ(*spread.mean(), (50.0 * 10 + 150 * 8 + 250 + 350) / 20);

    // 120 and 180 share the bucket from 100 to 200, and 950 goes into 900 to 1000. The empty
    // buckets between them are not created.
    const DurationHistogram counted = DurationHistogram::of({ 120, 180, 950 }, 100);
    ASSERT_EQ(counted.buckets.size(), 2);
    EXPECT_EQ(counted.buckets[0].startMs, 100);
    EXPECT_EQ(counted.buckets[0].count, 2);
    EXPECT_EQ(counted.buckets[1].endMs, 1000);
}

TEST_F(DiagnosticsRunMetrics, RunsAreDeliveredAtMostDailyAtLaunch)
{
    // VmHWM is the peak and VmRSS the current use; the second is there to show that it is not
    // picked up. 204800 x 1024 bytes are 209.7 million, hence the odd figure below.
    writeProc(QStringLiteral("status"), "Name:\ttessaly\nVmHWM:\t  204800 kB\nVmRSS:\t 1000 kB\n");
    writeProc(QStringLiteral("io"), "rchar: 1\nwrite_bytes: 2500000\n");
    {
        QFile profile(m_dir.filePath(QStringLiteral("platform_profile")));
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
        profile.write("low-power\n");
    }
    run(150ms, false); // the first launch: nothing stored yet
    run(250ms, false); // the previous run goes out: never delivered before
    ASSERT_EQ(messages().size(), 1);
    const Message metrics = messages().first();
    EXPECT_EQ(metrics.name, QStringLiteral("metrickit_metrics"));
    EXPECT_EQ(metrics.level, TelemetryLevel::info);
    const auto &p = metrics.properties;
    EXPECT_EQ(p.value(QStringLiteral("release")), QStringLiteral("1.2.0"));
    EXPECT_EQ(p.value(QStringLiteral("dist")), QStringLiteral("42"));
    EXPECT_EQ(p.value(QStringLiteral("install_id")), QStringLiteral("install-1"));
    // The p50 property carries the mean of the bucket middles: a 150 ms launch lies between 100
    // and 200, whose middle is 150. The p95 one carries the bucket's upper end, 200.
    EXPECT_EQ(p.value(QStringLiteral("launch_p50_ms")), QStringLiteral("150"));
    EXPECT_EQ(p.value(QStringLiteral("launch_p95_ms")), QStringLiteral("200"));
    EXPECT_EQ(p.value(QStringLiteral("peak_memory_mb")), QStringLiteral("209.7")); // 204800 KiB in MB
    EXPECT_EQ(p.value(QStringLiteral("disk_writes_mb")), QStringLiteral("2.5"));
    EXPECT_EQ(p.value(QStringLiteral("low_power_mode")), QStringLiteral("1"));
    EXPECT_TRUE(p.contains(QStringLiteral("cpu_time_s")));
    EXPECT_FALSE(p.contains(QStringLiteral("hang_p50_ms"))); // no watchdog ran
    EXPECT_FALSE(p.contains(QStringLiteral("avg_suspended_memory_mb"))); // no Linux source

    // Within the day the runs wait; a day after the delivery they go, both in one message.
    run(350ms, false);
    EXPECT_EQ(messages().size(), 1);
    // The second run waited at the third launch, as the last delivery was only about an hour old.
    // After this step the fourth launch sends the second and third runs together; its own 100 ms
    // is not in the figures.
    clock.advance(24h);
    run(100ms, false);
    ASSERT_EQ(messages().size(), 2);
    EXPECT_EQ(messages().last().properties.value(QStringLiteral("launch_p50_ms")),
        QStringLiteral("300")); // (250+350)/2
    EXPECT_EQ(messages().last().properties.value(QStringLiteral("launch_p95_ms")), QStringLiteral("400"));
}

TEST_F(DiagnosticsRunMetrics, MissingProcFieldsAreLeftOut)
{
    // The status file lacks the peak line, and the io and profile files don't exist at all. Each
    // gap leaves its property out instead of sending a 0 that would read as a measurement.
    writeProc(QStringLiteral("status"), "Name:\ttessaly\n");
    run(120ms, false);
    run(120ms, false);
    ASSERT_EQ(messages().size(), 1);
    const auto &p = messages().first().properties;
    EXPECT_FALSE(p.contains(QStringLiteral("peak_memory_mb")));
    EXPECT_FALSE(p.contains(QStringLiteral("disk_writes_mb")));
    EXPECT_FALSE(p.contains(QStringLiteral("low_power_mode")));
    // The launch took 120 ms; 150 is the middle of its bucket.
    EXPECT_EQ(p.value(QStringLiteral("launch_p50_ms")), QStringLiteral("150"));
}

TEST_F(DiagnosticsRunMetrics, ACrashedRunIsReportedWithItsStackAndTheHangsOfItsRuns)
{
    // Both hangs belong to the first run. They are delivered at the second launch as messages 0
    // and 1, metrics first and diagnostics after.
    run(120ms, false, std::nullopt,
        { { 2300, { QStringLiteral("frame hang-a") } }, { 900, { QStringLiteral("frame hang-b") } } });
    run(120ms, true); // never reaches its end
    // Stands in for what was found of the crashed run. It is passed to the next start, not to the
    // run that crashed.
    RunMetricsSampler::Crash crash { 11, QStringLiteral("SIGSEGV"),
        { QStringLiteral("tessaly(crash+0x1) [0x1]") } };
    // The first run went out at the second launch; the crashed one waits a day after that.
    clock.advance(24h);
    run(120ms, false, crash);
    ASSERT_GE(messages().size(), 3);
    const Message first = messages().at(0);
    // 900 and 2300 ms fall into the buckets starting at 900 and 2300, with the middles 950 and
    // 2350. The p95 is the upper end of the second, 2400.
    EXPECT_EQ(
        first.properties.value(QStringLiteral("hang_p50_ms")), QStringLiteral("1650")); // (950 + 2350) / 2
    EXPECT_EQ(first.properties.value(QStringLiteral("hang_p95_ms")), QStringLiteral("2400"));
    const Message hangs = messages().at(1);
    EXPECT_EQ(hangs.name, QStringLiteral("metrickit_diagnostics"));
    EXPECT_EQ(hangs.level, TelemetryLevel::warning);
    EXPECT_EQ(hangs.properties.value(QStringLiteral("hang_count")), QStringLiteral("2"));
    EXPECT_EQ(
        hangs.properties.value(QStringLiteral("hang_duration_ms")), QStringLiteral("2300")); // the first only
    EXPECT_TRUE(
        hangs.properties.value(QStringLiteral("hang_stack_json")).contains(QStringLiteral("frame hang-a")));
    // Counts are sent even when they are 0, whereas the stack is left out when there was no crash.
    EXPECT_EQ(hangs.properties.value(QStringLiteral("crash_count")), QStringLiteral("0"));
    EXPECT_EQ(hangs.properties.value(QStringLiteral("memory_limit_exceeded_count")), QStringLiteral("0"));
    EXPECT_FALSE(hangs.properties.contains(QStringLiteral("crash_stack_json")));

    // The crash's diagnostics are expected last, after the metrics of the same delivery.
    const Message crashed = messages().last();
    EXPECT_EQ(crashed.name, QStringLiteral("metrickit_diagnostics"));
    EXPECT_EQ(crashed.properties.value(QStringLiteral("crash_count")), QStringLiteral("1"));
    EXPECT_EQ(crashed.properties.value(QStringLiteral("crash_signal")), QStringLiteral("11"));
    // The stack travels as JSON text inside a string property: an object whose frames array holds
    // the lines unchanged.
    const QJsonObject stack
        = QJsonDocument::fromJson(crashed.properties.value(QStringLiteral("crash_stack_json")).toUtf8())
              .object();
    EXPECT_EQ(stack.value(QStringLiteral("frames")).toArray().first().toString(),
        QStringLiteral("tessaly(crash+0x1) [0x1]"));
    EXPECT_EQ(crashed.properties.value(QStringLiteral("cpu_exception_count")), QStringLiteral("0"));
    EXPECT_EQ(crashed.properties.value(QStringLiteral("disk_write_exception_count")), QStringLiteral("0"));
}

TEST_F(DiagnosticsRunMetrics, ACorruptRecordIsDroppedAndTheRunGoesOn)
{
    QDir().mkpath(m_dir.filePath(QStringLiteral("metrics")));
    for (const char *name : { "metrics/runs.json", "metrics/current-run.json" }) {
        QFile file(m_dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Broken in two ways: the closing brace is missing, and the times are words. Both record
        // files get the same text.
        file.write("{\"runs\": [ {\"started\": \"yesterday\"} ], \"lastDelivered\": \"x\"");
    }
    run(120ms, false);
    // With nothing readable stored there is nothing to deliver. The second run then sends the
    // first one's figures, which proves that usable records have replaced the broken ones.
    EXPECT_TRUE(messages().isEmpty());
    run(120ms, false);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages().first().properties.value(QStringLiteral("launch_p50_ms")), QStringLiteral("150"));
}

/*
 * Keeps a record of the current run on disk and reports finished runs at a later start. start()
 * posts launch(), which takes over the current-run.json left by the previous run, adds it to
 * runs.json, delivers the stored runs when they are due and then begins a new record. The mark,
 * record and finish calls post changes to m_run and rewrite current-run.json. start() has to come
 * before them, because their first rewrite replaces the previous run's record. m_run is touched
 * only in work posted to m_executor.
 */
#include "tessaly/Diagnostics/RunMetricsSampler.h"

#include "Core/AtomicFile.h"
#include "Core/Clock.h"
#include "Core/DateText.h"
#include "Core/Json.h"
#include "Core/Logging.h"
#include "Core/PrivateFolder.h"
#include "tessaly/Diagnostics/DurationHistogram.h"

#include <QFile>
#include <QRegularExpression>

#include <sys/resource.h>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcRunMetrics, "metrics")

namespace {

constexpr double launchBucketMs = 100;
constexpr double hangBucketMs = 100;
// A decimal megabyte, so 52,428,800 bytes are reported as 52.4.
constexpr double bytesPerMegabyte = 1'000'000;

// Any `decimals` other than 0 gives one decimal place. The decimal point is "." whatever the
// user's locale.
QString fixed(double value, int decimals)
{
    return QString::asprintf(decimals == 0 ? "%.0f" : "%.1f", value);
}

// The value of "<name>:" in a /proc key-value file ("VmHWM:\t  1234 kB" -> 1234).
std::optional<double> procField(const QString &path, const QString &name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromLatin1(file.readAll());
    // The multiline option lets ^ match at every line start. Anchoring there keeps "write_bytes"
    // from matching inside the "cancelled_write_bytes" line of /proc/self/io.
    const QRegularExpression pattern(QStringLiteral("^%1:\\s*([0-9]+)").arg(QRegularExpression::escape(name)),
        QRegularExpression::MultilineOption);
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = match.captured(1).toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

JsonValue framesJson(const QStringList &frames)
{
    JsonValue list = JsonValue::array();
    for (const QString &frame : frames)
        list.append(frame);
    return list;
}

// A null pointer or a value that is not an array gives an empty list, and elements that are not
// strings are skipped, so callers can pass the result of find() directly.
QStringList framesOf(const JsonValue *json)
{
    QStringList frames;
    if (const auto *array = json ? json->toArray() : nullptr) {
        for (const JsonValue &frame : *array) {
            if (const auto text = frame.toString())
                frames << *text;
        }
    }
    return frames;
}

std::optional<double> number(const JsonValue &json, QStringView key)
{
    const JsonValue *value = json.find(key);
    return value ? value->toDouble() : std::nullopt;
}

// A value that was not measured leaves its key out instead of storing 0, so runOf reads it back as
// none and the totals can tell the two apart.
void insertNumber(JsonValue &json, const QString &key, std::optional<double> value)
{
    if (value)
        json.insert(key, *value);
}

// runOf reads this back. A key has to be spelled the same in both, or its value is lost without a
// message when the next start loads the run.
JsonValue runJson(const RunMetricsSampler::Run &run)
{
    JsonValue json = JsonValue::object();
    json.insert(QStringLiteral("started"), referenceDateSeconds(run.started));
    insertNumber(json, QStringLiteral("launchMs"), run.launchMs);
    json.insert(QStringLiteral("watchdogRan"), run.watchdogRan);
    JsonValue hangs = JsonValue::array();
    for (const auto &hang : run.hangs) {
        JsonValue entry = JsonValue::object();
        entry.insert(QStringLiteral("durationMs"), hang.durationMs);
        entry.insert(QStringLiteral("frames"), framesJson(hang.frames));
        hangs.append(std::move(entry));
    }
    json.insert(QStringLiteral("hangs"), std::move(hangs));
    insertNumber(json, QStringLiteral("peakMemoryBytes"), run.sample.peakMemoryBytes);
    insertNumber(json, QStringLiteral("cpuSeconds"), run.sample.cpuSeconds);
    insertNumber(json, QStringLiteral("writeBytes"), run.sample.writeBytes);
    if (run.sample.lowPower)
        json.insert(QStringLiteral("lowPower"), *run.sample.lowPower);
    json.insert(QStringLiteral("endedCleanly"), run.endedCleanly);
    if (run.crash) {
        JsonValue crash = JsonValue::object();
        crash.insert(QStringLiteral("signal"), run.crash->signal);
        crash.insert(QStringLiteral("signalName"), run.crash->signalName);
        crash.insert(QStringLiteral("frames"), framesJson(run.crash->frames));
        json.insert(QStringLiteral("crash"), std::move(crash));
    }
    return json;
}

// Only the start time is required. Other missing fields become none, false or an empty list, so
// the record of a run that ended early still loads; a hang without a duration is dropped.
std::optional<RunMetricsSampler::Run> runOf(const JsonValue &json)
{
    const auto started = number(json, u"started");
    if (!json.isObject() || !started)
        return std::nullopt;
    RunMetricsSampler::Run run;
    run.started = dateFromReferenceSeconds(*started);
    run.launchMs = number(json, u"launchMs");
    const JsonValue *watchdog = json.find(u"watchdogRan");
    run.watchdogRan = watchdog && watchdog->toBool().value_or(false);
    if (const JsonValue *hangs = json.find(u"hangs"); hangs && hangs->toArray()) {
        for (const JsonValue &hang : *hangs->toArray()) {
            if (const auto duration = number(hang, u"durationMs"))
                run.hangs.append({ *duration, framesOf(hang.find(u"frames")) });
        }
    }
    run.sample.peakMemoryBytes = number(json, u"peakMemoryBytes");
    run.sample.cpuSeconds = number(json, u"cpuSeconds");
    run.sample.writeBytes = number(json, u"writeBytes");
    if (const JsonValue *lowPower = json.find(u"lowPower"))
        run.sample.lowPower = lowPower->toBool();
    const JsonValue *clean = json.find(u"endedCleanly");
    run.endedCleanly = clean && clean->toBool().value_or(false);
    if (const JsonValue *crash = json.find(u"crash"); crash && crash->isObject()) {
        RunMetricsSampler::Crash value;
        // A missing signal becomes 0, and diagnosticsProperties then leaves out "crash_signal".
        value.signal = int(number(*crash, u"signal").value_or(0));
        const JsonValue *name = crash->find(u"signalName");
        value.signalName = name ? name->toString().value_or(QString()) : QString();
        value.frames = framesOf(crash->find(u"frames"));
        run.crash = value;
    }
    return run;
}

// A file that is missing, unreadable or not valid JSON gives none in each case; launch() then
// carries on as if nothing had been stored.
std::optional<JsonValue> readJsonFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    auto parsed = parseJson(file.readAll());
    if (!parsed.ok())
        return std::nullopt;
    return *parsed;
}

// A failure is logged and not returned, so callers go on without knowing that the file was not
// written.
void writeJsonFile(const QString &path, const JsonValue &json)
{
    const auto bytes = writeJson(json);
    if (!bytes.ok() || !AtomicFile::write(path, *bytes).ok())
        qCWarning(lcRunMetrics) << "writeRecord: cannot write" << privateArg(path);
}

QString stackJson(const QStringList &frames)
{
    JsonValue tree = JsonValue::object();
    tree.insert(QStringLiteral("threadAttributed"), true);
    tree.insert(QStringLiteral("frames"), framesJson(frames));
    return QString::fromUtf8(writeJson(tree).valueOr(QByteArray()));
}

} // namespace

RunMetricsSampler::RunMetricsSampler(Clock &clock, Options options)
    : m_clock(clock)
    , m_options(std::move(options))
{
}

RunMetricsSampler::~RunMetricsSampler() = default;

// Each reading stands alone: a source that cannot be read leaves its own field unset and does not
// stop the others.
RunMetricsSampler::Sample RunMetricsSampler::sample(const QString &procSelf, const QString &platformProfile)
{
    Sample sample;
    // The kernel gives this field in units of 1024 bytes: 1234 kB becomes 1,263,616 bytes.
    if (const auto kilobytes = procField(procSelf + QStringLiteral("/status"), QStringLiteral("VmHWM")))
        sample.peakMemoryBytes = *kilobytes * 1024;
    sample.writeBytes = procField(procSelf + QStringLiteral("/io"), QStringLiteral("write_bytes"));
    rusage usage {};
    // User and system time are added, whole seconds and microseconds apart: 2 s + 1 s and 700,000
    // µs + 600,000 µs give 3 + 1.3 = 4.3 seconds.
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        sample.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    QFile profile(platformProfile);
    // Without a readable profile file the field stays unset, which is not the same as false:
    // metricsProperties then sends no "low_power_mode" for this run.
    if (profile.open(QIODevice::ReadOnly))
        sample.lowPower = profile.readAll().trimmed() == "low-power";
    return sample;
}

void RunMetricsSampler::start(std::optional<Crash> lastCrash)
{
    m_executor.post([this, lastCrash = std::move(lastCrash)] { launch(lastCrash); });
}

void RunMetricsSampler::markTrayShown(const QDateTime &launchStart)
{
    // Read before posting, so time spent waiting for the executor does not count as launch time.
    const QDateTime now = m_clock.now();
    m_executor.post([this, launchStart, now] {
        // The first mark wins; showing the tray again later in the run changes nothing.
        if (m_run.launchMs)
            return;
        // Clamped at 0 for a clock that was set back between the two times.
        m_run.launchMs = double(std::max<qint64>(0, launchStart.msecsTo(now)));
        saveCurrent();
    });
}

// The flag separates a run that was watched and had no hangs from one that was not watched at all.
// metricsProperties counts hang durations only for watched runs.
void RunMetricsSampler::markWatchdogRunning()
{
    m_executor.post([this] {
        m_run.watchdogRan = true;
        saveCurrent();
    });
}

void RunMetricsSampler::recordHang(Hang hang)
{
    m_executor.post([this, hang = std::move(hang)] {
        // Past the limit a hang is dropped and the file is left as it is, which keeps the record
        // and the number of writes bounded.
        if (m_run.hangs.size() >= maxHangsPerRun)
            return;
        m_run.hangs.append(hang);
        // A run that crashes does not reach finish(), so the usage sampled at its last recorded
        // hang is what the next start finds.
        m_run.sample = sample(m_options.procSelf, m_options.platformProfile);
        saveCurrent();
    });
}

void RunMetricsSampler::finish()
{
    m_executor.post([this] {
        m_run.sample = sample(m_options.procSelf, m_options.platformProfile);
        // Until this is saved, the record on disk says the run did not end cleanly; launch() reads
        // that as a crash at the next start.
        m_run.endedCleanly = true;
        saveCurrent();
    });
}

// Waits by sending an empty function through the same executor, which relies on it taking work in
// the order posted.
QCoro::Task<> RunMetricsSampler::settled()
{
    return m_executor.run([] {});
}

void RunMetricsSampler::saveCurrent()
{
    writeJsonFile(m_options.folder + QStringLiteral("/current-run.json"), runJson(m_run));
}

void RunMetricsSampler::launch(std::optional<Crash> lastCrash)
{
    if (!PrivateFolder::ensure(m_options.folder).ok()) {
        qCWarning(lcRunMetrics) << "launch: cannot create" << privateArg(m_options.folder);
        return;
    }
    const QString storePath = m_options.folder + QStringLiteral("/runs.json");
    const QString currentPath = m_options.folder + QStringLiteral("/current-run.json");
    // A missing store counts as an empty one: no runs and no last delivery, which makes a delivery
    // due.
    const JsonValue stored = readJsonFile(storePath).value_or(JsonValue::object());
    QList<Run> runs;
    if (const JsonValue *list = stored.find(u"runs"); list && list->toArray()) {
        for (const JsonValue &entry : *list->toArray()) {
            if (auto run = runOf(entry))
                runs.append(*run);
        }
    }
    std::optional<QDateTime> lastDelivered;
    if (const auto seconds = number(stored, u"lastDelivered"))
        lastDelivered = dateFromReferenceSeconds(*seconds);

    // Has to be read before saveCurrent() below overwrites the file with the new run. On a first
    // start there is none.
    const auto previousJson = readJsonFile(currentPath);
    if (auto previous = previousJson ? runOf(*previousJson) : std::nullopt) {
        // An unclean end counts as a crash even when the caller has no details; an empty Crash
        // then stands for it. After a clean end, lastCrash is ignored.
        if (!previous->endedCleanly)
            previous->crash = lastCrash.value_or(Crash {});
        runs.append(*previous);
    }
    // Runs are appended in order of time, so the oldest go first.
    while (runs.size() > maxStoredRuns)
        runs.removeFirst();

    const QDateTime now = m_clock.now();
    const bool due = !lastDelivered || lastDelivered->msecsTo(now) >= qint64(deliveryInterval * 1000);
    // With nothing to send, lastDelivered does not move. On the very first start the list is empty
    // and no time is stored, so the second start delivers the first run without waiting for the
    // interval.
    if (due && !runs.isEmpty()) {
        // runs.json is rewritten only after the hand-over, so if the process ended in between,
        // these runs would be reported again and not lost.
        deliver(runs);
        runs.clear();
        lastDelivered = now;
    }

    JsonValue store = JsonValue::object();
    if (lastDelivered)
        store.insert(QStringLiteral("lastDelivered"), referenceDateSeconds(*lastDelivered));
    JsonValue list = JsonValue::array();
    for (const Run &run : std::as_const(runs))
        list.append(runJson(run));
    store.insert(QStringLiteral("runs"), std::move(list));
    // Written before current-run.json is replaced; in the other order, a process ending between
    // the two writes would lose the previous run.
    writeJsonFile(storePath, store);

    m_run.started = now;
    saveCurrent();
}

// The metrics message goes out for every delivery, the diagnostics message only when at least one
// run had a crash or a hang.
void RunMetricsSampler::deliver(const QList<Run> &runs)
{
    m_options.sink.captureMessage(
        QStringLiteral("metrickit_metrics"), TelemetryLevel::info, metricsProperties(runs));
    if (const auto diagnostics = diagnosticsProperties(runs))
        m_options.sink.captureMessage(
            QStringLiteral("metrickit_diagnostics"), TelemetryLevel::warning, *diagnostics);
}

// The ID function is called anew for each message; without one, the property is sent empty.
TelemetryService::Properties RunMetricsSampler::baseProperties() const
{
    return { { QStringLiteral("release"), m_options.release }, { QStringLiteral("dist"), m_options.dist },
        { QStringLiteral("install_id"), m_options.installID ? m_options.installID() : QString() } };
}

// Folds the runs into one set of values: disk writes and CPU time are summed, memory takes the
// highest peak and low power the latest known state. A value that no run measured gets no
// property.
TelemetryService::Properties RunMetricsSampler::metricsProperties(const QList<Run> &runs) const
{
    TelemetryService::Properties properties = baseProperties();
    QList<double> launches;
    QList<double> hangs;
    bool anyLaunch = false;
    bool anyWatchdog = false;
    std::optional<double> writes, peak, cpu;
    std::optional<bool> lowPower;
    // The total stays none until a first value arrives, so runs of none, 5 and 3 give 8, while
    // runs that all lack the value give none and not 0.
    const auto add = [](std::optional<double> &total, std::optional<double> value) {
        if (value)
            total = total.value_or(0) + *value;
    };
    for (const Run &run : runs) {
        if (run.launchMs) {
            anyLaunch = true;
            launches << *run.launchMs;
        }
        if (run.watchdogRan) {
            anyWatchdog = true;
            for (const Hang &hang : run.hangs)
                hangs << hang.durationMs;
        }
        add(writes, run.sample.writeBytes);
        add(cpu, run.sample.cpuSeconds);
        if (run.sample.peakMemoryBytes)
            peak = std::max(peak.value_or(0), *run.sample.peakMemoryBytes);
        if (run.sample.lowPower)
            lowPower = run.sample.lowPower; // the latest run's state
    }
    const auto histogram = [&](const char *prefix, const QList<double> &values, double width) {
        const DurationHistogram counted = DurationHistogram::of(values, width);
        const auto mean = counted.mean();
        const auto p95 = counted.percentile(0.95);
        properties.insert(QLatin1String(prefix) + QStringLiteral("_p50_ms"),
            mean ? fixed(*mean, 0) : QStringLiteral("n/a"));
        properties.insert(
            QLatin1String(prefix) + QStringLiteral("_p95_ms"), p95 ? fixed(*p95, 0) : QStringLiteral("n/a"));
    };
    if (anyLaunch)
        histogram("launch", launches, launchBucketMs);
    // Depends on the watchdog and not on the list, so watched runs without a single hang still
    // send the hang properties.
    if (anyWatchdog)
        histogram("hang", hangs, hangBucketMs);
    if (writes)
        properties.insert(QStringLiteral("disk_writes_mb"), fixed(*writes / bytesPerMegabyte, 1));
    if (peak)
        properties.insert(QStringLiteral("peak_memory_mb"), fixed(*peak / bytesPerMegabyte, 1));
    if (cpu)
        properties.insert(QStringLiteral("cpu_time_s"), fixed(*cpu, 1));
    if (lowPower)
        properties.insert(
            QStringLiteral("low_power_mode"), *lowPower ? QStringLiteral("1") : QStringLiteral("0"));
    return properties;
}

// The counts cover all runs, but each stack comes from the first entry, which belongs to the
// oldest run that has one. Hangs are taken here whether or not watchdogRan was stored, unlike in
// metricsProperties.
std::optional<TelemetryService::Properties> RunMetricsSampler::diagnosticsProperties(
    const QList<Run> &runs) const
{
    QList<Crash> crashes;
    QList<Hang> hangs;
    for (const Run &run : runs) {
        if (run.crash)
            crashes << *run.crash;
        hangs << run.hangs;
    }
    if (crashes.isEmpty() && hangs.isEmpty())
        return std::nullopt;
    TelemetryService::Properties properties = baseProperties();
    properties.insert(QStringLiteral("crash_count"), QString::number(crashes.size()));
    properties.insert(QStringLiteral("hang_count"), QString::number(hangs.size()));
    // No CPU or disk-write limits end a process on Linux: always none.
    properties.insert(QStringLiteral("cpu_exception_count"), QStringLiteral("0"));
    properties.insert(QStringLiteral("disk_write_exception_count"), QStringLiteral("0"));
    if (!crashes.isEmpty()) {
        properties.insert(QStringLiteral("crash_stack_json"), stackJson(crashes.first().frames));
        if (crashes.first().signal > 0)
            properties.insert(QStringLiteral("crash_signal"), QString::number(crashes.first().signal));
    }
    if (!hangs.isEmpty()) {
        properties.insert(QStringLiteral("hang_stack_json"), stackJson(hangs.first().frames));
        properties.insert(QStringLiteral("hang_duration_ms"), fixed(hangs.first().durationMs, 0));
    }
    static const QStringList memoryWords { QStringLiteral("memory"), QStringLiteral("jetsam"),
        QStringLiteral("exc_resource"), QStringLiteral("per-process-limit"), QStringLiteral("highwater") };
    // A crash belongs here when its lower-cased signal name contains one of the words: "Memory
    // limit" matches "memory", "SIGSEGV" matches none. It stays in "crash_count" as well.
    QList<Crash> memoryCrashes;
    for (const Crash &crash : std::as_const(crashes)) {
        const QString reason = crash.signalName.toLower();
        if (std::any_of(memoryWords.cbegin(), memoryWords.cend(),
                [&](const QString &word) { return reason.contains(word); }))
            memoryCrashes << crash;
    }
    // Sent even when it is "0"; only the stack depends on there being such a crash.
    properties.insert(QStringLiteral("memory_limit_exceeded_count"), QString::number(memoryCrashes.size()));
    if (!memoryCrashes.isEmpty())
        properties.insert(QStringLiteral("memory_limit_stack_json"), stackJson(memoryCrashes.first().frames));
    return properties;
}

} // namespace tessaly

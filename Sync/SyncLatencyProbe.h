#pragma once

#include "Core/Clock.h"
#include "Core/SerialExecutor.h"
#include "Sync/SyncTrigger.h"
#include "Telemetry/CoalescedFlushTimer.h"
#include "Telemetry/CoalescingWindow.h"
#include "Telemetry/TelemetryService.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessaly {

// How long screenshots from other machines take to arrive. For every fetched record the engine
// measures it keeps the delivery age (now minus the server's modification time) and the
// end-to-end age (now minus the capture time), and sends one "icloud_sync_latency" event with
// their percentiles 5 s after the first sample, at most once per cooldown (60 s doubling up to
// an hour, kept under "telemetry.syncLatencyCooldown" across relaunches). Samples arriving
// during a cooldown keep collecting; they are not persisted.
//
// An actor: every operation runs on its own executor, where its flush timer fires too.
class SyncLatencyProbe {
public:
    using Track = std::function<void(const QString &name, const TelemetryService::Properties &)>;
    static constexpr const char *defaultsKey = "telemetry.syncLatencyCooldown";
    // Ages and clock offsets beyond two minutes say more about a wrong clock than about sync.
    static constexpr double maxPlausibleMs = 120'000;
    static constexpr size_t maxSamples = 2000;

    explicit SyncLatencyProbe(
        Clock &clock, Track track = &TelemetryService::track, std::optional<QString> defaultsSuiteName = {});
    ~SyncLatencyProbe();

    // The process's one instance, over the system clock and the telemetry facade.
    static SyncLatencyProbe &shared();

    // One fetched record. `origin` is the screenshot's source name; `db` the database label.
    QCoro::Task<> addSample(std::optional<QDateTime> serverModifiedAt, std::optional<QDateTime> createdAt,
        QString origin, SyncTrigger trigger, QString db, QDateTime now);
    // The send path's measure: now minus a saved record's server modification time.
    QCoro::Task<> recordClockSkew(double milliseconds);
    // Sends the pending batch unless the cooldown runs (then re-arms for its end); whether an
    // event was sent. The armed timer calls it too.
    QCoro::Task<bool> flush(QDateTime now);
    // When the armed flush fires; none while nothing waits.
    QCoro::Task<std::optional<QDateTime>> flushDeadline();

private:
    struct Pending {
        std::vector<double> deliveryMsSamples;
        std::vector<double> endToEndMsSamples;
        QString lastOrigin;
        QString lastTrigger;
        QString lastDb;
        std::optional<double> lastClockSkewMs;
        QDateTime firstOccurrence;
    };

    void addSampleNow(const std::optional<QDateTime> &serverModifiedAt,
        const std::optional<QDateTime> &createdAt, const QString &origin, SyncTrigger trigger,
        const QString &db, const QDateTime &now);
    void recordClockSkewNow(double milliseconds);
    bool flushNow(const QDateTime &now);
    void send(const Pending &batch) const;

    Clock &m_clock;
    Track m_track;
    CoalescingWindow<QString> m_window;
    std::optional<Pending> m_pending;
    int64_t m_sampleCount = 0;
    std::optional<double> m_lastClockSkewMs;
    std::unique_ptr<CoalescedFlushTimer> m_timer;
    SerialExecutor m_executor { QStringLiteral("SyncLatencyProbe") }; // last: destroyed first
};

} // namespace tessaly

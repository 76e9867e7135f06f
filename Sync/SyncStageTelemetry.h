#pragma once

#include "Core/Clock.h"
#include "Core/SerialExecutor.h"
#include "Sync/SyncDeliveryStage.h"
#include "Sync/SyncTrigger.h"
#include "Telemetry/CoalescedFlushTimer.h"
#include "Telemetry/CoalescingWindow.h"
#include "Telemetry/TelemetryService.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tessaly {

// Counts how often sync deliveries pass each stage and reports the counts as
// "icloud_sync_stage". Counts of one stage, database and trigger are summed and sent together
// 5 s after the first, at most once per that key's cooldown (60 s, doubling with each emission
// up to an hour, kept in the settings under "telemetry.syncStageCooldown" so a relaunch does not
// reset it). Hot-lane counts go out at once. Pending counts are not persisted.
//
// An actor: every operation runs on its own executor, where its flush timer fires too.
class SyncStageTelemetry {
public:
    using Track = std::function<void(const QString &name, const TelemetryService::Properties &)>;
    static constexpr const char *defaultsKey = "telemetry.syncStageCooldown";

    explicit SyncStageTelemetry(
        Clock &clock, Track track = &TelemetryService::track, std::optional<QString> defaultsSuiteName = {});
    ~SyncStageTelemetry();

    // The process's one instance, over the system clock and the telemetry facade.
    static SyncStageTelemetry &shared();

    // The coarse text a count travels as: "0" (none or negative), "1", "2_9", "10_49", "50_plus".
    static QString countBucket(int64_t count);

    // Counts `count` passes of `stage`; a database other than "shared" counts as "private".
    QCoro::Task<> record(SyncDeliveryStage stage, QString database, int64_t count, SyncTrigger trigger);
    QCoro::Task<> record(
        SyncDeliveryStage stage, QString database, int64_t count, SyncTrigger trigger, QDateTime now);
    // Sends every batch whose key is out of its cooldown and re-arms for the first of the others;
    // whether anything was sent. The armed timer calls it too.
    QCoro::Task<bool> flush(QDateTime now);
    // When the armed flush fires; none while nothing waits.
    QCoro::Task<std::optional<QDateTime>> flushDeadline();

private:
    struct Pending {
        int64_t countSum = 0;
        SyncDeliveryStage stage = SyncDeliveryStage::statePersist;
        QString database;
        QString trigger;
        QDateTime firstOccurrence;
    };

    void recordNow(SyncDeliveryStage stage, const QString &database, int64_t count, SyncTrigger trigger,
        const QDateTime &now);
    bool flushNow(const QDateTime &now);
    void send(SyncDeliveryStage stage, const QString &database, const QString &trigger, int64_t count) const;

    Clock &m_clock;
    Track m_track;
    CoalescingWindow<QString> m_window;
    std::map<QString, Pending> m_pending;
    std::unique_ptr<CoalescedFlushTimer> m_timer;
    SerialExecutor m_executor { QStringLiteral("SyncStageTelemetry") }; // last: destroyed first
};

} // namespace tessaly

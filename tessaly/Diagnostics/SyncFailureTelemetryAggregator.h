#pragma once

#include "Telemetry/CoalescingWindow.h"
#include "Telemetry/CoalescedFlushTimer.h"
#include "tessaly/Diagnostics/DiagnosticsTelemetrySink.h"
#include "tessaly/Services/SyncServices.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QString>

#include <map>
#include <optional>
#include <tuple>

namespace tessaly {

// What makes two sync failures the same kind: the stage, the category's text, the cloud error
// code and the database. Stored in the cooldown history as {"stage", "category",
// "ckErrorCode" (left out when absent), "db"}.
struct SyncFailureKey {
    QString stage;
    QString category;
    std::optional<int64_t> ckErrorCode;
    QString db;

    static SyncFailureKey of(const SyncFailureDetail &detail);
    friend bool operator==(const SyncFailureKey &, const SyncFailureKey &) = default;
    friend bool operator<(const SyncFailureKey &a, const SyncFailureKey &b)
    {
        return std::tie(a.stage, a.category, a.ckErrorCode, a.db)
            < std::tie(b.stage, b.category, b.ckErrorCode, b.db);
    }
};

inline size_t qHash(const SyncFailureKey &key, size_t seed = 0)
{
    return qHashMulti(
        seed, key.stage, key.category, key.ckErrorCode.has_value(), key.ckErrorCode.value_or(0), key.db);
}

template<>
struct CoalescingKeyCoding<SyncFailureKey> {
    static JsonValue encode(const SyncFailureKey &key);
    static std::optional<SyncFailureKey> decode(const JsonValue &json);
};

// Folds the sync engines' failures into one entry per kind and, at most once per cooldown of
// that kind (60 s doubling up to an hour, remembered under "telemetry.syncFailureCooldowns"),
// sends an "icloud_sync_failed" event and an "iCloud sync failed: ..." message with the count,
// the time span and the latest failure's details. A burst is flushed 5 s after its first
// failure.
//
// Not thread-safe: its owner calls it on one thread, the thread of the timer context.
class SyncFailureTelemetryAggregator {
public:
    static constexpr const char *defaultsKey = "telemetry.syncFailureCooldowns";

    SyncFailureTelemetryAggregator(Clock &clock, QObject *timerContext, DiagnosticsTelemetrySink sink,
        std::optional<QString> defaultsSuiteName, const QDateTime &now);

    void record(const SyncFailureDetail &detail, const QDateTime &now);
    // The timer's call; public for the owner's tests.
    void flush(const QDateTime &now);

    bool hasPending() const { return !m_pending.empty(); }
    std::optional<QDateTime> flushDeadline() const { return m_timer.deadline(); }

private:
    struct Pending {
        SyncFailureDetail detail;
        int64_t count = 0;
        QDateTime firstOccurrence;
    };
    void report(const Pending &entry, double windowSeconds);

    CoalescingWindow<SyncFailureKey> m_window;
    std::map<SyncFailureKey, Pending> m_pending;
    DiagnosticsTelemetrySink m_sink;
    Clock &m_clock;
    CoalescedFlushTimer m_timer;
};

} // namespace tessaly

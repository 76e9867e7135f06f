#pragma once

#include "Telemetry/CoalescingWindow.h"
#include "Telemetry/CoalescedFlushTimer.h"
#include "tessaly/Diagnostics/DiagnosticsTelemetrySink.h"
#include "tessaly/Services/SyncServices.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>

namespace tessaly {

// Sums the sync engines' fetch and send completion reports per database label ("private",
// "shared") and sends one "icloud_sync_completed" event per label at most once per cooldown
// (60 s doubling up to an hour, remembered across launches under
// "telemetry.syncCompletionCooldown"), with totals, averages, the coarse library size and, once
// per install, the first-sync marker. A burst of reports is flushed 5 s after its first one.
//
// Not thread-safe: its owner calls it on one thread, the thread of the timer context.
class SyncCompletionTelemetryAggregator {
public:
    static constexpr const char *defaultsKey = "telemetry.syncCompletionCooldown";

    SyncCompletionTelemetryAggregator(Clock &clock, QObject *timerContext, DiagnosticsTelemetrySink sink,
        std::optional<QString> defaultsSuiteName, const QDateTime &now);

    void record(const SyncCompletionSummary &properties, const QDateTime &now);
    void markSyncClockStartIfNeeded(const QDateTime &date);
    void setLibraryTotal(int64_t total) { m_libraryTotal = total; }
    // The timer's call; public for the owner's tests.
    void flush(const QDateTime &now);

    bool hasPending() const { return !m_pending.empty(); }
    std::optional<QDateTime> flushDeadline() const { return m_timer.deadline(); }

private:
    struct Pending {
        int64_t insertedSum = 0;
        int64_t mergedSum = 0;
        int64_t deletedSum = 0;
        int64_t lastPending = 0;
        bool interleaved = false;
        bool tokenAdvanced = false;
        int64_t fetchCount = 0;
        double fetchMsSum = 0;
        int64_t fetchMsCount = 0;
        double sendMsSum = 0;
        int64_t sendMsCount = 0;
        int64_t sentSum = 0;
        int64_t retryableSum = 0;
        QDateTime firstOccurrence;
    };
    void emitEvent(const QString &label, const Pending &entry, const QDateTime &now);

    CoalescingWindow<QString> m_window;
    std::map<QString, Pending> m_pending;
    int64_t m_libraryTotal = 0;
    std::optional<QDateTime> m_syncClockStart;
    DiagnosticsTelemetrySink m_sink;
    Clock &m_clock;
    CoalescedFlushTimer m_timer;
};

namespace syncTelemetry {
// A whole-string decimal integer with an optional sign.
std::optional<int64_t> readInt(const QString &text);
// A whole-string decimal number in the C locale; blanks make it unreadable.
std::optional<double> readDouble(const QString &text);
// Seconds from `from` to `to`, 0 when not positive.
double windowSeconds(const QDateTime &from, const QDateTime &to);
// Rounded to the nearest integer, halves away from zero.
QString rounded(double value);
} // namespace syncTelemetry

} // namespace tessaly

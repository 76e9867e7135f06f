/*
 * Moves every telemetry call onto one serial executor, which gives the aggregators the single
 * thread they require. Arguments are captured by value, or moved into the posted closure, so
 * nothing refers to the caller's data once a call has returned.
 */
#include "tessaly/Diagnostics/SyncTelemetryAggregatorService.h"

namespace tessaly {

SyncTelemetryAggregatorService::SyncTelemetryAggregatorService(
    Clock &clock, DiagnosticsTelemetrySink sink, std::optional<QString> defaultsSuiteName)
{
    // Made once the executor exists: their timers fire on its context.
    m_completion = std::make_unique<SyncCompletionTelemetryAggregator>(
        clock, m_executor.context(), sink, defaultsSuiteName, clock.now());
    // The second aggregator is the last user of the sink and the suite name, so they are moved
    // here but copied above.
    m_failure = std::make_unique<SyncFailureTelemetryAggregator>(
        clock, m_executor.context(), std::move(sink), std::move(defaultsSuiteName), clock.now());
}

// The executor goes first, while both aggregators still exist; the posted closures reach them
// through a bare `this`.
SyncTelemetryAggregatorService::~SyncTelemetryAggregatorService() = default;

void SyncTelemetryAggregatorService::recordCompletion(SyncCompletionSummary summary, QDateTime at)
{
    // `at` is the caller's time, so waiting in the queue does not shift the reported window.
    m_executor.post([this, summary = std::move(summary), at] { m_completion->record(summary, at); });
}

void SyncTelemetryAggregatorService::setLibraryTotal(int64_t total)
{
    m_executor.post([this, total] { m_completion->setLibraryTotal(total); });
}

void SyncTelemetryAggregatorService::markSyncClockStartIfNeeded(QDateTime now)
{
    m_executor.post([this, now] { m_completion->markSyncClockStartIfNeeded(now); });
}

void SyncTelemetryAggregatorService::recordFailure(SyncFailureDetail detail, QDateTime at)
{
    m_executor.post([this, detail = std::move(detail), at] { m_failure->record(detail, at); });
}

QCoro::Task<> SyncTelemetryAggregatorService::settled()
{
    // An empty task queued behind the earlier calls; the executor is serial, so its completion
    // means they have run.
    return m_executor.run([] {});
}

} // namespace tessaly

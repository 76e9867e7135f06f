#pragma once

#include "Core/SerialExecutor.h"
#include "tessaly/Diagnostics/SyncCompletionTelemetryAggregator.h"
#include "tessaly/Diagnostics/SyncFailureTelemetryAggregator.h"
#include "tessaly/Services/SyncServices.h"

#include <memory>

namespace tessaly {

// The two sync telemetry aggregators on their own serial executor: every call from the sync
// engines' callbacks is posted there and returns at once, so the engines never wait for
// telemetry, and the aggregators' timers fire on the same executor.
class SyncTelemetryAggregatorService final : public SyncTelemetryAggregators {
public:
    explicit SyncTelemetryAggregatorService(Clock &clock,
        DiagnosticsTelemetrySink sink = DiagnosticsTelemetrySink::facade(),
        std::optional<QString> defaultsSuiteName = std::nullopt);
    ~SyncTelemetryAggregatorService() override;

    void recordCompletion(SyncCompletionSummary summary, QDateTime at) override;
    void setLibraryTotal(int64_t total) override;
    void markSyncClockStartIfNeeded(QDateTime now) override;
    void recordFailure(SyncFailureDetail detail, QDateTime at) override;

    // Finishes once every call made before it has run (tests).
    QCoro::Task<> settled();
    // The executor's context, where the aggregators' timers fire (tests).
    QObject *context() const { return m_executor.context(); }

private:
    std::unique_ptr<SyncCompletionTelemetryAggregator> m_completion;
    std::unique_ptr<SyncFailureTelemetryAggregator> m_failure;
    SerialExecutor m_executor { QStringLiteral("SyncTelemetryAggregators") }; // last: destroyed first
};

} // namespace tessaly

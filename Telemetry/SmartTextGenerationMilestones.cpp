/*
 * Sends one event per pair of kind and outcome, remembering the pairs in a process-wide set under
 * a lock. Later results of a pair are ignored, so the reported duration is that of the first.
 */
#include "Telemetry/SmartTextGenerationMilestones.h"

#include "Telemetry/AnalyticsBucket.h"
#include "Telemetry/AnalyticsEvent.h"
#include "Telemetry/TelemetryService.h"

#include <QMutex>
#include <QSet>

namespace tessaly {

namespace {
QMutex g_lock;
QSet<QString> g_reported;
} // namespace

void SmartTextGenerationMilestones::record(const QString &kind, Outcome outcome, double duration)
{
    // "name.failed" and "name.success" are separate keys: a failure does not suppress the first
    // success.
    const QString key = kind + QLatin1Char('.') + rawValue(outcome);
    {
        QMutexLocker locker(&g_lock);
        if (g_reported.contains(key))
            return;
        // Inserted before the lock is released, so two threads cannot both report the pair.
        g_reported.insert(key);
    }
    TelemetryService::track(QString::fromLatin1(AnalyticsEvent::Name::smartTextGenerated),
        { { QStringLiteral("kind"), kind }, { QStringLiteral("outcome"), rawValue(outcome) },
            { QStringLiteral("duration_bucket"), AnalyticsBucket::shortDuration(duration) } });
}

void SmartTextGenerationMilestones::resetForTesting()
{
    QMutexLocker locker(&g_lock);
    g_reported.clear();
}

} // namespace tessaly

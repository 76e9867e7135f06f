/*
 * Measures each launch phase against one process-wide start time and sends it as a bucketed
 * duration. The start and the set of phases already sent share a lock; markLaunchStart() has to
 * come before record() for anything to be sent.
 */
#include "Telemetry/LaunchTimingTracker.h"

#include "Telemetry/AnalyticsBucket.h"
#include "Telemetry/AnalyticsEvent.h"
#include "Telemetry/TelemetryService.h"

#include <QMutex>
#include <QSet>

#include <optional>

namespace tessaly {

namespace {

QMutex g_lock;
std::optional<QDateTime> g_launchStart;
QSet<QString> g_sentPhases;

} // namespace

void LaunchTimingTracker::markLaunchStart(const QDateTime &at)
{
    QMutexLocker locker(&g_lock);
    if (!g_launchStart)
        g_launchStart = at;
}

void LaunchTimingTracker::record(LaunchTimingPhase phase, const QDateTime &at)
{
    const QString name = rawValue(phase);
    std::optional<double> duration;
    {
        QMutexLocker locker(&g_lock);
        // A call without a start leaves the phase unmarked, so it is not used up.
        if (!g_launchStart || g_sentPhases.contains(name))
            return;
        // Marked under the lock but sent outside it, so concurrent calls for one phase send one
        // event and tracking never runs with the lock held. 1500 ms becomes 1.5 s.
        g_sentPhases.insert(name);
        duration = double(g_launchStart->msecsTo(at)) / 1000.0;
    }
    TelemetryService::track(QString::fromLatin1(AnalyticsEvent::Name::launchTiming),
        { { QStringLiteral("phase"), name },
            { QStringLiteral("duration_bucket"), AnalyticsBucket::shortDuration(*duration) } });
}

void LaunchTimingTracker::resetForTesting()
{
    QMutexLocker locker(&g_lock);
    g_launchStart.reset();
    g_sentPhases.clear();
}

} // namespace tessaly

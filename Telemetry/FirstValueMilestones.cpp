/*
 * Reports each milestone through two records: a flag in the local settings, which answers repeated
 * calls cheaply, and a list in the shared key-value store, which tells whether another machine was
 * first. Both are checked and updated under one lock, and the event is sent after its release.
 */
#include "Telemetry/FirstValueMilestones.h"

#include "Telemetry/AnalyticsBucket.h"
#include "Telemetry/AnalyticsEvent.h"
#include "Telemetry/TelemetryConsent.h"
#include "Telemetry/TelemetryDefaults.h"
#include "Telemetry/TelemetryService.h"
#include "Telemetry/UbiquitousKeyValueStoring.h"

#include <QMutex>
#include <QSet>

namespace tessaly {

namespace {
QMutex g_milestoneLock;
}

bool FirstValueMilestones::markReached(Milestone milestone, const QDateTime &now)
{
    const QString raw = rawValue(milestone);
    const QString deviceKey = QStringLiteral("telemetry.firstValueReached.") + raw;
    {
        // Makes check and update one step, so of two threads reaching the same milestone only one
        // gets past. keyValueStore() takes its own lock inside this one.
        QMutexLocker locker(&g_milestoneLock);
        const auto settings = TelemetryDefaults::open();
        if (settings->value(deviceKey).toString() == QLatin1String("true"))
            return false;
        const auto store = TelemetryConsent::keyValueStore();
        const QStringList stored
            = store->stringArray(QString::fromLatin1(reachedKey)).value_or(QStringList());
        QSet<QString> reached(stored.cbegin(), stored.cend());
        // Set before the shared list is checked, so a milestone reached elsewhere is also settled
        // here and later calls return at the local flag.
        settings->setValue(deviceKey, true);
        settings->sync();
        if (reached.contains(raw))
            return false;
        reached.insert(raw);
        store->setStringArray(QStringList(reached.cbegin(), reached.cend()), QString::fromLatin1(reachedKey));
    }
    QMap<QString, QString> properties { { QStringLiteral("milestone"), raw } };
    if (const auto installed = TelemetryConsent::storedInstallTimestamp()) {
        // Whole minutes, rounded down: 150 s gives 2. A clock set back before the install time
        // gives 0 instead of a negative number.
        const int64_t minutes = std::max<int64_t>(installed->secsTo(now) / 60, 0);
        properties.insert(
            QStringLiteral("minutes_since_install_bucket"), AnalyticsBucket::elapsedMinutes(minutes));
    }
    TelemetryService::track(QString::fromLatin1(AnalyticsEvent::Name::firstValueReached), properties);
    return true;
}

} // namespace tessaly

#pragma once

#include "Core/ManualClock.h"
#include "Telemetry/TelemetryService.h"

#include <QList>
#include <QMutex>
#include <QUuid>

#include <functional>
#include <optional>

namespace tessaly::test {

// What the sync probes sent, recorded from their executors' threads, and a settings suite of
// the test's own so their cooldowns start empty and can be read back by a second instance.
class SyncTelemetryRecorder {
public:
    struct Event {
        QString name;
        TelemetryService::Properties properties;
    };

    std::function<void(const QString &, const TelemetryService::Properties &)> track()
    {
        return [this](const QString &name, const TelemetryService::Properties &properties) {
            QMutexLocker locker(&m_lock);
            m_events.append({ name, properties });
        };
    }
    QList<Event> events()
    {
        QMutexLocker locker(&m_lock);
        return m_events;
    }
    void clear()
    {
        QMutexLocker locker(&m_lock);
        m_events.clear();
    }

    const QString suite = QStringLiteral("sync-probe-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    ManualClock clock;

private:
    QMutex m_lock;
    QList<Event> m_events;
};

} // namespace tessaly::test

#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace tessaly {

// Caps analytics events per name in a sliding window (60 per 300 s) and tells the next
// admitted event of a name how many of that name were dropped in between. A plain value:
// its owner serialises the calls.
class EventRateLimiter {
public:
    static constexpr int maxEventsPerWindow = 60;
    static constexpr double windowSeconds = 300.0;

    // The clock must be callable from any thread; by default the system clock.
    explicit EventRateLimiter(std::function<QDateTime()> now = {});

    // None: drop the event. Otherwise the properties to add to it: empty, or
    // "dropped_since_last" with the number dropped since the last admission.
    std::optional<QMap<QString, QString>> admit(const QString &name);

    int64_t droppedSinceLast(const QString &name) const { return m_droppedSinceLast.value(name); }

private:
    QHash<QString, QList<QDateTime>> m_admissionTimes;
    QHash<QString, int64_t> m_droppedSinceLast;
    std::function<QDateTime()> m_now;
};

} // namespace tessaly

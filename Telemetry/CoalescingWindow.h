#pragma once

#include "Core/DateText.h"
#include "Core/Json.h"
#include "Telemetry/TelemetryDefaults.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <algorithm>
#include <optional>

namespace tessaly {

// How a key of a CoalescingWindow is written in its stored JSON. Text keys are JSON strings;
// a structured key type specialises this.
template<class Key>
struct CoalescingKeyCoding;

template<>
struct CoalescingKeyCoding<QString> {
    static JsonValue encode(const QString &key) { return JsonValue(key); }
    static std::optional<QString> decode(const JsonValue &json) { return json.toString(); }
};

// A keyed cooldown that keeps repeated telemetry reports from being sent too often. Every
// emission of a key doubles that key's next cooldown (60 s, 120 s, ... up to 3600 s); the
// records are kept in the settings store for a day, so a relaunch does not reset them.
// A plain value: its owner serialises the calls.
template<class Key>
class CoalescingWindow {
public:
    struct Emission {
        QDateTime at;
        double cooldown = 0;
        friend bool operator==(const Emission &, const Emission &) = default;
    };

    CoalescingWindow(QString defaultsKey, std::optional<QString> defaultsSuiteName, const QDateTime &now,
        double flushDelay = 5, double initialCooldown = 60, double maxCooldown = 3600,
        double persistedEntryMaxAge = 86400)
        : m_flushDelay(flushDelay)
        , m_initialCooldown(initialCooldown)
        , m_maxCooldown(maxCooldown)
        , m_persistedEntryMaxAge(persistedEntryMaxAge)
        , m_defaultsKey(std::move(defaultsKey))
        , m_defaultsSuiteName(std::move(defaultsSuiteName))
    {
        load(now);
    }

    double flushDelay() const { return m_flushDelay; }
    double initialCooldown() const { return m_initialCooldown; }
    double maxCooldown() const { return m_maxCooldown; }
    double persistedEntryMaxAge() const { return m_persistedEntryMaxAge; }
    const QString &defaultsKey() const { return m_defaultsKey; }
    const std::optional<QString> &defaultsSuiteName() const { return m_defaultsSuiteName; }
    const QHash<Key, Emission> &lastEmissions() const { return m_lastEmissions; }

    // Seconds until the key may emit again; 0 when it has no record.
    double remainingCooldown(const Key &key, const QDateTime &now) const
    {
        const auto it = m_lastEmissions.constFind(key);
        if (it == m_lastEmissions.cend())
            return 0;
        const double end = seconds(it->at) + it->cooldown;
        return std::max(0.0, end - seconds(now));
    }

    bool isCoolingDown(const Key &key, const QDateTime &now) const { return remainingCooldown(key, now) > 0; }

    // Records an emission at `at`, grows the key's cooldown, prunes expired records and
    // stores the whole window before returning.
    void recordEmission(const Key &key, const QDateTime &at)
    {
        pruneOlderThanMaxAge(at);
        const auto it = m_lastEmissions.constFind(key);
        const double cooldown
            = it == m_lastEmissions.cend() ? m_initialCooldown : std::min(m_maxCooldown, 2 * it->cooldown);
        m_lastEmissions.insert(key, Emission { at, cooldown });
        persist();
    }

private:
    static double seconds(const QDateTime &date) { return double(date.toMSecsSinceEpoch()) / 1000.0; }

    bool isExpired(const Emission &emission, const QDateTime &now) const
    {
        return seconds(now) - seconds(emission.at) > m_persistedEntryMaxAge;
    }

    void pruneOlderThanMaxAge(const QDateTime &now)
    {
        m_lastEmissions.removeIf([&](const auto &entry) { return isExpired(entry.value(), now); });
    }

    void load(const QDateTime &now)
    {
        const auto settings = TelemetryDefaults::open(m_defaultsSuiteName);
        const QByteArray stored = settings->value(m_defaultsKey).toByteArray();
        if (stored.isEmpty())
            return;
        const auto json = parseJson(stored);
        if (!json || !json->isArray())
            return;
        QHash<Key, Emission> loaded;
        for (const JsonValue &entry : *json->toArray()) {
            const JsonValue *key = entry.find(u"key");
            const JsonValue *at = entry.find(u"at");
            const JsonValue *cooldown = entry.find(u"cooldown");
            const auto decodedKey = key ? CoalescingKeyCoding<Key>::decode(*key) : std::nullopt;
            if (!decodedKey || !at || !at->isNumber() || !cooldown || !cooldown->isNumber())
                return; // a value we cannot read leaves the window empty
            const Emission emission { dateFromReferenceSeconds(*at->toDouble()), *cooldown->toDouble() };
            if (!isExpired(emission, now))
                loaded.insert(*decodedKey, emission);
        }
        m_lastEmissions = std::move(loaded);
    }

    void persist() const
    {
        JsonValue entries = JsonValue::array();
        for (auto it = m_lastEmissions.cbegin(); it != m_lastEmissions.cend(); ++it) {
            JsonValue entry = JsonValue::object();
            entry.insert(QStringLiteral("key"), CoalescingKeyCoding<Key>::encode(it.key()));
            entry.insert(QStringLiteral("at"), referenceDateSeconds(it->at));
            entry.insert(QStringLiteral("cooldown"), it->cooldown);
            entries.append(std::move(entry));
        }
        const auto bytes = writeJson(entries);
        if (!bytes)
            return; // the emission still counts in memory
        const auto settings = TelemetryDefaults::open(m_defaultsSuiteName);
        settings->setValue(m_defaultsKey, *bytes);
        settings->sync();
    }

    double m_flushDelay;
    double m_initialCooldown;
    double m_maxCooldown;
    double m_persistedEntryMaxAge;
    QString m_defaultsKey;
    std::optional<QString> m_defaultsSuiteName;
    QHash<Key, Emission> m_lastEmissions;
};

} // namespace tessaly

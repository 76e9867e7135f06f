/*
 * Turns analytics calls into JSON records that all take one path: a public method builds an Event
 * and enqueue() adds the super properties, runs the before-send hook, writes to the spool and,
 * when a service is configured, queues a post. The configuration, identity, super properties and
 * opt-out flag share m_mutex, which is not recursive, so it is released before a hook runs or
 * another locking method is called. Remote flags take a separate route: reloadFeatureFlags()
 * queues a request on the spool, and its answer replaces the map in m_flagState, which has a mutex
 * of its own.
 */
#include "TelemetryProviders/AnalyticsClient.h"

#include "Core/Clock.h"
#include "Core/Uuid.h"
#include "Telemetry/TelemetryService.h"
#include "TelemetryProviders/TelemetrySender.h"
#include "TelemetryProviders/TelemetrySpool.h"

#include <QDateTime>
#include <QUrl>
#include <QUuid>

namespace tessaly {

// The identity starts as a fresh random one, so events captured before the first identify() still
// carry a distinct_id, shared by this instance's events but not kept for the next.
AnalyticsClient::AnalyticsClient(
    std::shared_ptr<TelemetrySpool> spool, std::shared_ptr<TelemetrySender> sender)
    : m_spool(std::move(spool))
    , m_sender(std::move(sender))
    , m_distinctID(uuidText(QUuid::createUuid()))
{
}

void AnalyticsClient::setup(Configuration configuration)
{
    // Copied out under the lock because reloadFeatureFlags() takes m_mutex itself; calling it with
    // the lock held would deadlock.
    bool preload = false;
    {
        QMutexLocker locker(&m_mutex);
        m_configuration = std::move(configuration);
        preload = m_configuration->preloadFeatureFlags;
    }
    if (preload)
        reloadFeatureFlags();
}

bool AnalyticsClient::isSetUp() const
{
    QMutexLocker locker(&m_mutex);
    return m_configuration.has_value();
}

bool AnalyticsClient::sendsToService() const
{
    QMutexLocker locker(&m_mutex);
    // Also guards the configuration reads in reloadFeatureFlags(): once this has returned true,
    // m_configuration stays set, since setup() replaces it and nothing clears it.
    return m_sender && m_configuration && !m_configuration->apiKey.isEmpty()
        && TelemetrySender::acceptsAddress(m_configuration->host);
}

void AnalyticsClient::capture(const QString &event, const QMap<QString, QString> &properties)
{
    Event built { event };
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        built.properties.insert(it.key(), it.value());
    enqueue(QStringLiteral("capture"), std::move(built));
}

void AnalyticsClient::screen(const QString &name)
{
    Event built { QStringLiteral("$screen") };
    built.properties.insert(QStringLiteral("$screen_name"), name);
    enqueue(QStringLiteral("screen"), std::move(built));
}

void AnalyticsClient::identify(const QString &distinctID, const JsonValue &personProperties)
{
    {
        // The identity changes before the event is queued, because enqueue() reads m_distinctID:
        // the $identify event already carries the new identity.
        QMutexLocker locker(&m_mutex);
        m_distinctID = distinctID;
    }
    Event built { QStringLiteral("$identify") };
    built.properties.insert(QStringLiteral("$set"), personProperties);
    enqueue(QStringLiteral("identify"), std::move(built));
    // The flags are the person's: ask again for the new identity.
    bool preload = false;
    {
        QMutexLocker locker(&m_mutex);
        preload = m_configuration && m_configuration->preloadFeatureFlags;
    }
    if (preload)
        reloadFeatureFlags();
}

void AnalyticsClient::alias(const QString &alias)
{
    Event built { QStringLiteral("$create_alias") };
    built.properties.insert(QStringLiteral("alias"), alias);
    enqueue(QStringLiteral("alias"), std::move(built));
}

void AnalyticsClient::setPersonProperties(const JsonValue &properties)
{
    Event built { QStringLiteral("$set") };
    built.properties.insert(QStringLiteral("$set"), properties);
    enqueue(QStringLiteral("set"), std::move(built));
}

void AnalyticsClient::registerSuperProperties(const JsonValue &properties)
{
    QMutexLocker locker(&m_mutex);
    // A value that is not an object has no members to add and leaves the super properties as they
    // are.
    if (const auto *members = properties.toObject()) {
        for (const auto &[key, value] : *members)
            m_superProperties.insert(key, value);
    }
}

void AnalyticsClient::optIn()
{
    QMutexLocker locker(&m_mutex);
    m_optedOut = false;
}

void AnalyticsClient::optOut()
{
    QMutexLocker locker(&m_mutex);
    // Checked at the top of enqueue(), so events captured while opted out are not even written to
    // the spool.
    m_optedOut = true;
}

bool AnalyticsClient::isOptedOut() const
{
    QMutexLocker locker(&m_mutex);
    return m_optedOut;
}

bool AnalyticsClient::isFeatureEnabled(const QString &flagKey) const
{
    // Uses the flag state's own mutex, so a lookup does not wait for m_mutex. A key that the last
    // accepted answer did not contain reads as off.
    QMutexLocker locker(&m_flagState->mutex);
    return m_flagState->flags.value(flagKey, false);
}

void AnalyticsClient::reloadFeatureFlags()
{
    // Must run before the lock below is taken, since it locks m_mutex too.
    if (!sendsToService())
        return;
    QString url;
    QByteArray body;
    {
        QMutexLocker locker(&m_mutex);
        JsonValue request = JsonValue::object();
        request.insert(QStringLiteral("api_key"), m_configuration->apiKey);
        request.insert(QStringLiteral("distinct_id"), m_distinctID);
        const auto written = writeJson(request);
        if (!written)
            return;
        body = *written;
        const QString &host = m_configuration->host;
        url = host.endsWith(QLatin1Char('/')) ? host + QStringLiteral("decide/?v=3")
                                              : host + QStringLiteral("/decide/?v=3");
    }
    // Captures the sender and flag state by shared pointer and the request by value, not this, so
    // a request still running does not depend on the client's lifetime.
    m_spool->run([sender = m_sender, state = m_flagState, url, body] {
        const std::optional<QByteArray> reply
            = sender->postForReply(url, body, { { "Content-Type", "application/json" } });
        // A failed request, like an unreadable answer below, leaves the previous flags in force.
        if (!reply)
            return;
        std::optional<QMap<QString, bool>> flags = parseFeatureFlags(*reply);
        if (!flags)
            return;
        // Locked only for the swap, after the network wait, so lookups are not held up by a slow
        // service. The whole map is replaced, so a flag missing from the new answer turns off.
        QMutexLocker locker(&state->mutex);
        state->flags = std::move(*flags);
    });
}

std::optional<QMap<QString, bool>> AnalyticsClient::parseFeatureFlags(const QByteArray &reply)
{
    const Result<JsonValue> json = parseJson(reply);
    if (!json)
        return std::nullopt;
    const JsonValue *flags = json->find(u"featureFlags");
    if (!flags || !flags->isObject())
        return std::nullopt;
    // For example {"a": true, "b": "blue", "c": "", "d": 3} gives a on, b on and c off, while d is
    // left out and so reads as off.
    QMap<QString, bool> out;
    for (const auto &[key, value] : *flags->toObject()) {
        if (value.isBool())
            out.insert(key, *value.toBool());
        else if (value.isString())
            out.insert(key, !value.toString()->isEmpty());
    }
    return out;
}

// Must be called without m_mutex held. The order matters: opt-out first, then super properties, so
// that the hook sees the complete event, then the spool, then the service.
void AnalyticsClient::enqueue(const QString &type, Event event)
{
    std::function<std::optional<Event>(Event)> beforeSend;
    JsonValue record = JsonValue::object();
    QString apiKey;
    QString host;
    {
        QMutexLocker locker(&m_mutex);
        if (m_optedOut)
            return;
        for (const auto &[key, value] : *m_superProperties.toObject()) {
            // The event's own property wins over a super property of the same name.
            if (!event.properties.contains(key))
                event.properties.insert(key, value);
        }
        if (m_configuration) {
            // The hook is copied so that it can run after the lock is released; it may then call
            // back into this client without deadlocking.
            beforeSend = m_configuration->beforeSend;
            apiKey = m_configuration->apiKey;
            host = m_configuration->host;
        }
        record.insert(QStringLiteral("type"), type);
        // The type and identity are fixed before the hook runs, so the hook can change the name
        // and properties but not these.
        record.insert(QStringLiteral("distinct_id"), m_distinctID);
    }
    if (beforeSend) {
        auto kept = beforeSend(std::move(event));
        // An event dropped by the hook reaches neither the spool nor the service.
        if (!kept)
            return;
        event = std::move(*kept);
    }
    record.insert(QStringLiteral("event"), event.name);
    record.insert(QStringLiteral("properties"), event.properties);
    record.insert(QStringLiteral("timestamp"), TelemetryService::clock().now().toString(Qt::ISODateWithMs));
    // Written before the service check, so the local record exists whether or not anything is
    // sent. The project key is added only afterwards and is not part of the spooled record.
    m_spool->append(record);
    if (!sendsToService())
        return;
    record.insert(QStringLiteral("api_key"), apiKey);
    const auto body = writeJson(record);
    if (!body)
        return;
    const QString url = host.endsWith(QLatin1Char('/')) ? host + QStringLiteral("capture/")
                                                        : host + QStringLiteral("/capture/");
    // The result of the post is not looked at: a failed send is not retried from here.
    m_spool->run([sender = m_sender, url, bytes = *body] {
        sender->post(url, bytes, { { "Content-Type", "application/json" } });
    });
}

} // namespace tessaly

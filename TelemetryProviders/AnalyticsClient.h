#pragma once

#include "Core/Json.h"

#include <QMap>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tessaly {

class TelemetrySender;
class TelemetrySpool;

// Our product-analytics client: named events with properties, super properties, identify and
// alias, screen views, opt-in and opt-out, remote flags and a before-send hook. Every event is
// written to the local spool; it is also sent to the service only when the project key and an
// https service address are configured. Callable from any thread.
class AnalyticsClient {
public:
    struct Event {
        QString name;
        JsonValue properties = JsonValue::object();
    };

    struct Configuration {
        QString apiKey;
        QString host;
        // The client's own automatic behaviour; the adapter turns all of it off.
        bool captureScreenViews = true;
        bool preloadFeatureFlags = false;
        bool sendFeatureFlagEvent = true;
        bool captureApplicationLifecycleEvents = true;
        bool errorTrackingAutoCapture = true;
        bool capturePushSubscriptions = true;
        bool captureOpenedPushNotifications = true;
        // None drops the event.
        std::function<std::optional<Event>(Event)> beforeSend;
    };

    AnalyticsClient(std::shared_ptr<TelemetrySpool> spool, std::shared_ptr<TelemetrySender> sender);

    void setup(Configuration configuration);
    bool isSetUp() const;
    // True when events also leave the machine.
    bool sendsToService() const;

    void capture(const QString &event, const QMap<QString, QString> &properties);
    void screen(const QString &name);
    void identify(const QString &distinctID, const JsonValue &personProperties = JsonValue::object());
    void alias(const QString &alias);
    void setPersonProperties(const JsonValue &properties);
    void registerSuperProperties(const JsonValue &properties);
    void optIn();
    void optOut();
    bool isOptedOut() const;
    // Remote flags come from the service; without a service every flag is off. A flag with a
    // variant counts as on.
    bool isFeatureEnabled(const QString &flagKey) const;
    // Asks the service for the flags of the current person, on the spool's worker; the answer
    // replaces the flags when it arrives. Nothing happens without a service. setup() (when
    // preloading flags) and identify() call it.
    void reloadFeatureFlags();
    // Reads the flags out of the service's answer ({"featureFlags": {key: true | false |
    // "variant"}}); none when it is not such an answer.
    static std::optional<QMap<QString, bool>> parseFeatureFlags(const QByteArray &reply);

private:
    void enqueue(const QString &type, Event event);

    std::shared_ptr<TelemetrySpool> m_spool;
    std::shared_ptr<TelemetrySender> m_sender;
    mutable QMutex m_mutex;
    std::optional<Configuration> m_configuration;
    QString m_distinctID;
    JsonValue m_superProperties = JsonValue::object();
    bool m_optedOut = false;
    // Shared with a flag request still running on the spool's worker.
    struct FlagState {
        QMutex mutex;
        QMap<QString, bool> flags;
    };
    std::shared_ptr<FlagState> m_flagState = std::make_shared<FlagState>();
};

} // namespace tessaly

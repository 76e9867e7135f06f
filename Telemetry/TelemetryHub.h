#pragma once

#include "Telemetry/AnalyticsProviding.h"
#include "Telemetry/EventRateLimiter.h"
#include "Telemetry/TelemetryEnvelope.h"
#include "Telemetry/TelemetryProviding.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace tessaly {

class Clock;

// The one service between the telemetry facade and the providers. It gates every item on
// consent, keeps up to 200 items until it has started, starts the providers with the install
// identity, throttles two repeated thermal events, rate-limits analytics events, adds the
// common properties, redacts, and routes each envelope to the providers of its kind.
//
// The hub is serialised by its thread: every operation runs on the thread it lives on (the
// facade posts there). Its asynchronous operations may interleave at their suspensions; the
// lifecycle generation keeps a superseded start from finishing.
class TelemetryHub : public QObject {
    Q_OBJECT
public:
    static constexpr int pendingLimit = 200;
    static constexpr int thermalThrottleSeconds = 60;
    static constexpr int identityWaitSeconds = 10;

    explicit TelemetryHub(Clock &clock, QObject *parent = nullptr);
    ~TelemetryHub() override;

    // The process-wide hub, living on the main thread.
    static TelemetryHub &shared();
    // Tests route the facade to their own hub (none: back to the process-wide one).
    static void setSharedForTesting(TelemetryHub *hub);

    // The process thermal state: "nominal", "fair", "serious", "critical" or "unknown".
    void setThermalStateProvider(std::function<QString()> provider);

    QCoro::Task<> configure(std::vector<std::shared_ptr<TelemetryProviding>> telemetryProviders,
        std::vector<std::shared_ptr<AnalyticsProviding>> analyticsProviders, bool providersStarted);
    void setContactEmail(const std::optional<QString> &email);
    QCoro::Task<> consentDidChange(bool announceRevocation);
    void trackScreen(ProductScreen screen);
    void submit(const TelemetryEnvelope &envelope);
    // A problem report, answered at once: true when a configured crash-report provider took it
    // (telemetry allowed, the hub started). Otherwise it is dropped, never queued, so that the
    // sender can say it was not sent.
    bool submitFeedback(const TelemetryEnvelope &envelope);
    void identify(const QString &personID);
    void refreshIdentity();
    QCoro::Task<> start();

    bool isConfigured() const { return m_isConfigured; }
    bool isStarted() const { return m_isStarted; }
    bool isStarting() const { return m_isStarting; }
    int pendingCount() const { return int(m_pending.size()); }

private:
    bool telemetryAllowed() const;
    void startIdentityObservation();
    void replayCurrentScreen();
    void applyContactEmail(const std::optional<QString> &email);
    void applyConsent(bool granted);
    void enqueuePending(const TelemetryEnvelope &envelope);
    void deliver(const TelemetryEnvelope &envelope);
    void deliverAnalytics(const TelemetryEnvelope &envelope, QMap<QString, QString> properties);
    void flush();
    bool isThrottledThermalEvent(const QString &name);

    Clock &m_clock;
    std::vector<std::shared_ptr<TelemetryProviding>> m_telemetryProviders;
    std::vector<std::shared_ptr<AnalyticsProviding>> m_analyticsProviders;
    bool m_isConfigured = false;
    bool m_isStarted = false;
    bool m_isStarting = false;
    // The providers were told of a revocation and drop what they are given until told again.
    bool m_providersOptedOut = false;
    int64_t m_lifecycleGeneration = 0;
    std::vector<TelemetryEnvelope> m_pending;
    std::optional<QString> m_pendingContactEmail;
    std::unique_ptr<QObject> m_identityObservation;
    QHash<QString, QDateTime> m_lastThermalEventSent;
    EventRateLimiter m_analyticsRateLimiter;
    std::function<QString()> m_thermalState;
};

} // namespace tessaly

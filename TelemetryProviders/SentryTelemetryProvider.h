/*
 * Declares the provider that stands between the telemetry interface and the crash-report client.
 * The client is shared with whoever else holds it, and the provider keeps only its settings and
 * the ID of the last captured event. The two static hooks need no provider object, so they can be
 * called directly with an event or breadcrumb and their result inspected.
 */
#pragma once

#include "Telemetry/TelemetryProviding.h"
#include "TelemetryProviders/CrashReportClient.h"
#include "TelemetryProviders/ReleaseInfo.h"

#include <QMutex>

#include <functional>
#include <memory>

namespace tessaly {

// Feeds the crash-report client with messages, problem reports, breadcrumbs, crashes and hangs.
class SentryTelemetryProvider final : public TelemetryProviding {
public:
    // An empty `thermalState` is accepted and reports "unknown" for every event.
    SentryTelemetryProvider(QString dsn, std::shared_ptr<CrashReportClient> client,
        ReleaseInfo release = ReleaseInfo::current(), std::function<QString()> thermalState = {});

    QString providerID() const override { return QStringLiteral("sentry"); }
    bool isConfigured() const override { return !m_dsn.isEmpty(); }
    void start(BuildChannel channel) override;
    void captureMessage(
        const QString &message, TelemetryLevel level, const QMap<QString, QString> &properties) override;
    void captureFeedback(const QString &message, const std::optional<QString> &contactEmail,
        const QList<TelemetryAttachment> &attachments) override;
    void addBreadcrumb(const QString &message, const QString &category, TelemetryLevel level) override;
    void setContactEmail(const std::optional<QString> &email) override;
    void setConsent(bool granted) override;
    void setUserID(const QString &id) override;

    // None until an error or fatal message has been captured and the client returned an ID for it.
    std::optional<QString> lastEventID() const;

    // The client hooks, exposed for tests.
    static std::optional<CrashReportClient::Event> beforeSend(
        CrashReportClient::Event event, const QString &thermalState);
    static std::optional<CrashReportClient::Breadcrumb> beforeBreadcrumb(
        CrashReportClient::Breadcrumb breadcrumb);

private:
    QString m_dsn;
    std::shared_ptr<CrashReportClient> m_client;
    ReleaseInfo m_release;
    std::function<QString()> m_thermalState;
    // Guards m_lastEventID. Both are held by shared pointer, which also lets the const
    // lastEventID() lock the mutex.
    std::shared_ptr<QMutex> m_lock = std::make_shared<QMutex>();
    std::shared_ptr<std::optional<QString>> m_lastEventID = std::make_shared<std::optional<QString>>();
};

} // namespace tessaly

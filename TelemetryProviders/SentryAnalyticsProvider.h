#pragma once

#include "Telemetry/AnalyticsProviding.h"

#include <memory>

namespace tessaly {

class CrashReportClient;

// Mirrors analytics events into the crash-report client's structured log; used only when no
// analytics project key is configured.
class SentryAnalyticsProvider final : public AnalyticsProviding {
public:
    SentryAnalyticsProvider(QString dsn, std::shared_ptr<CrashReportClient> client);

    QString providerID() const override { return QStringLiteral("sentry-analytics"); }
    bool isConfigured() const override { return !m_dsn.isEmpty(); }
    void start(BuildChannel) override { }
    void track(const QString &name, const QMap<QString, QString> &properties) override;
    void setContactEmail(const std::optional<QString> &) override { }
    void setConsent(bool) override { }
    void screen(ProductScreen) override { }
    void identify(const QString &) override { }
    bool isFeatureEnabled(const QString &) override { return false; }

private:
    QString m_dsn;
    std::shared_ptr<CrashReportClient> m_client;
};

} // namespace tessaly

#pragma once

#include "Telemetry/AnalyticsProviding.h"
#include "TelemetryProviders/ReleaseInfo.h"

#include <QMutex>

#include <memory>

namespace tessaly {

class AnalyticsClient;

// Feeds the product-analytics client. Not started at creation; start() is its only
// transition to started (consent changes opt the client out and in).
class PostHogAnalyticsProvider final : public AnalyticsProviding {
public:
    PostHogAnalyticsProvider(QString apiKey, QString host, std::shared_ptr<AnalyticsClient> client,
        ReleaseInfo release = ReleaseInfo::current(), QString providerID = QStringLiteral("posthog"));

    QString providerID() const override { return m_providerID; }
    bool isConfigured() const override { return !m_apiKey.isEmpty(); }
    void start(BuildChannel channel) override;
    void track(const QString &name, const QMap<QString, QString> &properties) override;
    void setContactEmail(const std::optional<QString> &email) override;
    void setConsent(bool granted) override;
    void screen(ProductScreen screen) override;
    void identify(const QString &personID) override;
    bool isFeatureEnabled(const QString &flagKey) override;

    bool isStarted() const;
    // The screen the before-send hook gives rage clicks; process-wide.
    static std::optional<QString> currentAnalyticsScreen();
    static void resetForTesting();

private:
    QString m_providerID;
    QString m_apiKey;
    QString m_host;
    std::shared_ptr<AnalyticsClient> m_client;
    ReleaseInfo m_release;
    std::shared_ptr<QMutex> m_startedLock = std::make_shared<QMutex>();
    std::shared_ptr<bool> m_isStarted = std::make_shared<bool>(false);
};

} // namespace tessaly

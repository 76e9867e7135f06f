/*
 * Writes each analytics event as an info entry in the crash-report client's log, marked with an
 * attribute that tells it apart.
 */
#include "TelemetryProviders/SentryAnalyticsProvider.h"

#include "TelemetryProviders/CrashReportClient.h"

namespace tessaly {

SentryAnalyticsProvider::SentryAnalyticsProvider(QString dsn, std::shared_ptr<CrashReportClient> client)
    : m_dsn(std::move(dsn))
    , m_client(std::move(client))
{
}

void SentryAnalyticsProvider::track(const QString &name, const QMap<QString, QString> &properties)
{
    QMap<QString, QString> attributes = properties;
    // insert() replaces an event_type the caller passed, so the mark always holds.
    attributes.insert(QStringLiteral("event_type"), QStringLiteral("product_analytics"));
    m_client->log(QStringLiteral("info"), name, attributes);
}

} // namespace tessaly

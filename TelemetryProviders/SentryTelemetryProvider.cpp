/*
 * Turns telemetry calls into log entries, events, feedback and breadcrumbs on a shared
 * CrashReportClient. start() hands the client its options together with two hooks, which tag and
 * group events and strip some fields from events and breadcrumbs before they go on. Messages split
 * by level: the lower ones become log lines, while errors become events whose ID is remembered
 * under a lock, so that later feedback can be tied to the latest one.
 */
#include "TelemetryProviders/SentryTelemetryProvider.h"

#include "Telemetry/TelemetryConsent.h"

namespace tessaly {

namespace {

QString clientLevel(TelemetryLevel level)
{
    return rawValue(level);
}

// The function the hang was in: the last in-app frame, else the last frame.
QString topInAppFunction(const CrashReportClient::Exception &exception)
{
    if (!exception.stacktrace || exception.stacktrace->isEmpty())
        return QStringLiteral("unknown");
    const QList<CrashReportClient::Frame> &frames = *exception.stacktrace;
    const CrashReportClient::Frame *chosen = &frames.last();
    // The search runs from the end of the list: with frames main (in-app), load (in-app), poll
    // (not in-app), the result is "load". With no in-app frame it stays on "poll".
    for (auto it = frames.crbegin(); it != frames.crend(); ++it) {
        if (it->inApp) {
            chosen = &*it;
            break;
        }
    }
    if (!chosen->function.isEmpty())
        return chosen->function;
    return chosen->symbolAddress.isEmpty() ? QStringLiteral("unknown") : chosen->symbolAddress;
}

} // namespace

// An empty function is replaced here because the before-send hook calls it for each event, and
// calling an empty std::function throws.
SentryTelemetryProvider::SentryTelemetryProvider(QString dsn, std::shared_ptr<CrashReportClient> client,
    ReleaseInfo release, std::function<QString()> thermalState)
    : m_dsn(std::move(dsn))
    , m_client(std::move(client))
    , m_release(std::move(release))
    , m_thermalState(thermalState ? std::move(thermalState) : [] { return QStringLiteral("unknown"); })
{
}

std::optional<CrashReportClient::Event> SentryTelemetryProvider::beforeSend(
    CrashReportClient::Event event, const QString &thermalState)
{
    event.tags.insert(QStringLiteral("thermal_state"), thermalState);
    if (!event.exceptions.isEmpty()) {
        // The first exception alone decides the kind and the grouping; later ones in the list are
        // not looked at.
        const CrashReportClient::Exception &first = event.exceptions.first();
        if (first.mechanismType == QLatin1String("AppHang")) {
            event.tags.insert(QStringLiteral("event_kind"), QStringLiteral("hang"));
            // Grouping by function keeps hangs in different places apart: one in "load" gets the
            // fingerprint app-hang, load, whatever the rest of its stack.
            event.fingerprint = { QStringLiteral("app-hang"), topInAppFunction(first) };
        } else if (!first.value.isEmpty()) {
            const bool test = first.value.contains(CrashReportClient::testCrashText());
            event.tags.insert(
                QStringLiteral("event_kind"), test ? QStringLiteral("test") : QStringLiteral("crash"));
        }
    }
    // The check comes first because operator[] on a map would add an empty "app" context to events
    // that have none.
    if (event.contexts.contains(QStringLiteral("app")))
        event.contexts[QStringLiteral("app")].remove(QStringLiteral("device_app_hash"));
    return event;
}

std::optional<CrashReportClient::Breadcrumb> SentryTelemetryProvider::beforeBreadcrumb(
    CrashReportClient::Breadcrumb breadcrumb)
{
    if (breadcrumb.category == QLatin1String("ui.lifecycle") || breadcrumb.category == QLatin1String("touch"))
        breadcrumb.data.remove(QStringLiteral("title"));
    if (breadcrumb.category == QLatin1String("http")) {
        breadcrumb.data.remove(QStringLiteral("http.query"));
        breadcrumb.data.remove(QStringLiteral("http.fragment"));
    }
    return breadcrumb;
}

void SentryTelemetryProvider::start(BuildChannel channel)
{
    CrashReportClient::Options options;
    options.dsn = m_dsn;
    options.environment = serviceName(channel);
    // The release name needs all three parts, since releaseString() joins them without checking
    // and would leave a gap beside "@" or "+". The dist below needs the build version alone.
    if (!m_release.identifier.isEmpty() && !m_release.shortVersion.isEmpty()
        && !m_release.buildVersion.isEmpty())
        options.releaseName = m_release.releaseString();
    if (!m_release.buildVersion.isEmpty())
        options.dist = m_release.buildVersion;
    // The hook holds its own copy of the function, not a pointer to this provider, and calls it
    // per event, so the tag shows the state when the event is processed, not at start.
    options.beforeSend = [thermal = m_thermalState](CrashReportClient::Event event) {
        return beforeSend(std::move(event), thermal());
    };
    options.beforeBreadcrumb = beforeBreadcrumb;
    m_client->start(std::move(options));
    m_client->setTag(QStringLiteral("build_channel"), serviceName(channel));
}

void SentryTelemetryProvider::captureMessage(
    const QString &message, TelemetryLevel level, const QMap<QString, QString> &properties)
{
    // Debug, info and warning end here as log lines and leave the last event ID alone; error and
    // fatal go on to become events. Warning is spelled "warn" for the log, not taken from
    // clientLevel().
    switch (level) {
    case TelemetryLevel::debug:
    case TelemetryLevel::info:
        m_client->log(clientLevel(level), message, properties);
        return;
    case TelemetryLevel::warning:
        m_client->log(QStringLiteral("warn"), message, properties);
        return;
    case TelemetryLevel::error:
    case TelemetryLevel::fatal:
        break;
    }
    QStringList fingerprint;
    // A "stage" property marks a sync failure, grouped by stage and error type rather than by
    // message: stage "upload" without an errorType gives icloud-sync-failed, upload, unknown.
    // Other messages pass an empty fingerprint.
    if (!properties.isEmpty() && properties.contains(QStringLiteral("stage")))
        fingerprint = { QStringLiteral("icloud-sync-failed"), properties.value(QStringLiteral("stage")),
            properties.value(QStringLiteral("errorType"), QStringLiteral("unknown")) };
    const auto id = m_client->captureMessage(
        message, clientLevel(level), { { QStringLiteral("tessaly"), properties } }, fingerprint);
    // A call that yields no ID keeps the earlier one, so feedback still refers to the last event
    // that got one.
    if (id) {
        QMutexLocker locker(m_lock.get());
        *m_lastEventID = id;
    }
}

void SentryTelemetryProvider::captureFeedback(const QString &message,
    const std::optional<QString> &contactEmail, const QList<TelemetryAttachment> &attachments)
{
    CrashReportClient::Feedback feedback;
    feedback.message = message;
    feedback.email = contactEmail;
    feedback.source = QStringLiteral("custom");
    feedback.associatedEventID = lastEventID();
    feedback.attachments = attachments;
    m_client->captureFeedback(feedback);
}

void SentryTelemetryProvider::addBreadcrumb(
    const QString &message, const QString &category, TelemetryLevel level)
{
    m_client->addBreadcrumb({ clientLevel(level), category, message, {} });
}

void SentryTelemetryProvider::setContactEmail(const std::optional<QString> &email)
{
    m_client->setUser(CrashReportClient::User { TelemetryConsent::installID(), email });
}

void SentryTelemetryProvider::setConsent(bool granted)
{
    // Only a refusal acts on the client; granting consent does nothing here.
    if (!granted)
        m_client->close();
}

void SentryTelemetryProvider::setUserID(const QString &id)
{
    // The user is passed with no email, so an address given through setContactEmail() is not
    // repeated in this call.
    m_client->setUser(CrashReportClient::User { id, std::nullopt });
    m_client->setTag(QStringLiteral("install_id"), id);
}

std::optional<QString> SentryTelemetryProvider::lastEventID() const
{
    QMutexLocker locker(m_lock.get());
    return *m_lastEventID;
}

} // namespace tessaly

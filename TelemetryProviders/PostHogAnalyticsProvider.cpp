/*
 * Translates the product-analytics interface into calls on a shared AnalyticsClient. start()
 * configures the client, gives it the install ID and the build properties, and only then marks the
 * provider started. Contact email, consent and identification are dropped before that point, while
 * events, screens and flag queries go straight to the client. The latest screen name sits in a
 * process-wide variable, which the before-send hook reads to correct rage-click events.
 */
#include "TelemetryProviders/PostHogAnalyticsProvider.h"

#include "Telemetry/TelemetryConsent.h"
#include "TelemetryProviders/AnalyticsClient.h"

namespace tessaly {

namespace {

// Guards g_currentScreen, which screen() writes and the before-send hook reads, so the two may run
// on different threads.
QMutex g_screenLock;
std::optional<QString> g_currentScreen;

// Rage clicks would otherwise carry the element chain of our interface and a stale screen.
std::optional<AnalyticsClient::Event> beforeSend(AnalyticsClient::Event event)
{
    if (event.name != QLatin1String("$rageclick"))
        return event;
    event.properties.insert(QStringLiteral("$elements_chain"), QString());
    // With no screen recorded yet the property is removed, so whatever name the event arrived with
    // is not reported.
    if (const auto screen = PostHogAnalyticsProvider::currentAnalyticsScreen())
        event.properties.insert(QStringLiteral("$screen_name"), *screen);
    else
        event.properties.remove(u"$screen_name");
    return event;
}

} // namespace

PostHogAnalyticsProvider::PostHogAnalyticsProvider(QString apiKey, QString host,
    std::shared_ptr<AnalyticsClient> client, ReleaseInfo release, QString providerID)
    : m_providerID(std::move(providerID))
    , m_apiKey(std::move(apiKey))
    , m_host(std::move(host))
    , m_client(std::move(client))
    , m_release(std::move(release))
{
}

void PostHogAnalyticsProvider::start(BuildChannel channel)
{
    AnalyticsClient::Configuration configuration;
    configuration.apiKey = m_apiKey;
    configuration.host = m_host;
    configuration.captureScreenViews = false;
    configuration.preloadFeatureFlags = true;
    configuration.sendFeatureFlagEvent = false;
    configuration.captureApplicationLifecycleEvents = false;
    configuration.errorTrackingAutoCapture = false;
    configuration.capturePushSubscriptions = false;
    configuration.captureOpenedPushNotifications = false;
    configuration.beforeSend = beforeSend;
    const QString release
        = m_release.identifier.isEmpty() ? m_release.shortVersion : m_release.releaseString();
    m_client->setup(std::move(configuration));

    const QString service = serviceName(channel);
    m_client->identify(TelemetryConsent::installID(),
        JsonValue(JsonValue::Object { { QStringLiteral("build_channel"), service } }));
    m_client->registerSuperProperties(
        JsonValue(JsonValue::Object { { QStringLiteral("build_channel"), service },
            { QStringLiteral("release"), release }, { QStringLiteral("dist"), m_release.buildVersion },
            { QStringLiteral("$geoip_disable"), true }, { QStringLiteral("$ip"), QString() } }));
    // Set last, so a caller that sees isStarted() return true finds the client already set up and
    // identified.
    QMutexLocker locker(m_startedLock.get());
    *m_isStarted = true;
}

bool PostHogAnalyticsProvider::isStarted() const
{
    QMutexLocker locker(m_startedLock.get());
    return *m_isStarted;
}

void PostHogAnalyticsProvider::track(const QString &name, const QMap<QString, QString> &properties)
{
    m_client->capture(name, properties);
}

void PostHogAnalyticsProvider::setContactEmail(const std::optional<QString> &email)
{
    if (!isStarted())
        return;
    m_client->setPersonProperties(JsonValue(
        JsonValue::Object { { QStringLiteral("email"), email ? JsonValue(*email) : JsonValue() } }));
}

void PostHogAnalyticsProvider::setConsent(bool granted)
{
    if (!isStarted())
        return;
    if (granted)
        m_client->optIn();
    else
        m_client->optOut();
}

void PostHogAnalyticsProvider::screen(ProductScreen screen)
{
    const QString name = rawValue(screen);
    {
        // The lock ends with this block, before the client is called: the before-send hook takes
        // the same non-recursive mutex and would deadlock if it ran inside that call.
        QMutexLocker locker(&g_screenLock);
        g_currentScreen = name;
    }
    m_client->screen(name);
}

void PostHogAnalyticsProvider::identify(const QString &personID)
{
    if (!isStarted())
        return;
    // The alias goes first, so that on the first call it is made while the client still has the
    // install ID from start() as its identity.
    m_client->alias(personID);
    m_client->identify(personID);
}

bool PostHogAnalyticsProvider::isFeatureEnabled(const QString &flagKey)
{
    return m_client->isFeatureEnabled(flagKey);
}

std::optional<QString> PostHogAnalyticsProvider::currentAnalyticsScreen()
{
    QMutexLocker locker(&g_screenLock);
    return g_currentScreen;
}

void PostHogAnalyticsProvider::resetForTesting()
{
    QMutexLocker locker(&g_screenLock);
    g_currentScreen.reset();
}

} // namespace tessaly

/*
 * Takes envelopes from the facade and either drops, queues or delivers them, depending on consent
 * and on how far the providers have started. configure() installs the providers and start() brings
 * them up; flush() then empties the queue, after which submit() delivers directly. Revoking
 * consent returns the hub to the unstarted state with an empty queue, and a later grant runs
 * start() again. The state has no lock, so the methods must run on the hub's thread, and code
 * after a co_await must check again what it relied on before.
 */
#include "Telemetry/TelemetryHub.h"

#include "Core/Clock.h"
#include "Telemetry/EventRedactor.h"
#include "Telemetry/TelemetryConsent.h"
#include "Telemetry/TelemetryService.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <atomic>

namespace tessaly {

namespace {

// Not owned. It is atomic because shared() is called from whatever thread is recording telemetry.
std::atomic<TelemetryHub *> g_testHub { nullptr };

bool isThermalEventName(const QString &name)
{
    return name == QLatin1String("bulk_upload_thermal_deferred")
        || name == QLatin1String("bulk_upload_thermal_resumed");
}

} // namespace

// The rate limiter's callback holds the clock by reference, so the clock must outlive the hub.
TelemetryHub::TelemetryHub(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_analyticsRateLimiter([&clock] { return clock.now(); })
    , m_thermalState([] { return QStringLiteral("unknown"); })
{
}

TelemetryHub::~TelemetryHub() = default;

TelemetryHub &TelemetryHub::shared()
{
    if (TelemetryHub *hub = g_testHub.load())
        return *hub;
    // The first caller, on any thread, creates the hub once; C++ guarantees that for a static
    // local. moveToThread() has to be called from the object's current thread, so it happens right
    // here, and queued calls then run on the application's thread. The hub is not deleted, so late
    // callers at exit still find it.
    static TelemetryHub *hub = [] {
        auto *created = new TelemetryHub(TelemetryService::clock());
        if (QCoreApplication *app = QCoreApplication::instance())
            created->moveToThread(app->thread());
        return created;
    }();
    return *hub;
}

void TelemetryHub::setSharedForTesting(TelemetryHub *hub)
{
    g_testHub = hub;
}

// The provider must not be empty: deliver() calls it without a check, on the hub's thread, for
// each envelope that brings no "thermal_state" of its own.
void TelemetryHub::setThermalStateProvider(std::function<QString()> provider)
{
    m_thermalState = std::move(provider);
}

bool TelemetryHub::telemetryAllowed() const
{
    return TelemetryConsent::isTelemetryEnabled();
}

QCoro::Task<> TelemetryHub::configure(std::vector<std::shared_ptr<TelemetryProviding>> telemetryProviders,
    std::vector<std::shared_ptr<AnalyticsProviding>> analyticsProviders, bool providersStarted)
{
    // A start() suspended under the previous configuration sees the new number when it resumes and
    // gives up.
    ++m_lifecycleGeneration;
    m_telemetryProviders.clear();
    for (auto &provider : telemetryProviders) {
        if (provider && provider->isConfigured())
            m_telemetryProviders.push_back(provider);
    }
    m_analyticsProviders.clear();
    for (auto &provider : analyticsProviders) {
        if (provider && provider->isConfigured())
            m_analyticsProviders.push_back(provider);
    }
    m_isConfigured = true;
    startIdentityObservation();
    // Providers that are already running skip start() altogether, so they get no setUserID() or
    // start() call from here; only the queue, the current screen and a waiting e-mail are sent.
    if (providersStarted && telemetryAllowed()) {
        m_isStarted = true;
        flush();
        co_return;
    }
    if (telemetryAllowed())
        co_await start();
}

// Telemetry providers start before the wait for the install identity, analytics providers only
// after it. m_isStarted stays false until both are done, so items submitted meanwhile go to the
// queue and are not lost.
QCoro::Task<> TelemetryHub::start()
{
    if (m_isStarted || m_isStarting || !m_isConfigured
        || (m_telemetryProviders.empty() && m_analyticsProviders.empty()))
        co_return;
    m_isStarting = true;
    const int64_t generation = m_lifecycleGeneration;
    const BuildChannel channel = currentBuildChannel();
    // The hub may be destroyed while the coroutine is suspended, so no member may be touched after
    // the wait until this pointer has been checked.
    QPointer<TelemetryHub> self(this);

    // The hub lives on the main thread, so the providers' start runs there as they require.
    const bool started = telemetryAllowed();
    if (started) {
        for (auto &provider : m_telemetryProviders)
            provider->start(channel);
    }
    if (!started || generation != m_lifecycleGeneration) {
        if (generation == m_lifecycleGeneration)
            m_isStarting = false;
        co_return;
    }

    const QString identity = co_await TelemetryConsent::resolveInstallID(identityWaitSeconds);
    if (!self)
        co_return;
    // Example: start() began at generation 1 and consent was revoked during the wait, making it 2.
    // The resumed call finds 1 against 2 and leaves before any analytics provider starts.
    if (generation != m_lifecycleGeneration || !telemetryAllowed()) {
        m_isStarting = false;
        co_return;
    }
    for (auto &provider : m_telemetryProviders)
        provider->setUserID(identity);
    for (auto &provider : m_analyticsProviders)
        provider->start(channel);

    if (generation == m_lifecycleGeneration && telemetryAllowed()) {
        TelemetryConsent::setLastIdentifiedPersonID(identity);
        m_isStarted = true;
        m_isStarting = false;
        // Providers opted out by an earlier revocation would drop what was queued while starting
        // (the grant itself among it): they take the consent before the queue reaches them.
        if (m_providersOptedOut)
            applyConsent(true);
        flush();
    } else {
        m_isStarting = false;
    }
}

void TelemetryHub::flush()
{
    std::vector<TelemetryEnvelope> queued;
    // Swapping empties the queue before delivery, so the loop walks a list that nothing else can
    // change. Items go out in the order they arrived.
    queued.swap(m_pending);
    for (const TelemetryEnvelope &envelope : queued)
        deliver(envelope);
    // trackScreen() drops screens until the hub has started, so the screen now showing is reported
    // here.
    replayCurrentScreen();
    if (m_pendingContactEmail) {
        const auto email = std::exchange(m_pendingContactEmail, std::nullopt);
        applyContactEmail(email);
    }
}

// Each of the two names has its own window. An event sent at 0 s blocks one at 59 s, and one at 60
// s passes. Blocked events do not move the stored time, so a steady stream still gets through
// about once a minute.
bool TelemetryHub::isThrottledThermalEvent(const QString &name)
{
    if (!isThermalEventName(name))
        return false;
    const QDateTime now = m_clock.now();
    const auto last = m_lastThermalEventSent.constFind(name);
    if (last != m_lastThermalEventSent.cend() && last->msecsTo(now) < thermalThrottleSeconds * 1000)
        return true;
    m_lastThermalEventSent.insert(name, now);
    return false;
}

void TelemetryHub::submit(const TelemetryEnvelope &envelope)
{
    if (isThrottledThermalEvent(envelope.name))
        return;
    if (m_isConfigured && m_isStarted) {
        if (telemetryAllowed())
            deliver(envelope);
        return;
    }
    // Before the start, items are also kept while the user has not yet decided, since a later
    // grant can still send them. After a refusal they are dropped.
    if (telemetryAllowed() || !TelemetryConsent::consentDecided())
        enqueuePending(envelope);
}

bool TelemetryHub::submitFeedback(const TelemetryEnvelope &envelope)
{
    if (!m_isConfigured || !m_isStarted || !telemetryAllowed() || m_telemetryProviders.empty())
        return false;
    deliver(envelope);
    return true;
}

void TelemetryHub::enqueuePending(const TelemetryEnvelope &envelope)
{
    // A full queue drops the new item and keeps the earlier ones.
    if (int(m_pending.size()) >= pendingLimit)
        return;
    m_pending.push_back(envelope);
}

void TelemetryHub::deliver(const TelemetryEnvelope &envelope)
{
    QMap<QString, QString> properties = envelope.properties;
    // This replaces any "build_channel" the caller set, whereas a "thermal_state" from the caller
    // is kept. Both are added before the redaction below, so they pass through it as well.
    properties.insert(QStringLiteral("build_channel"),
        currentBuildChannel() == BuildChannel::testFlight ? QStringLiteral("testflight")
                                                          : QStringLiteral("production"));
    if (!properties.contains(QStringLiteral("thermal_state")))
        properties.insert(QStringLiteral("thermal_state"), m_thermalState());
    properties = EventRedactor::redact(properties);
    // Inserted after the map was redacted, with a redaction of its own, and replaces a caller's
    // property of the same name.
    properties.insert(QStringLiteral("source"), EventRedactor::redact(envelope.source, 200));

    switch (envelope.kind) {
    case TelemetryEnvelope::Kind::message: {
        const QString text = EventRedactor::redact(envelope.name, 200);
        for (auto &provider : m_telemetryProviders)
            provider->captureMessage(text, envelope.level, properties);
        break;
    }
    case TelemetryEnvelope::Kind::breadcrumb: {
        const QString text = EventRedactor::redact(envelope.name, 200);
        // The facade always sets a category; "sync" covers envelopes that reach submit() without
        // one.
        const QString category
            = envelope.properties.value(QStringLiteral("category"), QStringLiteral("sync"));
        for (auto &provider : m_telemetryProviders)
            provider->addBreadcrumb(text, category, envelope.level);
        break;
    }
    case TelemetryEnvelope::Kind::feedback: {
        const QString text = EventRedactor::redact(envelope.name, 4000);
        for (auto &provider : m_telemetryProviders)
            provider->captureFeedback(text, envelope.contactEmail, envelope.attachments);
        break;
    }
    case TelemetryEnvelope::Kind::analytics:
        deliverAnalytics(envelope, std::move(properties));
        break;
    }
}

void TelemetryHub::deliverAnalytics(const TelemetryEnvelope &envelope, QMap<QString, QString> properties)
{
    // No value means the event is over its limit and is dropped. Otherwise the returned properties
    // are merged in and win over existing ones of the same name.
    const auto extra = m_analyticsRateLimiter.admit(envelope.name);
    if (!extra)
        return;
    for (auto it = extra->cbegin(); it != extra->cend(); ++it)
        properties.insert(it.key(), it.value());
    for (auto &provider : m_analyticsProviders)
        provider->track(envelope.name, properties);
}

QCoro::Task<> TelemetryHub::consentDidChange(bool announceRevocation)
{
    if (telemetryAllowed()) {
        QPointer<TelemetryHub> self(this);
        // start() returns at once if the hub is already running, and the consent is still passed
        // on afterwards.
        co_await start();
        if (self)
            applyConsent(true);
        co_return;
    }
    // Consent is already off here, so submit() would drop this event; it goes straight to
    // deliver(). It must also precede applyConsent(false), after which providers stop sending.
    if (announceRevocation && m_isStarted) {
        TelemetryEnvelope revoked;
        revoked.kind = TelemetryEnvelope::Kind::analytics;
        revoked.name = QStringLiteral("telemetry_consent_revoked");
        revoked.level = TelemetryLevel::info;
        revoked.source = TelemetryService::sourcePlatform();
        revoked.timestamp = m_clock.now();
        deliver(revoked);
    }
    // Makes a start() still waiting for the identity abandon its work instead of marking the hub
    // as started.
    ++m_lifecycleGeneration;
    applyConsent(false);
    m_isStarted = false;
    m_isStarting = false;
    m_pending.clear();
}

void TelemetryHub::applyConsent(bool granted)
{
    // Remembered so that the next start() can opt the providers in again before it flushes the
    // queue.
    m_providersOptedOut = !granted;
    for (auto &provider : m_telemetryProviders)
        provider->setConsent(granted);
    for (auto &provider : m_analyticsProviders)
        provider->setConsent(granted);
}

void TelemetryHub::setContactEmail(const std::optional<QString> &email)
{
    if (m_isStarted) {
        applyContactEmail(email);
        return;
    }
    // Only the latest value is kept; flush() applies it once and clears it.
    m_pendingContactEmail = email;
}

void TelemetryHub::applyContactEmail(const std::optional<QString> &email)
{
    for (auto &provider : m_telemetryProviders)
        provider->setContactEmail(email);
    for (auto &provider : m_analyticsProviders)
        provider->setContactEmail(email);
}

void TelemetryHub::trackScreen(ProductScreen screen)
{
    if (!m_isStarted || !telemetryAllowed())
        return;
    for (auto &provider : m_analyticsProviders)
        provider->screen(screen);
}

void TelemetryHub::replayCurrentScreen()
{
    if (const auto screen = TelemetryService::currentScreen()) {
        for (auto &provider : m_analyticsProviders)
            provider->screen(*screen);
    }
}

void TelemetryHub::startIdentityObservation()
{
    // configure() may run more than once; a second subscription would report each identity change
    // twice.
    if (m_identityObservation)
        return;
    // The observation lives as long as this context object (the hub's lifetime).
    m_identityObservation = std::make_unique<QObject>();
    // The context object is a member, so the subscription ends with the hub and the captured
    // pointer does not outlive it.
    TelemetryConsent::installIDChanges(m_identityObservation.get(), [this](const QString &identity) {
        if (!m_isStarted || TelemetryConsent::lastIdentifiedPersonID() == identity)
            return;
        for (auto &provider : m_analyticsProviders)
            provider->identify(identity);
        TelemetryConsent::setLastIdentifiedPersonID(identity);
    });
}

void TelemetryHub::identify(const QString &personID)
{
    // The last reported ID is kept in TelemetryConsent, so repeating the same ID sends nothing,
    // whether it comes from here, from start() or from the observer.
    if (!m_isStarted || TelemetryConsent::lastIdentifiedPersonID() == personID)
        return;
    for (auto &provider : m_analyticsProviders)
        provider->identify(personID);
    TelemetryConsent::setLastIdentifiedPersonID(personID);
}

void TelemetryHub::refreshIdentity()
{
    if (!m_isStarted || !telemetryAllowed())
        return;
    if (const auto identity = TelemetryConsent::reconcileInstallID())
        identify(*identity);
}

} // namespace tessaly

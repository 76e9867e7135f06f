/*
 * Turns calls from any thread into envelopes and posts them to the hub's thread, where consent,
 * queueing and delivery are decided. The name, level, source and time are fixed on the calling
 * thread, so an item that waits in the hub's queue keeps the moment it was recorded. The current
 * screen and the flag evaluator are held here behind their own mutexes, and the hub reads the
 * screen back when it starts. Consent is stored before the hub is told, because the hub looks it
 * up again instead of receiving it.
 */
#include "Telemetry/TelemetryService.h"

#include "Core/Clock.h"
#include "Telemetry/AnalyticsEvent.h"
#include "Telemetry/BuildChannel.h"
#include "Telemetry/TelemetryConsent.h"
#include "Telemetry/TelemetryHub.h"

#include <QMutex>

#include <atomic>

namespace tessaly {

namespace {

QMutex g_screenLock;
std::optional<ProductScreen> g_currentScreen;
// Guards no variable here; it makes reading the old consent and writing the new one a single step.
QMutex g_consentLock;
QMutex g_flagLock;
std::function<bool(const QString &)> g_flagEvaluator;
// Not owned; null selects the system clock. A test's clock must stay alive while telemetry can
// still read it.
std::atomic<Clock *> g_clock { nullptr };

// Every hand-over is its own posted call on the hub's thread; the caller never waits.
template<class F>
void onHub(F function)
{
    TelemetryHub &hub = TelemetryHub::shared();
    // Queued even when the caller is already on the hub's thread, so the function does not run
    // inside the caller. Calls posted from one thread run in the order they were made, which
    // setUserConsent() relies on.
    QMetaObject::invokeMethod(
        &hub, [&hub, function = std::move(function)]() mutable { function(hub); }, Qt::QueuedConnection);
}

TelemetryEnvelope envelope(TelemetryEnvelope::Kind kind, const QString &name, TelemetryLevel level,
    QMap<QString, QString> properties)
{
    TelemetryEnvelope built;
    built.kind = kind;
    built.name = name;
    built.level = level;
    built.properties = std::move(properties);
    built.source = TelemetryService::sourcePlatform();
    built.timestamp = TelemetryService::clock().now();
    return built;
}

} // namespace

QString TelemetryService::sourcePlatform()
{
    // The services group items by this text; it stays the value they already know.
    return QStringLiteral("macos");
}

Clock &TelemetryService::clock()
{
    Clock *clock = g_clock.load();
    return clock ? *clock : Clock::system();
}

void TelemetryService::setClockForTesting(Clock *clock)
{
    g_clock = clock;
}

void TelemetryService::track(const QString &name, const Properties &properties)
{
    submit(envelope(TelemetryEnvelope::Kind::analytics, name, TelemetryLevel::info, properties));
}

void TelemetryService::captureError(
    const QString &typeName, const QString &description, const Properties &properties)
{
    // Type "IOError" with description "disk full" is recorded as "IOError: disk full".
    submit(envelope(TelemetryEnvelope::Kind::message, typeName + QStringLiteral(": ") + description,
        TelemetryLevel::error, properties));
}

void TelemetryService::captureError(const Error &error, const Properties &properties)
{
    captureError(QStringLiteral("Error"), error.message, properties);
}

void TelemetryService::captureMessage(
    const QString &message, TelemetryLevel level, const Properties &properties)
{
    submit(envelope(TelemetryEnvelope::Kind::message, message, level, properties));
}

void TelemetryService::addBreadcrumb(const QString &message, const QString &category, TelemetryLevel level)
{
    // The category travels as a property because the envelope has no field for it; the hub takes
    // it out again for the provider.
    submit(envelope(
        TelemetryEnvelope::Kind::breadcrumb, message, level, { { QStringLiteral("category"), category } }));
}

void TelemetryService::submitFeedback(const QString &report, const std::optional<QString> &contactEmail,
    const QList<TelemetryAttachment> &attachments)
{
    TelemetryEnvelope built = envelope(TelemetryEnvelope::Kind::feedback, report, TelemetryLevel::info, {});
    built.contactEmail = normalizedContactEmail(contactEmail);
    built.attachments = attachments;
    // Goes the ordinary way, so a report made before the hub has started can wait in its queue.
    // The overload with a callback does not queue.
    submit(built);
}

void TelemetryService::submitFeedback(const QString &report, const std::optional<QString> &contactEmail,
    const QList<TelemetryAttachment> &attachments, std::function<void(bool accepted)> answered)
{
    TelemetryEnvelope built = envelope(TelemetryEnvelope::Kind::feedback, report, TelemetryLevel::info, {});
    built.contactEmail = normalizedContactEmail(contactEmail);
    built.attachments = attachments;
    // The report and the callback are moved or copied into the posted call, since this function
    // returns before the hub runs it. An empty callback is allowed.
    onHub([built, answered = std::move(answered)](TelemetryHub &hub) {
        const bool accepted = hub.submitFeedback(built);
        if (answered)
            answered(accepted);
    });
}

void TelemetryService::submit(const TelemetryEnvelope &envelope)
{
    // Captured by value: the caller's envelope may be gone by the time the hub's thread gets here.
    onHub([envelope](TelemetryHub &hub) { hub.submit(envelope); });
}

std::optional<QString> TelemetryService::normalizedContactEmail(const std::optional<QString> &email)
{
    if (currentBuildChannel() != BuildChannel::testFlight || !email)
        return std::nullopt;
    const QString trimmed = email->trimmed();
    // An address of spaces only, such as "  ", trims to nothing and counts as none.
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

void TelemetryService::setContactEmail(const std::optional<QString> &email)
{
    const auto normalized = normalizedContactEmail(email);
    // A result of none stops here, so the hub hears only of non-empty addresses and an earlier one
    // stays in place.
    if (!normalized)
        return;
    onHub([normalized](TelemetryHub &hub) { hub.setContactEmail(normalized); });
}

std::optional<ProductScreen> TelemetryService::currentScreen()
{
    QMutexLocker locker(&g_screenLock);
    return g_currentScreen;
}

void TelemetryService::setCurrentScreen(ProductScreen screen)
{
    {
        QMutexLocker locker(&g_screenLock);
        // Stored before the hub is told: if the hub has not started it ignores the posted call,
        // and replayCurrentScreen() later picks up this value.
        g_currentScreen = screen;
    }
    onHub([screen](TelemetryHub &hub) { hub.trackScreen(screen); });
}

void TelemetryService::setUserConsent(bool granted)
{
    bool changed = false;
    {
        QMutexLocker locker(&g_consentLock);
        // A first decision counts as a change whatever the stored value was, so a first refusal
        // also asks for the revocation event; the hub sends it only if it was running.
        changed = !TelemetryConsent::consentDecided() || granted != TelemetryConsent::userConsent();
        TelemetryConsent::setUserConsent(granted);
        TelemetryConsent::setConsentDecided(true);
    }
    // Posted before consentDidChange(). If the hub is not running, the grant event is queued first
    // and then sent by the start that the second call triggers.
    if (granted && changed)
        track(QString::fromLatin1(AnalyticsEvent::Name::telemetryConsentGranted));
    const bool announceRevocation = !granted && changed;
    // Posted even when nothing changed, so the providers are told the current consent again.
    onHub([announceRevocation](TelemetryHub &hub) { (void)hub.consentDidChange(announceRevocation); });
}

void TelemetryService::setFeatureFlagEvaluator(std::function<bool(const QString &)> evaluator)
{
    QMutexLocker locker(&g_flagLock);
    g_flagEvaluator = std::move(evaluator);
}

bool TelemetryService::isFeatureEnabled(const QString &flagKey)
{
    QMutexLocker locker(&g_flagLock);
    // The lock is held during the call so that the evaluator cannot be replaced while it runs.
    // QMutex is not recursive, so the evaluator must not call isFeatureEnabled() or
    // hasFeatureFlags() either.
    return g_flagEvaluator ? g_flagEvaluator(flagKey) : false;
}

bool TelemetryService::hasFeatureFlags()
{
    QMutexLocker locker(&g_flagLock);
    return bool(g_flagEvaluator);
}

// The two locks are taken one after the other, never together. Consent and the test clock are left
// as they are.
void TelemetryService::resetForTesting()
{
    {
        QMutexLocker locker(&g_screenLock);
        g_currentScreen.reset();
    }
    QMutexLocker locker(&g_flagLock);
    g_flagEvaluator = nullptr;
}

} // namespace tessaly

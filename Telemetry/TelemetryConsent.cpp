/*
 * Keeps consent flags and the install identity in the local settings and reconciles the identity
 * with a shared key-value store. installID() returns, adopts or creates an identity; when local
 * and shared ones differ, mergeInstallID() picks the smaller and writes it to the side that lacks
 * it. resolveInstallID() gives the shared store time to deliver before that, and
 * reconcileInstallID() repeats the comparison later, also on change notices. Separate locks guard
 * the store slot, identity creation and the first-sync claim.
 */
#include "Telemetry/TelemetryConsent.h"

#include "Core/Clock.h"
#include "Core/Uuid.h"
#include "Telemetry/AnalyticsEvent.h"
#include "Telemetry/BuildChannel.h"
#include "Telemetry/SystemUbiquitousKeyValueStore.h"
#include "Telemetry/TelemetryDefaults.h"
#include "Telemetry/TelemetryService.h"

#include <QMutex>
#include <QUuid>

namespace tessaly {

namespace {

// Held throughout installID(), so two first calls cannot each create an identity. It is not
// recursive: nothing called from there may call installID() again.
QMutex g_identityLock;
QMutex g_firstSyncLock;
QMutex g_storeLock;

// Access only with g_storeLock held. Until a store is installed, the default has no cloud store
// behind it.
std::shared_ptr<UbiquitousKeyValueStoring> &storeSlot()
{
    static std::shared_ptr<UbiquitousKeyValueStoring> store
        = std::make_shared<SystemUbiquitousKeyValueStore>();
    return store;
}

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// A Boolean may come back from the settings as text, so "true" and "false" count too. Anything
// else gives none, and the caller picks the default.
std::optional<bool> storedBool(const char *name)
{
    const QVariant value = TelemetryDefaults::open()->value(key(name));
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        if (value.toString() == QLatin1String("true"))
            return true;
        if (value.toString() == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

void storeValue(const char *name, const QVariant &value)
{
    const auto settings = TelemetryDefaults::open();
    settings->setValue(key(name), value);
    settings->sync();
}

std::optional<QString> storedString(const char *name)
{
    const QVariant value = TelemetryDefaults::open()->value(key(name));
    if (!value.isValid() || value.typeId() != QMetaType::QString || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

} // namespace

// Returns a shared pointer copied under the lock, so the caller's store stays alive even if it is
// replaced meanwhile.
std::shared_ptr<UbiquitousKeyValueStoring> TelemetryConsent::keyValueStore()
{
    QMutexLocker locker(&g_storeLock);
    return storeSlot();
}

void TelemetryConsent::setKeyValueStore(std::shared_ptr<UbiquitousKeyValueStoring> store)
{
    QMutexLocker locker(&g_storeLock);
    storeSlot() = store ? std::move(store) : std::make_shared<SystemUbiquitousKeyValueStore>();
}

bool TelemetryConsent::userConsent()
{
    return storedBool(Keys::userConsent).value_or(true);
}

void TelemetryConsent::setUserConsent(bool value)
{
    storeValue(Keys::userConsent, value);
}

bool TelemetryConsent::consentDecided()
{
    return storedBool(Keys::consentDecided).value_or(false);
}

void TelemetryConsent::setConsentDecided(bool value)
{
    storeValue(Keys::consentDecided, value);
}

// Removing the keys brings back the defaults: consent reads true and decided reads false.
void TelemetryConsent::resetConsent()
{
    const auto settings = TelemetryDefaults::open();
    settings->remove(key(Keys::userConsent));
    settings->remove(key(Keys::consentDecided));
    settings->sync();
}

// On the testFlight channel telemetry is on whatever consent is stored, which matches the toggle
// being hidden there.
bool TelemetryConsent::isTelemetryEnabled()
{
    return currentBuildChannel() == BuildChannel::testFlight || userConsent();
}

bool TelemetryConsent::isConsentToggleShown()
{
    return currentBuildChannel() != BuildChannel::testFlight;
}

std::optional<QDateTime> TelemetryConsent::storedInstallTimestamp()
{
    // A timestamp counts only if storeInstallID() wrote it together with an identity; without that
    // mark it is ignored.
    if (!storedBool(Keys::installTimestampRecordedWithInstallID).value_or(false))
        return std::nullopt;
    const QVariant value = TelemetryDefaults::open()->value(key(Keys::installTimestamp));
    if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
        return std::nullopt;
    return value.toDateTime().toUTC();
}

void TelemetryConsent::storeInstallID(const QString &id, const std::optional<QDateTime> &timestamp)
{
    const auto settings = TelemetryDefaults::open();
    settings->setValue(key(Keys::installID), id);
    // Without a timestamp, the stored one and its mark stay as they are.
    if (timestamp) {
        settings->setValue(key(Keys::installTimestamp), timestamp->toUTC());
        settings->setValue(key(Keys::installTimestampRecordedWithInstallID), true);
    }
    settings->sync();
}

// Each machine applies the same rule, so they converge. Local "b7" and remote "a3": "a3" is stored
// here with the shared timestamp. The other way round, "a3" is published with the local timestamp,
// if known. Remote must not be empty, because an empty text sorts first and would win; both
// callers check this.
QString TelemetryConsent::mergeInstallID(const QString &local, const QString &remote)
{
    const auto store = keyValueStore();
    const QString winner = remote < local ? remote : local;
    if (winner != local)
        storeInstallID(winner, store->date(key(sharedInstallTimestampKey)));
    if (winner != remote) {
        store->setString(winner, key(personIDKey));
        if (const auto timestamp = storedInstallTimestamp())
            store->setDate(timestamp, key(sharedInstallTimestampKey));
    }
    return winner;
}

QString TelemetryConsent::installID()
{
    if (TelemetryDefaults::open()->value(key(Keys::installIDScope)).toString() != QLatin1String("person"))
        storeValue(Keys::installIDScope, QStringLiteral("person"));
    QMutexLocker locker(&g_identityLock);
    const auto store = keyValueStore();
    const auto remote = store->string(key(personIDKey));
    if (const auto local = storedString(Keys::installID)) {
        if (remote && *remote == *local)
            return *local;
        if (remote && !remote->isEmpty())
            return mergeInstallID(*local, *remote);
        // The shared store has no identity yet, so the local one is published.
        store->setString(*local, key(personIDKey));
        if (const auto timestamp = storedInstallTimestamp())
            store->setDate(timestamp, key(sharedInstallTimestampKey));
        return *local;
    }
    // A new machine of a known person adopts the identity without sending appInstalled, which is
    // reserved for a newly created one.
    if (remote && !remote->isEmpty()) {
        storeInstallID(*remote, store->date(key(sharedInstallTimestampKey)));
        return *remote;
    }
    const QString created = uuidText(QUuid::createUuid());
    const QDateTime now = TelemetryService::clock().now();
    storeInstallID(created, now);
    store->setString(created, key(personIDKey));
    store->setDate(now, key(sharedInstallTimestampKey));
    TelemetryService::track(QString::fromLatin1(AnalyticsEvent::Name::appInstalled));
    return created;
}

// Waits before creating an identity, as a new machine may start before the shared one has arrived.
// It polls every 250 ms, so 2 seconds allow about eight looks; zero or a negative limit skips the
// wait. After the deadline installID() creates one if there is still none.
QCoro::Task<QString> TelemetryConsent::resolveInstallID(int waitingUpToSeconds)
{
    if (storedString(Keys::installID))
        co_return installID();
    const auto store = keyValueStore();
    store->synchronize();
    if (store->string(key(personIDKey)))
        co_return installID();
    Clock &clock = TelemetryService::clock();
    const auto deadline = clock.elapsed() + std::chrono::seconds(std::max(waitingUpToSeconds, 0));
    while (clock.elapsed() < deadline) {
        co_await clock.sleep(std::chrono::milliseconds(250));
        if (store->string(key(personIDKey)))
            break;
    }
    co_return installID();
}

// Returns an identity only when the local one was replaced. If the local one wins, it is published
// and the result is none. Without a local identity nothing happens; creating one is left to
// installID().
std::optional<QString> TelemetryConsent::reconcileInstallID()
{
    const auto store = keyValueStore();
    store->synchronize();
    const auto local = storedString(Keys::installID);
    if (!local)
        return std::nullopt;
    const auto remote = store->string(key(personIDKey));
    if (!remote || remote->isEmpty() || *remote == *local)
        return std::nullopt;
    const QString winner = mergeInstallID(*local, *remote);
    return winner != *local ? std::optional<QString>(winner) : std::nullopt;
}

void TelemetryConsent::installIDChanges(QObject *context, std::function<void(const QString &)> onChange)
{
    const auto store = keyValueStore();
    store->synchronize();
    // The observer is registered with the store in place now; a later setKeyValueStore() does not
    // move it.
    store->observeExternalChanges(context, [onChange = std::move(onChange)] {
        if (const auto adopted = reconcileInstallID())
            onChange(*adopted);
    });
}

bool TelemetryConsent::claimFirstSyncTelemetryReport()
{
    // Check and write under one lock, so a single caller gets true; the stored flag keeps later
    // runs from claiming again.
    QMutexLocker locker(&g_firstSyncLock);
    if (storedBool(Keys::firstSyncTelemetryReported).value_or(false))
        return false;
    storeValue(Keys::firstSyncTelemetryReported, true);
    return true;
}

std::optional<QString> TelemetryConsent::lastIdentifiedPersonID()
{
    return storedString(Keys::lastIdentifiedPersonID);
}

// None removes the key. An empty text is stored but reads back as none, because storedString()
// treats it as absent.
void TelemetryConsent::setLastIdentifiedPersonID(const std::optional<QString> &value)
{
    if (value) {
        storeValue(Keys::lastIdentifiedPersonID, *value);
        return;
    }
    const auto settings = TelemetryDefaults::open();
    settings->remove(key(Keys::lastIdentifiedPersonID));
    settings->sync();
}

} // namespace tessaly

#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tessaly {

class UbiquitousKeyValueStoring;

// The user's consent to share diagnostics and analytics, and the install identity under which
// they are filed: one identity per person, shared by the person's machines through the cloud
// key-value store, converging on the smallest identity any of them published.
// All operations may be called from any thread.
class TelemetryConsent {
public:
    struct Keys {
        static constexpr const char *userConsent = "telemetry.userConsent";
        static constexpr const char *consentDecided = "telemetry.consentDecided";
        static constexpr const char *installID = "telemetry.installID";
        static constexpr const char *installTimestamp = "telemetry.installTimestamp";
        static constexpr const char *installTimestampRecordedWithInstallID
            = "telemetry.installTimestampRecordedWithInstallID";
        static constexpr const char *installIDScope = "telemetry.installIDScope";
        static constexpr const char *lastIdentifiedPersonID = "telemetry.lastIdentifiedPersonID";
        static constexpr const char *firstSyncTelemetryReported = "telemetry.firstSyncTelemetryReported";
    };
    // Keys of the cloud key-value store.
    static constexpr const char *personIDKey = "telemetry.personID";
    static constexpr const char *sharedInstallTimestampKey = "telemetry.installTimestamp";

    // True when absent or not a Boolean.
    static bool userConsent();
    static void setUserConsent(bool value);
    static bool consentDecided();
    static void setConsentDecided(bool value);
    static void resetConsent();
    static bool isTelemetryEnabled();
    static bool isConsentToggleShown();

    static QString installID();
    static QCoro::Task<QString> resolveInstallID(int waitingUpToSeconds);
    static std::optional<QString> reconcileInstallID();
    // Calls `onChange` on context's thread with each identity adopted after another machine
    // changed the shared store, until context is destroyed.
    static void installIDChanges(QObject *context, std::function<void(const QString &)> onChange);
    static bool claimFirstSyncTelemetryReport();
    static std::optional<QString> lastIdentifiedPersonID();
    static void setLastIdentifiedPersonID(const std::optional<QString> &value);
    static std::optional<QDateTime> storedInstallTimestamp();
    static void storeInstallID(const QString &id, const std::optional<QDateTime> &timestamp);
    static QString mergeInstallID(const QString &local, const QString &remote);

    static std::shared_ptr<UbiquitousKeyValueStoring> keyValueStore();
    // Installed once by the composition root when the cloud container is open (and by tests).
    static void setKeyValueStore(std::shared_ptr<UbiquitousKeyValueStoring> store);
};

} // namespace tessaly

/*
 * Gives telemetry tests a private environment and doubles that record what they are told.
 * Installing redirects process-wide state, namely the settings file, key-value store, clock,
 * shared hub and build channel, and uninstalling has to put all of it back or the next test would
 * inherit it. Facade calls reach the hub through the Qt event loop, so a test makes its calls,
 * runs drain(), and then reads what the recording providers collected.
 */
#pragma once

#include "Core/ManualClock.h"
#include "Telemetry/AnalyticsProviding.h"
#include "Telemetry/BuildChannel.h"
#include "Telemetry/TelemetryConsent.h"
#include "Telemetry/TelemetryDefaults.h"
#include "Telemetry/TelemetryHub.h"
#include "Telemetry/TelemetryProviding.h"
#include "Telemetry/TelemetryService.h"
#include "Telemetry/UbiquitousKeyValueStoring.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

namespace tessaly::test {

// The cloud key-value store of "this machine", with a hook to play another machine's write.
class FakeKeyValueStore final : public QObject, public UbiquitousKeyValueStoring {
public:
    void synchronize() override { ++synchronizeCount; }
    // Answers only when the stored value really is a string. A missing key gives an invalid
    // QVariant, whose type does not match either, so absent and wrongly typed values both come
    // back as nullopt, with no conversion. The date and list readers follow the same rule.
    std::optional<QString> string(const QString &key) const override
    {
        const QVariant value = values.value(key);
        return value.typeId() == QMetaType::QString ? std::optional<QString>(value.toString()) : std::nullopt;
    }
    void setString(const QString &value, const QString &key) override { values.insert(key, value); }
    std::optional<QDateTime> date(const QString &key) const override
    {
        const QVariant value = values.value(key);
        return value.typeId() == QMetaType::QDateTime ? std::optional<QDateTime>(value.toDateTime())
                                                      : std::nullopt;
    }
    // Passing nullopt removes the key, so a later read finds nothing rather than an empty date.
    void setDate(const std::optional<QDateTime> &value, const QString &key) override
    {
        if (value)
            values.insert(key, *value);
        else
            values.remove(key);
    }
    std::optional<QStringList> stringArray(const QString &key) const override
    {
        const QVariant value = values.value(key);
        return value.typeId() == QMetaType::QStringList ? std::optional<QStringList>(value.toStringList())
                                                        : std::nullopt;
    }
    // An empty list is stored and reads back as an empty list; only nullopt removes the key.
    void setStringArray(const std::optional<QStringList> &value, const QString &key) override
    {
        if (value)
            values.insert(key, *value);
        else
            values.remove(key);
    }
    // The context is held through a QPointer, which turns null when the object is destroyed.
    // Entries stay in the list, and those whose context is gone are skipped when a change is
    // announced.
    void observeExternalChanges(QObject *context, std::function<void()> callback) override
    {
        observers.append({ QPointer<QObject>(context), std::move(callback) });
    }
    // Another machine wrote the store.
    void changeFromOutside(const QString &key, const QVariant &value)
    {
        // Stored before the callbacks run, so an observer that reads the store sees the new value.
        // The ordinary setters notify nobody, as they stand for writes by this machine.
        values.insert(key, value);
        // A callback must not register another observer, since that would change the list being
        // walked.
        for (const auto &[context, callback] : observers) {
            if (context)
                callback();
        }
    }

    QHash<QString, QVariant> values;
    int synchronizeCount = 0;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> observers;
};

// Records every call the hub makes, in order, as readable lines.
class RecordingTelemetryProvider final : public TelemetryProviding {
public:
    QString providerID() const override { return QStringLiteral("recording"); }
    bool isConfigured() const override { return configured; }
    void start(BuildChannel) override { calls << QStringLiteral("start"); }
    void captureMessage(
        const QString &message, TelemetryLevel level, const QMap<QString, QString> &props) override
    {
        // Both texts are filled in by one arg() call, so a message that itself contains "%1" is
        // left alone. An error "broken" is recorded as "message:error:broken".
        calls << QStringLiteral("message:%1:%2").arg(rawValue(level), message);
        // Holds the properties of the latest message only; each new one replaces them.
        lastProperties = props;
    }
    void captureFeedback(const QString &message, const std::optional<QString> &email,
        const QList<TelemetryAttachment> &) override
    {
        // A missing address is written as "-", so the line shows that none was passed. The
        // attachments are not recorded.
        calls << QStringLiteral("feedback:%1:%2").arg(message, email.value_or(QStringLiteral("-")));
    }
    void addBreadcrumb(const QString &message, const QString &category, TelemetryLevel) override
    {
        calls << QStringLiteral("breadcrumb:%1:%2").arg(category, message);
    }
    void setContactEmail(const std::optional<QString> &email) override
    {
        calls << QStringLiteral("email:%1").arg(email.value_or(QStringLiteral("-")));
    }
    // The flag is formatted as a number, so expect "consent:1" or "consent:0".
    void setConsent(bool granted) override { calls << QStringLiteral("consent:%1").arg(granted); }
    void setUserID(const QString &id) override { calls << QStringLiteral("user:%1").arg(id); }

    // Set to false before the hub is configured to play a provider without a key.
    bool configured = true;
    QStringList calls;
    QMap<QString, QString> lastProperties;
};

class RecordingAnalyticsProvider final : public AnalyticsProviding {
public:
    QString providerID() const override { return QStringLiteral("recording-analytics"); }
    bool isConfigured() const override { return configured; }
    void start(BuildChannel) override { calls << QStringLiteral("start"); }
    void track(const QString &name, const QMap<QString, QString> &properties) override
    {
        // Recorded twice: the name in calls, to check its order among other calls, and name with
        // properties in events, to check the content.
        calls << QStringLiteral("track:") + name;
        events.append({ name, properties });
    }
    void setContactEmail(const std::optional<QString> &email) override
    {
        calls << QStringLiteral("email:%1").arg(email.value_or(QStringLiteral("-")));
    }
    void setConsent(bool granted) override { calls << QStringLiteral("consent:%1").arg(granted); }
    void screen(ProductScreen screen) override { calls << QStringLiteral("screen:") + rawValue(screen); }
    void identify(const QString &personID) override { calls << QStringLiteral("identify:") + personID; }
    bool isFeatureEnabled(const QString &) override { return false; }

    QStringList trackedNames() const
    {
        QStringList names;
        for (const auto &event : events)
            names << event.first;
        return names;
    }

    bool configured = true;
    QStringList calls;
    QList<std::pair<QString, QMap<QString, QString>>> events;
};

// Points the telemetry facade at a settings file in `folder`, a fresh key-value store, the clock
// and a new hub of its own; the uninstall undoes it after letting pending hand-overs arrive.
inline void installTelemetryForTesting(const QString &folder, ManualClock &clock,
    std::shared_ptr<FakeKeyValueStore> &kv, std::unique_ptr<TelemetryHub> &hub)
{
    // The settings file, store and clock are replaced before the new hub is built and made the
    // shared one, so it starts out on test state. The caller keeps ownership of hub and clock; the
    // facade is only given their addresses.
    TelemetryDefaults::setFileForTesting(folder + QStringLiteral("/defaults.ini"));
    kv = std::make_shared<FakeKeyValueStore>();
    TelemetryConsent::setKeyValueStore(kv);
    TelemetryService::setClockForTesting(&clock);
    TelemetryService::resetForTesting();
    hub = std::make_unique<TelemetryHub>(clock);
    TelemetryHub::setSharedForTesting(hub.get());
    setBuildChannelForTesting(BuildChannel::appStore);
}

inline void uninstallTelemetryForTesting(std::unique_ptr<TelemetryHub> &hub)
{
    // Runs several rounds because handling one event may queue another. Calls still pending are
    // delivered while the hub exists.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    // The shared pointer is cleared before the hub is destroyed, so the facade is not left
    // pointing at a deleted object. The clock is detached for the same reason, as it belongs to
    // the fixture.
    TelemetryHub::setSharedForTesting(nullptr);
    hub.reset();
    TelemetryService::setClockForTesting(nullptr);
    TelemetryConsent::setKeyValueStore(nullptr);
    TelemetryDefaults::setFileForTesting(QString());
    setBuildChannelForTesting(std::nullopt);
}

// Every telemetry test gets its own settings file, key-value store, manual clock and hub.
class TelemetryTest : public ::testing::Test {
protected:
    void SetUp() override { installTelemetryForTesting(m_dir.path(), clock, kv, hub); }
    void TearDown() override { uninstallTelemetryForTesting(hub); }

    // Lets the facade's hand-overs reach the hub.
    static void drain()
    {
        // Needs a QCoreApplication in the test program, as there is no event delivery without one.
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    // Configures the hub with one recording provider of each kind, with an identity already
    // stored so that start does not wait.
    void startHub()
    {
        TelemetryConsent::storeInstallID(QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"), clock.now());
        (void)hub->configure({ telemetry }, { analytics }, false);
        drain();
        // A failed ASSERT leaves only this helper, not the test that called it, which then carries
        // on with a hub that is not started.
        ASSERT_TRUE(hub->isStarted());
    }

    QTemporaryDir m_dir;
    // Declared before the hub, which is built with it, so that it is destroyed after the hub.
    ManualClock clock;
    std::shared_ptr<FakeKeyValueStore> kv;
    std::unique_ptr<TelemetryHub> hub;
    // Shared with the hub, so a test can still read the recorded calls after the hub is gone.
    std::shared_ptr<RecordingTelemetryProvider> telemetry = std::make_shared<RecordingTelemetryProvider>();
    std::shared_ptr<RecordingAnalyticsProvider> analytics = std::make_shared<RecordingAnalyticsProvider>();
};

} // namespace tessaly::test

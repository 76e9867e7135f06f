/*
 * Builds the power state from D-Bus replies and signals. start() sends a Get for each property and
 * leaves the signal subscriptions to a worker thread; replies come back through the callback given
 * to getProperty(), signals through propertiesChanged(). Both routes change a copy of m_state and
 * hand it to setState(), the one place that stores it and announces a difference. A signal that
 * names a property without its value leads back to the asking methods.
 */
#include "Platform/Power/LinuxPowerStateSource.h"

#include "Core/Logging.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <QThread>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcPower, "lifecycle")

namespace {
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString onBatteryProperty = QStringLiteral("OnBattery");
const QString activeProfileProperty = QStringLiteral("ActiveProfile");
constexpr int callTimeoutMs = 5000;
} // namespace

LinuxPowerStateSource::LinuxPowerStateSource(QDBusConnection connection, QObject *parent)
    : PowerStateSource(parent)
    , m_connection(std::move(connection))
{
}

// Disconnecting needs the same service, path, interface, member and slot that start() connected
// with. Without a bus at start() nothing was subscribed, so there is nothing to undo.
LinuxPowerStateSource::~LinuxPowerStateSource()
{
    if (!m_subscribed || !m_connection.isConnected())
        return;
    for (const Endpoint &endpoint : endpoints()) {
        m_connection.disconnect(endpoint.service, endpoint.path, propertiesInterface, QStringLiteral("PropertiesChanged"),
            this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }
}

// The order matters: askOnBattery() takes index 0, askProfile() index 1 for the older name and 2
// for the newer one.
std::vector<LinuxPowerStateSource::Endpoint> LinuxPowerStateSource::endpoints()
{
    return { { QLatin1String(upowerService), QLatin1String(upowerPath), QLatin1String(upowerInterface) },
        { QLatin1String(profilesService), QLatin1String(profilesPath), QLatin1String(profilesInterface) },
        { QLatin1String(newProfilesService), QLatin1String(newProfilesPath), QLatin1String(newProfilesInterface) } };
}

void LinuxPowerStateSource::start()
{
    if (m_started)
        return;
    // Set before the bus check, so a start() without a bus is not retried by a later call and both
    // halves stay unknown.
    m_started = true;
    if (!m_connection.isConnected()) {
        qCInfo(lcPower) << "powerState: no system bus, battery and power profile are unknown";
        return;
    }
    askOnBattery();
    askProfile(false);

    // Subscribing waits for the bus daemon, so it happens on a worker; the receiver stays on
    // the main thread, where the slot runs.
    QDBusConnection connection = m_connection;
    QPointer<LinuxPowerStateSource> self = this;
    m_subscribed = true;
    QThread *worker = QThread::create([connection, self]() mutable {
        for (const Endpoint &endpoint : endpoints()) {
            if (!self)
                return;
            // A refused subscription is only logged; the loop goes on, so the remaining services
            // are still followed.
            if (!connection.connect(endpoint.service, endpoint.path, propertiesInterface,
                    QStringLiteral("PropertiesChanged"), self.data(),
                    SLOT(propertiesChanged(QString, QVariantMap, QStringList))))
                qCInfo(lcPower) << "powerState: cannot follow" << endpoint.service;
        }
    });
    // The thread object has no parent, so it deletes itself once its function has returned.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// Calls `answer` with the value and an empty text, or with no value and the D-Bus error name. The
// watcher is a child of this object and `this` is the context of the connection, so no answer
// arrives after destruction and callers can capture `this`. A service that stays silent for
// callTimeoutMs ends as an error too.
void LinuxPowerStateSource::getProperty(const Endpoint &endpoint, const QString &property,
    std::function<void(std::optional<QVariant>, const QString &)> answer)
{
    QDBusMessage call = QDBusMessage::createMethodCall(endpoint.service, endpoint.path, propertiesInterface,
        QStringLiteral("Get"));
    call << endpoint.interface << property;
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [answer = std::move(answer)](QDBusPendingCallWatcher *finished) {
            // Deferred because this runs inside a signal of the watcher itself.
            finished->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *finished;
            if (reply.isError()) {
                answer(std::nullopt, reply.error().name());
                return;
            }
            answer(reply.value().variant(), QString());
        });
}

void LinuxPowerStateSource::askOnBattery()
{
    getProperty(endpoints()[0], onBatteryProperty, [this](std::optional<QVariant> value, const QString &error) {
        // Copied when the reply arrives, not when the question was sent, so a profile learned in
        // between is kept.
        PowerState state = m_state;
        if (value && value->typeId() == QMetaType::Bool) {
            state.onBattery = value->toBool();
        } else {
            // The error is empty when a value came but was not a bool; that also ends as unknown,
            // without this log line.
            if (!error.isEmpty())
                qCInfo(lcPower) << "powerState: UPower does not answer (" << error << "); battery state unknown";
            state.onBattery.reset();
        }
        setState(state);
    });
}

// An error under the older name leads to one more try under the newer one, with the state
// untouched in between. For example, an error followed by "balanced" from the newer name gives
// powerSaver = false, which is known, while two errors leave it unknown.
void LinuxPowerStateSource::askProfile(bool newerName)
{
    const Endpoint endpoint = endpoints()[newerName ? 2 : 1];
    getProperty(endpoint, activeProfileProperty, [this, newerName](std::optional<QVariant> value, const QString &error) {
        if (!value && !newerName) {
            // Newer daemons answer only under UPower's name.
            askProfile(true);
            return;
        }
        PowerState state = m_state;
        if (value && value->typeId() == QMetaType::QString) {
            state.powerSaver = value->toString() == QLatin1String("power-saver");
        } else {
            if (!error.isEmpty())
                qCInfo(lcPower) << "powerState: no power-profiles service (" << error << "); power profile unknown";
            state.powerSaver.reset();
        }
        setState(state);
    });
}

// Takes a new value straight from the signal, or asks again when the property is merely listed as
// invalidated. With OnBattery = true in `changed`, onBattery becomes true and powerSaver keeps its
// value.
void LinuxPowerStateSource::propertiesChanged(
    const QString &interface, const QVariantMap &changed, const QStringList &invalidated)
{
    PowerState state = m_state;
    if (interface == QLatin1String(upowerInterface)) {
        if (const auto it = changed.constFind(onBatteryProperty); it != changed.cend() && it->typeId() == QMetaType::Bool)
            state.onBattery = it->toBool();
        else if (invalidated.contains(onBatteryProperty))
            askOnBattery();
    } else if (interface == QLatin1String(profilesInterface) || interface == QLatin1String(newProfilesInterface)) {
        if (const auto it = changed.constFind(activeProfileProperty);
            it != changed.cend() && it->typeId() == QMetaType::QString)
            state.powerSaver = it->toString() == QLatin1String("power-saver");
        else if (invalidated.contains(activeProfileProperty))
            askProfile(interface == QLatin1String(newProfilesInterface));
    }
    // After a new question, or a signal about other properties, the copy still equals m_state and
    // this does nothing.
    setState(state);
}

void LinuxPowerStateSource::setState(PowerState state)
{
    // A reply and a signal that carry the same value therefore give one notice, not two.
    if (state == m_state)
        return;
    // Stored before the signal, so that slots calling currentState() read the new state.
    m_state = state;
    qCInfo(lcPower).noquote() << "powerState:" << describePowerState(state);
    Q_EMIT stateChanged();
}

} // namespace tessaly

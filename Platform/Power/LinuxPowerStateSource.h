#pragma once

#include "Platform/Power/PowerStateSource.h"

#include <QDBusConnection>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace tessaly {

// The power state of a Linux machine from the system bus: UPower's "OnBattery" property
// (org.freedesktop.UPower) and the active profile of power-profiles-daemon
// (net.hadess.PowerProfiles, or its newer name org.freedesktop.UPower.PowerProfiles), whose
// "power-saver" profile is the low-power mode.
//
// Every call is asynchronous: start() asks for both properties and subscribes to their
// PropertiesChanged signals; the subscription (a round trip to the bus daemon) is made from a
// short-lived worker thread, so the main thread never waits. A service that is absent or
// answers with an error leaves its half of the state unknown. Only signals whose sender owns
// the service name are delivered.
class LinuxPowerStateSource : public PowerStateSource {
    Q_OBJECT
public:
    static constexpr auto upowerService = "org.freedesktop.UPower";
    static constexpr auto upowerPath = "/org/freedesktop/UPower";
    static constexpr auto upowerInterface = "org.freedesktop.UPower";
    static constexpr auto profilesService = "net.hadess.PowerProfiles";
    static constexpr auto profilesPath = "/net/hadess/PowerProfiles";
    static constexpr auto profilesInterface = "net.hadess.PowerProfiles";
    static constexpr auto newProfilesService = "org.freedesktop.UPower.PowerProfiles";
    static constexpr auto newProfilesPath = "/org/freedesktop/UPower/PowerProfiles";
    static constexpr auto newProfilesInterface = "org.freedesktop.UPower.PowerProfiles";

    explicit LinuxPowerStateSource(
        QDBusConnection connection = QDBusConnection::systemBus(), QObject *parent = nullptr);
    ~LinuxPowerStateSource() override;

    void start() override;
    PowerState currentState() const override { return m_state; }

private Q_SLOTS:
    void propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    struct Endpoint {
        QString service;
        QString path;
        QString interface;
    };
    static std::vector<Endpoint> endpoints();
    void askOnBattery();
    void askProfile(bool newerName);
    void getProperty(const Endpoint &endpoint, const QString &property,
        std::function<void(std::optional<QVariant>, const QString &error)> answer);
    void setState(PowerState state);

    QDBusConnection m_connection;
    PowerState m_state;
    bool m_started = false;
    bool m_subscribed = false;
};

} // namespace tessaly

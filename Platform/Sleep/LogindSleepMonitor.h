#pragma once

#include "Platform/Sleep/SleepMonitor.h"

#include <QDBusConnection>

namespace tessaly {

// Sleep and wake from systemd-logind: the signal PrepareForSleep(b) of
// org.freedesktop.login1.Manager on the system bus, true before sleeping, false after waking.
//
// Subscribing makes a blocking call to the bus daemon (its match rule), so start() subscribes
// from a short-lived worker thread and the main thread never waits. Only signals whose sender
// owns "org.freedesktop.login1" are delivered. Without a system bus or logind nothing arrives.
class LogindSleepMonitor : public SleepMonitor {
    Q_OBJECT
public:
    explicit LogindSleepMonitor(QDBusConnection connection = QDBusConnection::systemBus(), QObject *parent = nullptr);
    ~LogindSleepMonitor() override;

    void start() override;

private Q_SLOTS:
    void prepareForSleep(bool sleeping);

private:
    QDBusConnection m_connection;
    bool m_started = false;
};

} // namespace tessaly

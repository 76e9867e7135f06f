#pragma once

#include "Platform/Notifications/NotificationAuthorization.h"

#include <QDBusConnection>
#include <QObject>

#include <chrono>
#include <optional>

class QDBusMessage;

namespace tessaly {

class Clock;

// Authorized means: org.freedesktop.Notifications has an owner on the session bus and that owner
// answered GetServerInformation. Both questions are asynchronous. The answer is kept for a short
// while, so a burst of notices asks once; a change of the name's owner (the service quit or
// another one took over) forgets it at once.
class FreedesktopNotificationAuthorization : public QObject, public NotificationAuthorization {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds keptFor { 10000 };
    // A service that has not answered by then counts as missing.
    static constexpr int callTimeoutMs = 5000;

    explicit FreedesktopNotificationAuthorization(
        Clock &clock, QDBusConnection connection = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    QCoro::Task<bool> requestNotificationAuthorizationIfNeeded() override;

private Q_SLOTS:
    void onNameOwnerChanged(
        const QString &name, const QString &oldOwner, const QString &newOwner, const QDBusMessage &message);

private:
    QCoro::Task<bool> askService();

    Clock &m_clock;
    QDBusConnection m_connection;
    bool m_following = false;
    // Bumped whenever the owner changes, so an answer about the old owner is not kept.
    quint64 m_generation = 0;
    std::optional<bool> m_kept;
    std::chrono::milliseconds m_keptAt { 0 };
};

} // namespace tessaly

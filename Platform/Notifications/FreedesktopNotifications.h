#pragma once

#include "Platform/Notifications/DesktopNotifications.h"

#include <QDBusConnection>
#include <QSet>

class QDBusMessage;

namespace tessaly {

// The freedesktop notification service (org.freedesktop.Notifications) on the session bus.
// Every call is asynchronous. Answers (ActionInvoked, NotificationClosed) are taken only from
// the current owner of the service's name, followed through NameOwnerChanged, and only for ids
// this object posted; anyone else on the bus can send such signals.
class FreedesktopNotifications : public DesktopNotifications {
    Q_OBJECT
public:
    static constexpr const char *service = "org.freedesktop.Notifications";

    explicit FreedesktopNotifications(
        QString applicationName, QDBusConnection connection = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    void start() override;
    void post(const Notice &notice, std::function<void(std::optional<uint32_t>)> done) override;
    void close(uint32_t id) override;

    // The unique name answers are accepted from (empty until known).
    QString serviceOwner() const { return m_owner; }

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey, const QDBusMessage &message);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage &message);
    void onNameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner,
        const QDBusMessage &message);

private:
    bool fromService(const QDBusMessage &message) const;

    QString m_applicationName;
    QDBusConnection m_connection;
    QString m_owner;
    QSet<uint32_t> m_ours;
    bool m_started = false;
    // Until the service answered, assume it reads markup: escaping shows at worst an entity.
    bool m_bodyMarkup = true;
};

} // namespace tessaly

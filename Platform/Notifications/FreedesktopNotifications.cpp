#include "Platform/Notifications/FreedesktopNotifications.h"

#include "Core/InstallLayout.h"
#include "Core/Logging.h"
#include "Platform/DesktopEntry/DesktopEntryText.h"
#include "Platform/DesktopEntry/XdgDesktopIntegration.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <utility>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcNotifications, "notifications")

namespace {
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kBus = QStringLiteral("org.freedesktop.DBus");
} // namespace

FreedesktopNotifications::FreedesktopNotifications(QString applicationName, QDBusConnection connection, QObject *parent)
    : DesktopNotifications(parent)
    , m_applicationName(std::move(applicationName))
    , m_connection(std::move(connection))
{
}

void FreedesktopNotifications::start()
{
    if (m_started || !m_connection.isConnected())
        return;
    m_started = true;
    // Connected without a service name: naming one makes Qt look its owner up with a blocking
    // call. The sender is checked against the owner we follow ourselves.
    m_connection.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
        SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    m_connection.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
        SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
    m_connection.connect(QString(), QStringLiteral("/org/freedesktop/DBus"), kBus, QStringLiteral("NameOwnerChanged"),
        this, SLOT(onNameOwnerChanged(QString, QString, QString, QDBusMessage)));

    const QDBusMessage ask = QDBusMessage::createMethodCall(
        kBus, QStringLiteral("/org/freedesktop/DBus"), kBus, QStringLiteral("GetNameOwner"))
        << QString::fromLatin1(service);
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QString> reply = *call;
        // Not running yet is usual: the bus starts the service on the first notice.
        if (!reply.isError() && m_owner.isEmpty())
            m_owner = reply.value();
    });
    // A service that reads markup in the body gets it escaped, so a text stays a text.
    const QDBusMessage capabilities
        = QDBusMessage::createMethodCall(QString::fromLatin1(service), kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto *asking = new QDBusPendingCallWatcher(m_connection.asyncCall(capabilities), this);
    connect(asking, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QStringList> reply = *call;
        if (!reply.isError())
            m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
    });
}

void FreedesktopNotifications::post(const Notice &notice, std::function<void(std::optional<uint32_t>)> done)
{
    QStringList actions;
    if (notice.clickable)
        actions << QString::fromLatin1(defaultActionKey) << QString();
    for (const auto &[key, title] : notice.actions)
        actions << key << title;
    QVariantMap hints;
    if (!notice.imagePath.isEmpty())
        hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(notice.imagePath).toString());
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), kPath, kInterface, QStringLiteral("Notify"));
    // The program's own icon and launcher entry: the installed one, or the per-user entry a
    // program run from its build tree writes.
    hints.insert(QStringLiteral("desktop-entry"),
        InstallLayout::isInstalled() ? QString::fromLatin1(InstallLayout::applicationId)
                                     : QString::fromLatin1(XdgDesktopIntegration::entryName).chopped(8));
    call << m_applicationName << uint(0) << DesktopEntryText::icon() << notice.title
         << (m_bodyMarkup ? notice.body.toHtmlEscaped() : notice.body)
         << actions << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, done = std::move(done)](QDBusPendingCallWatcher *pending) {
        pending->deleteLater();
        const QDBusPendingReply<uint> reply = *pending;
        if (reply.isError()) {
            qCWarning(lcNotifications).noquote() << "post: the notification service refused:" << reply.error().name();
            if (done)
                done(std::nullopt);
            return;
        }
        // The answer comes from whoever owns the name now; a service started by this call
        // becomes the owner we accept answers from.
        if (m_owner.isEmpty())
            m_owner = reply.reply().service();
        m_ours.insert(reply.value());
        if (done)
            done(reply.value());
    });
}

void FreedesktopNotifications::close(uint32_t id)
{
    if (!m_ours.contains(id))
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(service), kPath, kInterface, QStringLiteral("CloseNotification"));
    call << uint(id);
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
}

bool FreedesktopNotifications::fromService(const QDBusMessage &message) const
{
    return !m_owner.isEmpty() && message.service() == m_owner;
}

void FreedesktopNotifications::onActionInvoked(uint id, const QString &actionKey, const QDBusMessage &message)
{
    if (!fromService(message) || !m_ours.contains(id))
        return;
    Q_EMIT actionInvoked(id, actionKey);
}

void FreedesktopNotifications::onNotificationClosed(uint id, uint reason, const QDBusMessage &message)
{
    if (!fromService(message) || !m_ours.remove(id))
        return;
    Q_EMIT closed(id, reason);
}

void FreedesktopNotifications::onNameOwnerChanged(
    const QString &name, const QString &, const QString &newOwner, const QDBusMessage &message)
{
    if (message.service() != kBus || name != QLatin1String(service))
        return;
    m_owner = newOwner;
    // A new service knows nothing of the old one's notices, and a service that quit took them
    // along: they are closed, so what is kept for them (their picture copies) goes too.
    const QSet<uint32_t> gone = std::exchange(m_ours, {});
    for (const uint32_t id : gone)
        Q_EMIT closed(id, closedWithService);
}

} // namespace tessaly

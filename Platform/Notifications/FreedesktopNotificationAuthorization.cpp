/*
 * Answers whether a notification service can show notices, by asking the bus who owns the
 * service's name and then asking that owner directly. A public request first tries the kept
 * answer, then runs askService() and stores what it returns, true or false. The owner-change slot
 * shares that state: it drops the kept answer and bumps the generation, so a question still under
 * way does not store an outdated one.
 */
#include "Platform/Notifications/FreedesktopNotificationAuthorization.h"

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "Platform/DBus/DBusReply.h"

#include <QDBusMessage>
#include <QPointer>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcNotificationAuthorization, "notifications")

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kBus = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
} // namespace

FreedesktopNotificationAuthorization::FreedesktopNotificationAuthorization(
    Clock &clock, QDBusConnection connection, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_connection(std::move(connection))
{
}

QCoro::Task<bool> FreedesktopNotificationAuthorization::requestNotificationAuthorizationIfNeeded()
{
    // With keptFor at 10000 ms, an answer kept at 5000 is reused up to 14999 and asked for again
    // at 15000.
    if (m_kept && m_clock.elapsed() - m_keptAt < keptFor)
        co_return *m_kept;
    // Following starts before the first question, so an owner change during that question is
    // noticed. The flag is set only once the bus is connected, so a call made without a bus leaves
    // it for a later one.
    if (!m_following && m_connection.isConnected()) {
        m_following = true;
        m_connection.connect(QString(), kBusPath, kBus, QStringLiteral("NameOwnerChanged"), this,
            SLOT(onNameOwnerChanged(QString, QString, QString, QDBusMessage)));
    }
    QPointer<FreedesktopNotificationAuthorization> self(this);
    const quint64 generation = m_generation;
    QCoro::Task<bool> asking = askService();
    const bool authorized = co_await std::move(asking);
    // If the owner changes during the wait, the generation goes from, say, 0 to 1: the caller
    // still gets this answer, but the next call asks afresh.
    if (self && generation == m_generation) {
        m_kept = authorized;
        m_keptAt = m_clock.elapsed();
    }
    co_return authorized;
}

QCoro::Task<bool> FreedesktopNotificationAuthorization::askService()
{
    if (!m_connection.isConnected())
        co_return false;
    // The owner first: asking the well-known name would let the bus start a service just to
    // answer, and a notice then might still find none.
    const QDBusMessage whoOwns
        = QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QStringLiteral("GetNameOwner")) << kService;
    QCoro::Task<QDBusMessage> owning = dbusReply(m_connection.asyncCall(whoOwns, callTimeoutMs));
    const QDBusMessage owner = co_await std::move(owning);
    // A name without an owner comes back as an error message. value(0) gives an invalid QVariant
    // when there is no argument, so an empty reply also ends here.
    if (owner.type() != QDBusMessage::ReplyMessage || owner.arguments().value(0).toString().isEmpty())
        co_return false;
    // Addressed to the owner's unique name, so the call cannot start a service if that owner has
    // just quit; it fails instead.
    const QDBusMessage info = QDBusMessage::createMethodCall(owner.arguments().value(0).toString(),
        QStringLiteral("/org/freedesktop/Notifications"), kService, QStringLiteral("GetServerInformation"));
    QCoro::Task<QDBusMessage> answering = dbusReply(m_connection.asyncCall(info, callTimeoutMs));
    const QDBusMessage answer = co_await std::move(answering);
    if (answer.type() != QDBusMessage::ReplyMessage) {
        qCInfo(lcNotificationAuthorization).noquote()
            << "requestNotificationAuthorizationIfNeeded: the notification service did not answer:"
            << answer.errorName();
        co_return false;
    }
    co_return true;
}

void FreedesktopNotificationAuthorization::onNameOwnerChanged(
    const QString &name, const QString &, const QString &, const QDBusMessage &message)
{
    // The match names no sender, so the slot itself accepts the signal only from the bus.
    if (message.service() != kBus || name != kService)
        return;
    ++m_generation;
    m_kept.reset();
}

} // namespace tessaly

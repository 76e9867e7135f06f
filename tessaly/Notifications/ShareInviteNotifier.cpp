/*
 * Turns an accepted share into one desktop notice, in two steps. notifyAccepted() checks the
 * switch and queues the work; the coroutine then tests the foreground, awaits authorization and
 * hands the notice to the handler. A run past the switch ends in noticePosted or noticeSkipped,
 * the last step through the handler's callback, unless the notifier is destroyed first.
 */
#include "tessaly/Notifications/ShareInviteNotifier.h"

#include "Core/Logging.h"
#include "tessaly/Notifications/NotificationSettings.h"
#include "tessaly/Notifications/NotificationActionHandler.h"

#include <QMetaObject>
#include <QPointer>
#include <QSettings>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcShareInviteNotifier, "ShareInviteNotifier")

ShareInviteNotifier::ShareInviteNotifier(NotifierContext context, QObject *parent)
    : QObject(parent)
    , m_context(std::move(context))
{
}

QString ShareInviteNotifier::noticeTitle()
{
    return tr("Share Accepted");
}

QString ShareInviteNotifier::noticeBody()
{
    return tr("You now have access to a shared screenshot");
}

QString ShareInviteNotifier::requestOf(QUuid screenshotID)
{
    // The same id always gives the same request, which is what lets a repeated acceptance replace
    // its earlier notice.
    return QString::fromLatin1(requestPrefix) + screenshotID.toString(QUuid::WithoutBraces).toUpper();
}

void ShareInviteNotifier::notifyAccepted(QUuid screenshotID)
{
    // The switch is read now, not in the queued call: turning it off in between does not stop this
    // notice.
    if (!m_context.defaults || !NotificationSettings::shareInviteEnabled(*m_context.defaults))
        return;
    // Queued on this object: dropped if the notifier is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, screenshotID] {
            // A QCoro task starts at once and runs on after its Task object is dropped, so nothing
            // has to keep `posting`.
            QCoro::Task<> posting = postShareAcceptedNotice(screenshotID);
            Q_UNUSED(posting)
        },
        Qt::QueuedConnection);
}

QCoro::Task<> ShareInviteNotifier::postShareAcceptedNotice(QUuid screenshotID)
{
    if (m_context.foregrounded()) {
        qCDebug(lcShareInviteNotifier) << "share-invite notice — skipped (app foregrounded)";
        Q_EMIT noticeSkipped(screenshotID);
        co_return;
    }
    QCoro::Task<NotifierContext::Authorization> asking = m_context.authorize(
        this, lcShareInviteNotifier(), QStringLiteral("share-invite notice skipped — not authorized"));
    const NotifierContext::Authorization answer = co_await std::move(asking);
    if (answer == NotifierContext::Authorization::denied)
        Q_EMIT noticeSkipped(screenshotID);
    // With notifierGone this object no longer exists, so neither a signal nor a member may be used
    // on the way out.
    if (answer != NotifierContext::Authorization::granted)
        co_return;
    // authorize() vouched for this object only up to here; the handler may answer later, so the
    // callback checks again through `self`.
    QPointer<ShareInviteNotifier> self(this);
    const QVariantMap userInfo { { QString::fromLatin1(NotificationActionHandler::screenshotIDKey),
        screenshotID.toString(QUuid::WithoutBraces).toUpper() } };
    // Authorization does not depend on the handler, so a granted answer can still meet a context
    // without one.
    if (!m_context.notifications) {
        qCCritical(lcShareInviteNotifier) << "share-invite notice delivery failed: no notification service";
        Q_EMIT noticeSkipped(screenshotID);
        co_return;
    }
    m_context.notifications->replace(requestOf(screenshotID), QString::fromLatin1(category), noticeTitle(),
        noticeBody(), userInfo, QString(), [self, screenshotID](std::optional<uint32_t> id) {
            if (!id) {
                qCCritical(lcShareInviteNotifier)
                    << "share-invite notice delivery failed: the notification service refused the notice";
                if (self)
                    Q_EMIT self->noticeSkipped(screenshotID);
                return;
            }
            qCInfo(lcShareInviteNotifier) << "share-invite notice fired";
            if (self)
                Q_EMIT self->noticePosted(screenshotID);
        });
}

} // namespace tessaly

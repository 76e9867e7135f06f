/*
 * Gives the notifiers their shared decisions and their way to post: a foreground test, an
 * authorization question answered asynchronously, and the hand-over of a notice about a
 * screenshot. A notifier asks foregrounded() first, then awaits authorize(), and posts only when
 * that grants it.
 */
#include "tessaly/Notifications/NotifierContext.h"

#include "tessaly/Notifications/NotificationForegroundState.h"
#include "tessaly/Notifications/NotificationThumbnailAttachment.h"
#include "tessaly/Notifications/NotificationActionHandler.h"

#include "Platform/Notifications/NotificationAuthorization.h"

#include <QLoggingCategory>
#include <QPointer>

namespace tessaly {

bool NotifierContext::foregrounded() const
{
    return noAppWindowVisible ? !noAppWindowVisible() : !NotificationForegroundState::noAppWindowVisible();
}

// `category` is held by reference across the wait, so it must outlive it; `skippedLine` is a copy
// kept in the coroutine.
QCoro::Task<NotifierContext::Authorization> NotifierContext::authorize(
    QObject *notifier, const QLoggingCategory &category, QString skippedLine) const
{
    // The context lives inside the notifier: after the wait only locals are touched.
    QPointer<QObject> alive(notifier);
    bool granted = false;
    if (authorization) {
        QCoro::Task<bool> asking = authorization->requestNotificationAuthorizationIfNeeded();
        granted = co_await std::move(asking);
    }
    // Checked before `granted`, so a vanished notifier is reported as such whatever the answer
    // was.
    if (!alive)
        co_return Authorization::notifierGone;
    if (!granted) {
        if (!skippedLine.isEmpty())
            qCInfo(category).noquote() << skippedLine;
        co_return Authorization::denied;
    }
    co_return Authorization::granted;
}

void NotifierContext::postAbout(const QString &request, const QString &category, const QString &title,
    const QString &body, const std::optional<Screenshot> &screenshot, QVariantMap userInfo,
    std::function<void(std::optional<uint32_t>)> done) const
{
    if (!notifications) {
        if (done)
            done(std::nullopt);
        return;
    }
    // An entry already in `userInfo` under this key is overwritten.
    if (screenshot) {
        userInfo.insert(QString::fromLatin1(NotificationActionHandler::screenshotIDKey),
            screenshot->id().toString(QUuid::WithoutBraces).toUpper());
    }
    // No picture is no failure: the notice is then posted with an empty image path.
    const QString image = NotificationThumbnailAttachment::make(screenshot).value_or(QString());
    notifications->replace(request, category, title, body, userInfo, image, std::move(done));
}

} // namespace tessaly

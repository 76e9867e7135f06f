/*
 * Posts notices with their category's buttons and routes the user's answers to the application's
 * delegate. The id the desktop returns ties everything together: post files the user info and the
 * picture copy under it, answer looks them up when a button is pressed, and forget clears them
 * when the notice closes. replace adds a map from the caller's request name to the latest id, so
 * that it can close the previous notice before posting the next.
 */
#include "tessaly/Notifications/NotificationActionHandler.h"

#include "Core/Logging.h"
#include "Platform/Notifications/DesktopNotifications.h"
#include "tessaly/Notifications/NotificationThumbnailAttachment.h"

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcNotificationActions, "notifications")

namespace {
QString text(const char *value)
{
    return QString::fromLatin1(value);
}

// The user info's screenshot, when it names one.
std::optional<QUuid> target(const QVariantMap &userInfo)
{
    // A missing key, a value that is not a string, and text that does not parse as a UUID all read
    // as no screenshot; fromString gives a null id for the last.
    const QVariant value = userInfo.value(text(NotificationActionHandler::screenshotIDKey));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QUuid id = QUuid::fromString(value.toString());
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}
} // namespace

NotificationActionHandler::NotificationActionHandler(
    DesktopNotifications &notifications, Delegate delegate, QObject *parent)
    : QObject(parent)
    , m_notifications(&notifications)
    , m_delegate(std::move(delegate))
{
    connect(&notifications, &DesktopNotifications::actionInvoked, this, &NotificationActionHandler::answer);
    connect(&notifications, &DesktopNotifications::closed, this, &NotificationActionHandler::forget);
}

QList<QPair<QString, QString>> NotificationActionHandler::actionsOf(const QString &category)
{
    const QPair<QString, QString> open { text(openScreenshot), tr("Open") };
    const QPair<QString, QString> retry { text(retrySync), tr("Retry") };
    const QPair<QString, QString> manage { text(manageStorage), tr("Manage Storage") };
    const QPair<QString, QString> copy { text(copyDetectedData), tr("Copy") };
    const QPair<QString, QString> share { text(shareScreenshot), tr("Share") };
    if (category == QLatin1String("SYNC_FAILED"))
        return { retry, open };
    if (category == QLatin1String("ICLOUD_FULL"))
        return { manage };
    if (category == QLatin1String("DETECTED_DATA"))
        return { copy, open };
    // A screenshot that arrived from another machine may be passed on from the notice.
    if (category == QLatin1String("CROSS_DEVICE_ARRIVAL"))
        return { open, share };
    // A category listed in categories() but without a case above gets Open alone; an unknown one
    // gets no buttons. A new category must therefore be added to that list to be clickable.
    if (categories().contains(category))
        return { open };
    return {};
}

QStringList NotificationActionHandler::categories()
{
    return { QStringLiteral("SYNC_DOWNLOADED"), QStringLiteral("SYNC_COMPLETE"), QStringLiteral("SYNC_FAILED"),
        QStringLiteral("ICLOUD_FULL"), QStringLiteral("CROSS_DEVICE_ARRIVAL"), QStringLiteral("DETECTED_DATA"),
        QStringLiteral("SHARE_INVITE") };
}

// Takes charge of the file at imageCopy on every path: it is deleted here if the post fails,
// otherwise kept until forget runs for the id.
void NotificationActionHandler::post(const QString &category, const QString &title, const QString &body,
    const QVariantMap &userInfo, std::function<void(std::optional<uint32_t>)> done, const QString &imageCopy)
{
    if (!m_notifications) {
        NotificationThumbnailAttachment::remove(imageCopy);
        if (done)
            done(std::nullopt);
        return;
    }
    DesktopNotifications::Notice notice;
    notice.title = title;
    notice.body = body;
    notice.actions = actionsOf(category);
    // Share needs the screenshot the notice names; a notice that names none does not offer it.
    if (!target(userInfo))
        notice.actions.removeIf([](const QPair<QString, QString> &action) { return action.first == text(shareScreenshot); });
    notice.imagePath = imageCopy;
    QPointer<NotificationActionHandler> self(this);
    m_notifications->post(notice, [self, userInfo, imageCopy, done = std::move(done)](std::optional<uint32_t> id) {
        // The entries are made only if the handler still exists and the desktop gave an id.
        // Otherwise no later forget would delete the picture, so it is removed at once.
        if (self && id) {
            self->m_userInfo.insert(*id, userInfo);
            if (!imageCopy.isEmpty())
                self->m_imageCopies.insert(*id, imageCopy);
        } else {
            NotificationThumbnailAttachment::remove(imageCopy);
        }
        // Called last, so the caller's callback already sees the notice filed. It runs even when
        // the handler is gone.
        if (done)
            done(id);
    });
}

void NotificationActionHandler::replace(const QString &request, const QString &category, const QString &title,
    const QString &body, const QVariantMap &userInfo, const QString &imageCopy,
    std::function<void(std::optional<uint32_t>)> done)
{
    if (const auto previous = m_requests.constFind(request); previous != m_requests.constEnd()) {
        // forget does not clean m_requests, so the remembered id may belong to a notice already
        // closed; only one still in m_userInfo is closed here.
        if (m_notifications && m_userInfo.contains(*previous))
            m_notifications->close(*previous);
        // Erased before the new post, so a refused notice leaves no old id under this request.
        m_requests.erase(previous);
    }
    QPointer<NotificationActionHandler> self(this);
    post(category, title, body, userInfo,
        [self, request, done = std::move(done)](std::optional<uint32_t> id) {
            // Recorded before the caller's callback runs, and only for an accepted notice.
            if (self && id)
                self->m_requests.insert(request, *id);
            if (done)
                done(id);
        },
        imageCopy);
}

void NotificationActionHandler::answer(uint32_t id, const QString &actionKey)
{
    // Ids that this handler has not filed, or has already forgotten, are ignored.
    const auto found = m_userInfo.constFind(id);
    if (found == m_userInfo.constEnd())
        return;
    Response response;
    // Translates the desktop's key for a click on the notice into this class's own defaultAction;
    // other keys pass through unchanged.
    response.actionIdentifier
        = actionKey == QLatin1String(DesktopNotifications::defaultActionKey) ? text(defaultAction) : actionKey;
    // A copy, so the response stays valid if the notice closes and its entry is erased while the
    // delegate runs. The entry itself stays until forget.
    response.userInfo = *found;
    handleNotificationResponse(response);
}

void NotificationActionHandler::forget(uint32_t id, uint32_t reason)
{
    // take() both returns and removes the path, and yields an empty string for a notice without a
    // picture.
    NotificationThumbnailAttachment::remove(m_imageCopies.take(id));
    const auto found = m_userInfo.constFind(id);
    if (found == m_userInfo.constEnd())
        return;
    // Copied out before the erase, which destroys the stored value.
    const QVariantMap userInfo = *found;
    m_userInfo.erase(found);
    // Other close reasons only clear the entries; a close by the user is also reported as a
    // dismissal, which the handler logs and does not act on.
    if (reason == DesktopNotifications::closedByUser)
        handleNotificationResponse({ text(dismissAction), userInfo });
}

void NotificationActionHandler::handleNotificationResponse(const Response &response)
{
    const QString &action = response.actionIdentifier;
    const std::optional<QUuid> screenshot = target(response.userInfo);
    // The way out for answers that name no usable screenshot, and the whole of Manage Storage. The
    // panel opens unpinned.
    const auto showPanel = [this] {
        if (m_delegate.presentHistoryPanel)
            m_delegate.presentHistoryPanel(false);
    };
    qCInfo(lcNotificationActions).noquote() << "handleNotificationResponse:" << action;
    if (action == QLatin1String(dismissAction))
        return;
    if (action == QLatin1String(retrySync)) {
        if (m_delegate.retrySync)
            m_delegate.retrySync();
        return;
    }
    if (action == QLatin1String(manageStorage)) {
        showPanel();
        return;
    }
    if (action == QLatin1String(copyDetectedData)) {
        // The value is looked up in the stored user info, and anything but a string copies
        // nothing.
        const QVariant value = response.userInfo.value(text(detectedValueKey));
        if (value.typeId() == QMetaType::QString && m_delegate.copyText)
            m_delegate.copyText(value.toString());
        return;
    }
    if (action == QLatin1String(copyScreenshot)) {
        if (screenshot && m_delegate.copyScreenshot)
            m_delegate.copyScreenshot(*screenshot);
        return;
    }
    // Without a screenshot the panel opens instead. With one but no delegate function set, nothing
    // happens; the same holds for opening below.
    if (action == QLatin1String(shareScreenshot)) {
        if (screenshot && m_delegate.shareScreenshot)
            m_delegate.shareScreenshot(*screenshot);
        else if (!screenshot)
            showPanel();
        return;
    }
    // Open, the click on the notice, and anything else.
    if (screenshot && m_delegate.openScreenshot)
        m_delegate.openScreenshot(*screenshot, false);
    else if (!screenshot)
        showPanel();
}

} // namespace tessaly

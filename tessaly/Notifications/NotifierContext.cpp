#include "tessaly/Notifications/NotifierContext.h"

#include "tessaly/Notifications/NotificationForegroundState.h"
#include "tessaly/Notifications/NotificationThumbnailAttachment.h"
#include "tessaly/Notifications/NotificationActionHandler.h"

namespace tessaly {

bool NotifierContext::foregrounded() const
{
    return noAppWindowVisible ? !noAppWindowVisible() : !NotificationForegroundState::noAppWindowVisible();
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
    if (screenshot) {
        userInfo.insert(QString::fromLatin1(NotificationActionHandler::screenshotIDKey),
            screenshot->id().toString(QUuid::WithoutBraces).toUpper());
    }
    const QString image = NotificationThumbnailAttachment::make(screenshot).value_or(QString());
    notifications->replace(request, category, title, body, userInfo, image, std::move(done));
}

} // namespace tessaly

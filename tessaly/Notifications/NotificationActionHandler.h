#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>

namespace tessaly {

class DesktopNotifications;

// The vocabulary every notice of the program shares (categories, actions, user-info keys), the
// posting of a notice with its category's buttons, and the carrying out of the user's answer.
// What a notice carries (its user info, a detected value to copy) stays in this process under
// the id the desktop gave it; the desktop sees only the title, the body and the buttons.
// Main thread.
class NotificationActionHandler : public QObject {
    Q_OBJECT
public:
    // Actions.
    static constexpr const char *openScreenshot = "OPEN_SCREENSHOT";
    static constexpr const char *retrySync = "RETRY_SYNC";
    static constexpr const char *manageStorage = "MANAGE_STORAGE";
    static constexpr const char *copyDetectedData = "COPY_DETECTED_DATA";
    static constexpr const char *copyScreenshot = "COPY_SCREENSHOT";
    static constexpr const char *shareScreenshot = "SHARE_SCREENSHOT";
    // The user closed the notice without choosing anything.
    static constexpr const char *dismissAction = "com.halvrn7.tessaly.dismiss";
    // The click on the notice itself.
    static constexpr const char *defaultAction = "com.halvrn7.tessaly.default";
    // User-info keys.
    static constexpr const char *screenshotIDKey = "screenshotID";
    static constexpr const char *detectedValueKey = "detectedValue";

    // What the answers need of the application.
    struct Delegate {
        std::function<void()> retrySync;
        std::function<void(bool)> presentHistoryPanel; // pinned
        std::function<void(QUuid, bool)> openScreenshot; // id, openPreview
        // Copies a detected value (a password or IBAN concealed from clipboard managers).
        std::function<void(const QString &)> copyText;
        // Fetch the screenshot and copy its image / present the share picker for it.
        std::function<void(QUuid)> copyScreenshot;
        std::function<void(QUuid)> shareScreenshot;
    };

    // A response: the action chosen and the notice's user info.
    struct Response {
        QString actionIdentifier;
        QVariantMap userInfo;
    };

    NotificationActionHandler(DesktopNotifications &notifications, Delegate delegate, QObject *parent = nullptr);

    // The buttons of a category ("SYNC_FAILED": Retry, Open), as (action, title).
    static QList<QPair<QString, QString>> actionsOf(const QString &category);
    static QStringList categories();

    // Posts a notice of `category`; `userInfo` (and a detected value under "detectedValue")
    // stay here. `done` gets the id, or none when the desktop refused. `imageCopy`, a private
    // copy of a picture for the notice, is removed when the notice closes or is refused.
    void post(const QString &category, const QString &title, const QString &body, const QVariantMap &userInfo,
        std::function<void(std::optional<uint32_t>)> done = {}, const QString &imageCopy = {});
    // Posts like post(), replacing the notice last posted under `request` (the caller's own name
    // for "this notice"), so that one notice of a kind, or of a screenshot, is shown at a time.
    void replace(const QString &request, const QString &category, const QString &title, const QString &body,
        const QVariantMap &userInfo, const QString &imageCopy, std::function<void(std::optional<uint32_t>)> done);

    // Carries out one response (the delegate's operations, or the copy).
    void handleNotificationResponse(const Response &response);

    // Notices posted and not yet closed.
    int liveCount() const { return int(m_userInfo.size()); }

private:
    void answer(uint32_t id, const QString &actionKey);
    void forget(uint32_t id, uint32_t reason);

    QPointer<DesktopNotifications> m_notifications;
    Delegate m_delegate;
    QHash<uint32_t, QVariantMap> m_userInfo;
    QHash<uint32_t, QString> m_imageCopies;
    QHash<QString, uint32_t> m_requests;
};

} // namespace tessaly

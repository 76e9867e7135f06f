#pragma once

#include "VisionTypes/Screenshot.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>

class QLoggingCategory;
class QObject;
class QSettings;

namespace tessaly {

class Clock;
class NotificationActionHandler;
class NotificationAuthorization;

// What every notifier posts through and decides with: the notice handler, the settings holding
// the switches and what was announced, the clock, the foreground test and the authorization.
struct NotifierContext {
    NotificationActionHandler *notifications = nullptr;
    QSettings *defaults = nullptr;
    Clock *clock = nullptr;
    // Whether no window of the program is in the user's way; NotificationForegroundState's
    // answer when not set (a test hook).
    std::function<bool()> noAppWindowVisible;
    // Whether the desktop shows notices now; without it nothing is authorized.
    NotificationAuthorization *authorization = nullptr;

    enum class Authorization { granted, denied, notifierGone };

    bool foregrounded() const;
    // The last check before `notifier` posts: denied without an authorization to ask, logged at
    // info level with `skippedLine` (unless empty); notifierGone when the notifier went while the
    // answer came.
    QCoro::Task<Authorization> authorize(
        QObject *notifier, const QLoggingCategory &category, QString skippedLine) const;
    // Posts a notice about `screenshot`, replacing the one last posted under `request`: the
    // screenshot's id goes into the user info (beside `userInfo`), its thumbnail's private copy
    // into the notice. Without a handler `done` gets none.
    void postAbout(const QString &request, const QString &category, const QString &title, const QString &body,
        const std::optional<Screenshot> &screenshot, QVariantMap userInfo,
        std::function<void(std::optional<uint32_t>)> done) const;
};

} // namespace tessaly

#pragma once

#include "VisionTypes/Screenshot.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>

class QSettings;

namespace tessaly {

class Clock;
class NotificationActionHandler;

// What every notifier posts through and decides with: the notice handler, the settings holding
// the switches and what was announced, the clock, and the foreground test.
struct NotifierContext {
    NotificationActionHandler *notifications = nullptr;
    QSettings *defaults = nullptr;
    Clock *clock = nullptr;
    // Whether no window of the program is in the user's way; NotificationForegroundState's
    // answer when not set (a test hook).
    std::function<bool()> noAppWindowVisible;

    bool foregrounded() const;
    // Posts a notice about `screenshot`, replacing the one last posted under `request`: the
    // screenshot's id goes into the user info (beside `userInfo`), its thumbnail's private copy
    // into the notice. Without a handler `done` gets none.
    void postAbout(const QString &request, const QString &category, const QString &title, const QString &body,
        const std::optional<Screenshot> &screenshot, QVariantMap userInfo,
        std::function<void(std::optional<uint32_t>)> done) const;
};

} // namespace tessaly

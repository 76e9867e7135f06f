#pragma once

#include <QString>

class QSettings;

namespace tessaly {

// The per-kind notification switches the user sets in the settings window. Each is read afresh
// from the settings on every call and is on unless a false was stored under its key.
class NotificationSettings {
public:
    static constexpr const char *crossDeviceKey = "NotificationSettings.crossDeviceEnabled";
    static constexpr const char *detectedDataKey = "NotificationSettings.detectedDataEnabled";
    static constexpr const char *shareInviteKey = "NotificationSettings.shareInviteEnabled";

    static bool crossDeviceEnabled(const QSettings &defaults);
    static bool detectedDataEnabled(const QSettings &defaults);
    static bool shareInviteEnabled(const QSettings &defaults);

    // A stored Boolean (in memory, or as the settings file writes it, "true"/"false") is the
    // answer; an absent key or any other value reads as on.
    static bool toggle(const QSettings &defaults, const char *key);
};

} // namespace tessaly

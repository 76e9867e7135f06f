#include "tessaly/Notifications/NotificationSettings.h"

#include <QSettings>

namespace tessaly {

bool NotificationSettings::toggle(const QSettings &defaults, const char *key)
{
    const QVariant value = defaults.value(QLatin1String(key));
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // The settings file keeps a Boolean as its text once it has been read back from disk.
    if (value.typeId() == QMetaType::QString) {
        if (value.toString() == QLatin1String("false"))
            return false;
    }
    return true;
}

bool NotificationSettings::crossDeviceEnabled(const QSettings &defaults)
{
    return toggle(defaults, crossDeviceKey);
}

bool NotificationSettings::detectedDataEnabled(const QSettings &defaults)
{
    return toggle(defaults, detectedDataKey);
}

bool NotificationSettings::shareInviteEnabled(const QSettings &defaults)
{
    return toggle(defaults, shareInviteKey);
}

} // namespace tessaly

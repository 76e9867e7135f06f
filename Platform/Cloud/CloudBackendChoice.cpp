/*
 * Reduces the setting, the environment variable and the container path to one back-end, or to
 * none, with a reason to log where something asked for cannot be had. fromSettings() gathers the
 * three texts and choose() decides from them alone.
 */
#include "Platform/Cloud/CloudBackendChoice.h"

#include "Platform/Cloud/CloudContainer.h"

#include <QSettings>

namespace tessaly {

QString CloudBackendChoice::containerPathSettingKey()
{
    return CloudContainer::locationSettingKey();
}

CloudBackendChoice CloudBackendChoice::choose(
    const QString &settingBackend, const QString &containerPath, const QString &environmentBackend)
{
    // Emptiness is tested before trimming, so a blank environment value still overrides the
    // setting and then counts as nothing asked.
    const QString asked
        = (environmentBackend.isEmpty() ? settingBackend : environmentBackend).trimmed().toLower();
    CloudBackendChoice choice;
    if (asked == QLatin1String("none") || asked == QLatin1String("off"))
        return choice;
    if (asked == QLatin1String("postgres")) {
        choice.kind = Kind::postgres;
        return choice;
    }
    if (!asked.isEmpty() && asked != QLatin1String("embedded")) {
        choice.reason = QStringLiteral("unknown cloud back-end \"%1\"").arg(asked.left(40));
        return choice;
    }
    if (containerPath.trimmed().isEmpty()) {
        // Only an explicit "embedded" earns a reason; with nothing asked and no path, no cloud is
        // the normal outcome.
        if (!asked.isEmpty())
            choice.reason = QStringLiteral("the embedded cloud needs \"%1\"").arg(containerPathSettingKey());
        return choice;
    }
    choice.kind = Kind::embedded;
    choice.containerPath = containerPath;
    return choice;
}

CloudBackendChoice CloudBackendChoice::fromSettings(const QSettings &settings)
{
    return choose(settings.value(backendSettingKey()).toString(),
        settings.value(containerPathSettingKey()).toString(), qEnvironmentVariable(environmentVariable));
}

} // namespace tessaly

/*
 * Reads the names and version held by QCoreApplication and joins them into one release string;
 * they must be set before current() is called.
 */
#include "TelemetryProviders/ReleaseInfo.h"

#include <QCoreApplication>

namespace tessaly {

ReleaseInfo ReleaseInfo::current()
{
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    ReleaseInfo info;
    // With either name empty the identifier stays empty rather than becoming half a name.
    if (!organization.isEmpty() && !application.isEmpty())
        info.identifier = organization + QLatin1Char('.') + application;
    info.shortVersion = QCoreApplication::applicationVersion();
    info.buildVersion = info.shortVersion;
    return info;
}

QString ReleaseInfo::releaseString() const
{
    return identifier + QLatin1Char('@') + shortVersion + QLatin1Char('+') + buildVersion;
}

} // namespace tessaly

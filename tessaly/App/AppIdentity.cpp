#include "tessaly/App/AppIdentity.h"

#include "Core/SettingsLock.h"

#include <QStandardPaths>

#include "tessaly/App/BuildInfo.h"

#include <QCoreApplication>

namespace tessaly {

QString AppIdentity::organizationName()
{
    return QStringLiteral("halvrn7");
}

QString AppIdentity::applicationName()
{
    return QStringLiteral("Tessaly");
}

QString AppIdentity::version()
{
    return QString::fromLatin1(build::version);
}

QString AppIdentity::buildChannel()
{
    return QString::fromLatin1(build::channel);
}

void AppIdentity::applyTo(QCoreApplication &app)
{
    Q_UNUSED(app);
    QCoreApplication::setOrganizationName(organizationName());
    QCoreApplication::setApplicationName(applicationName());
    QCoreApplication::setApplicationVersion(version());
    // A crash in the middle of a settings write must not stall this start for half a minute.
    clearAbandonedSettingsLock(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/'
        + organizationName() + u'/' + applicationName() + QStringLiteral(".conf"));
}

} // namespace tessaly

#include "tessaly/App/AppIdentity.h"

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
}

} // namespace tessaly

#include "WidgetShared/AppGroup.h"

#include "Core/PrivateFolder.h"
#include "Persistence/AppFileLocations.h"

#include <QMutex>

namespace tessaly {

namespace {

QMutex containerOverrideMutex;
QString containerOverride;

QString containerPath()
{
    QMutexLocker lock(&containerOverrideMutex);
    if (!containerOverride.isEmpty())
        return containerOverride;
    return AppFileLocations::libraryDirectory() + QStringLiteral("/AppGroup");
}

} // namespace

std::optional<QString> AppGroup::containerURL()
{
    const QString path = containerPath();
    // ensure() refuses a link in the folder's place and a folder of another user, and takes
    // away access that others were given.
    if (!PrivateFolder::ensure(path))
        return std::nullopt;
    return path;
}

std::optional<QString> AppGroup::defaultsFile()
{
    const auto container = containerURL();
    if (!container)
        return std::nullopt;
    return *container + QLatin1Char('/') + QLatin1String(identifier) + QStringLiteral(".ini");
}

void AppGroup::setContainerForTesting(const QString &folder)
{
    QMutexLocker lock(&containerOverrideMutex);
    containerOverride = folder;
}

} // namespace tessaly

#include "Platform/LoginItem/LoginItemRegistry.h"

namespace tessaly {

QString loginItemStatusName(LoginItemStatus status)
{
    switch (status) {
    case LoginItemStatus::notRegistered:
        return QStringLiteral("notRegistered");
    case LoginItemStatus::enabled:
        return QStringLiteral("enabled");
    case LoginItemStatus::requiresApproval:
        return QStringLiteral("requiresApproval");
    case LoginItemStatus::notFound:
        return QStringLiteral("notFound");
    }
    return QStringLiteral("unknown(%1)").arg(int(status));
}

} // namespace tessaly

/*
 * Builds the errors for refused share requests, each message opening with the caller's operation
 * name, which is read as Latin-1 and so should be plain ASCII.
 */
#include "Platform/Cloud/CloudShareRules.h"

namespace tessaly::CloudShareRules {

CloudError notOwner(const char *operation)
{
    return CloudError::make(CloudErrorCode::permissionFailure,
        QStringLiteral("%1: only the zone's owner manages its shares").arg(QLatin1String(operation)));
}

CloudError unknownShare(const char *operation)
{
    return CloudError::make(
        CloudErrorCode::unknownItem, QStringLiteral("%1: no such share").arg(QLatin1String(operation)));
}

} // namespace tessaly::CloudShareRules

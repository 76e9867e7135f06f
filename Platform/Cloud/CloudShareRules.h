#pragma once

#include "Platform/Cloud/CloudDatabase.h"
#include "Platform/Cloud/CloudError.h"

#include <cstdint>

namespace tessaly {

// What every back-end stores and answers alike about shares, whatever it stores them in: the
// numbers a participant's role, acceptance and the public permission are kept as, and the errors
// of share requests.
namespace CloudShareRules {
inline constexpr int64_t acceptancePending = int64_t(CloudParticipantAcceptance::pending);
inline constexpr int64_t acceptanceAccepted = int64_t(CloudParticipantAcceptance::accepted);
inline constexpr int64_t rolePrivate = int64_t(CloudParticipantRole::privateUser);
inline constexpr int64_t rolePublic = int64_t(CloudParticipantRole::publicUser);
inline constexpr int64_t noPublicAccess = int64_t(CloudSharePermission::none);

// permissionFailure: `operation` was asked of a share by someone other than its zone's owner.
CloudError notOwner(const char *operation);
// unknownItem: `operation` named a share that does not exist (or that the caller cannot see).
CloudError unknownShare(const char *operation);
} // namespace CloudShareRules

} // namespace tessaly

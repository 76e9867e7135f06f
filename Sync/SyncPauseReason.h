#pragma once

#include "Core/RawValueEnum.h"

#include <array>
#include <utility>

namespace tessaly {

// Why sync work waits until its next retry: the machine is too warm, a failed send backs off, or
// the cloud account or its storage quota stands in the way.
enum class SyncPauseReason { thermal, retryBackoff, accountOrQuota };

template<>
struct RawValues<SyncPauseReason> {
    static constexpr std::array values {
        std::pair { SyncPauseReason::thermal, "thermal" },
        std::pair { SyncPauseReason::retryBackoff, "retryBackoff" },
        std::pair { SyncPauseReason::accountOrQuota, "accountOrQuota" },
    };
};

} // namespace tessaly

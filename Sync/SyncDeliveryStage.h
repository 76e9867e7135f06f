#pragma once

#include "Core/RawValueEnum.h"

#include <array>
#include <utility>

namespace tessaly {

// The stages a sync delivery passes, as stage telemetry counts them: a push arrives, the hot
// lane upserts the newest records, the engine state is persisted, records are sent or fetched.
enum class SyncDeliveryStage { hotLane, statePersist, sentRecord, fetchedRecord, pushReceived };

template<>
struct RawValues<SyncDeliveryStage> {
    static constexpr std::array values {
        std::pair { SyncDeliveryStage::hotLane, "hotLane" },
        std::pair { SyncDeliveryStage::statePersist, "statePersist" },
        std::pair { SyncDeliveryStage::sentRecord, "sentRecord" },
        std::pair { SyncDeliveryStage::fetchedRecord, "fetchedRecord" },
        std::pair { SyncDeliveryStage::pushReceived, "pushReceived" },
    };
};

// How a counted delivery ended; only completed ones are counted so far.
enum class SyncDeliveryOutcome { completed };

template<>
struct RawValues<SyncDeliveryOutcome> {
    static constexpr std::array values { std::pair { SyncDeliveryOutcome::completed, "completed" } };
};

} // namespace tessaly

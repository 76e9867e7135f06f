#pragma once

#include "Core/RawValueEnum.h"

#include <QString>

namespace tessaly {

// Reports the first result of each kind of on-device text generation per outcome, once per
// process, as "smart_text_generated".
class SmartTextGenerationMilestones {
public:
    enum class Outcome { success, unavailable, throttled, failed };

    // kind: "name", "group_name" or "summary"; duration in seconds.
    static void record(const QString &kind, Outcome outcome, double duration);
    static void resetForTesting();
};

template<>
struct RawValues<SmartTextGenerationMilestones::Outcome> {
    using O = SmartTextGenerationMilestones::Outcome;
    static constexpr std::array values { std::pair { O::success, "success" },
        std::pair { O::unavailable, "unavailable" }, std::pair { O::throttled, "throttled" },
        std::pair { O::failed, "failed" } };
};

} // namespace tessaly

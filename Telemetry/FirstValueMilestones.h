#pragma once

#include "Core/RawValueEnum.h"

#include <QDateTime>

namespace tessaly {

// Reports the first time a user gets value from the program, once per person across all the
// person's machines, measured against the install time.
class FirstValueMilestones {
public:
    enum class Milestone { firstCapture, firstSearch, firstShare, firstCaptureMac, firstImportIOS };

    static constexpr const char *reachedKey = "telemetry.firstValueReached.reached";

    // True when this call reached the milestone (and sent "first_value_reached").
    static bool markReached(Milestone milestone, const QDateTime &now);
};

template<>
struct RawValues<FirstValueMilestones::Milestone> {
    using M = FirstValueMilestones::Milestone;
    static constexpr std::array values { std::pair { M::firstCapture, "first_capture" },
        std::pair { M::firstSearch, "first_search" }, std::pair { M::firstShare, "first_share" },
        std::pair { M::firstCaptureMac, "first_capture_mac" },
        std::pair { M::firstImportIOS, "first_import_ios" } };
};

} // namespace tessaly

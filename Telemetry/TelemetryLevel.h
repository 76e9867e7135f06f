#pragma once

#include "Core/RawValueEnum.h"

namespace tessaly {

// Severity of a telemetry item, sent as its text ("debug" ... "fatal").
enum class TelemetryLevel { debug, info, warning, error, fatal };

template<>
struct RawValues<TelemetryLevel> {
    static constexpr std::array values { std::pair { TelemetryLevel::debug, "debug" },
        std::pair { TelemetryLevel::info, "info" }, std::pair { TelemetryLevel::warning, "warning" },
        std::pair { TelemetryLevel::error, "error" }, std::pair { TelemetryLevel::fatal, "fatal" } };
};

} // namespace tessaly

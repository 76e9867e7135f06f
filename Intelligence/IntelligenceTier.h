#pragma once

#include <optional>

namespace tessaly {

// The tier of the system's intelligence facilities, ordered by raw value.
enum class IntelligenceTier { baseline = 0, os26 = 1, os27 = 2 };

inline std::optional<IntelligenceTier> intelligenceTierFromRawValue(int raw)
{
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return IntelligenceTier(raw);
}

} // namespace tessaly

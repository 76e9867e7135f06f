#pragma once

#include "Core/Json.h"
#include "Core/Result.h"

#include <cstddef>

namespace tessaly {

// One point of a stroke: fractions of the base image's width and height, origin top-left,
// y growing downward. pressure is carried and preserved but not drawn.
struct StrokePoint {
    double x = 0;
    double y = 0;
    double pressure = 0;

    JsonValue toJson() const;
    static Result<StrokePoint> fromJson(const JsonValue &json);
    friend bool operator==(const StrokePoint &, const StrokePoint &) = default;
};

// -0.0 and +0.0 hash alike, as they compare equal.
size_t qHash(const StrokePoint &point, size_t seed = 0) noexcept;

} // namespace tessaly

#pragma once

#include "Core/Json.h"
#include "Core/Result.h"

#include <cstddef>
#include <vector>

namespace tessaly {

// sRGB ink colour, components in 0...1 as 32-bit floats.
struct CodableColor {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 1;

    // Components are written with the shortest decimal that reads back to the same 32-bit
    // float ("0.231", not the widened 0.23100000619888306).
    JsonValue toJson() const;
    // All four components are required; a number outside the 32-bit float range fails.
    static Result<CodableColor> fromJson(const JsonValue &json);
    friend bool operator==(const CodableColor &, const CodableColor &) = default;
};

// -0.0 and +0.0 hash alike, as they compare equal.
size_t qHash(const CodableColor &color, size_t seed = 0) noexcept;

// The default ink, also the first palette entry.
extern const CodableColor defaultAnnotationColor;
// The eight inks the tool palette offers: red, orange, yellow, green, blue, purple, black, white.
extern const std::vector<CodableColor> annotationColorPalette;

} // namespace tessaly

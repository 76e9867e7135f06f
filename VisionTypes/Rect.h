#pragma once

#include "Core/Json.h"
#include "Core/Result.h"

#include <QHashFunctions>

#include <cstddef>
#include <functional>

namespace tessaly {

// A rectangle of 64-bit floats as the record formats carry it (recognised-text boxes, salient
// regions). Geometry is compared, not representation: a rectangle with a negative width or
// height equals the same area written with its origin on the other edge.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // Negative extents made positive by moving the origin to the opposite edge.
    Rect standardized() const;
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }

    // [[x, y], [width, height]]
    JsonValue toJson() const;
    static Result<Rect> fromJson(const JsonValue &json);

    friend bool operator==(const Rect &a, const Rect &b);
};

// Hashes the standardized values, with -0.0 hashed as 0.0, so equal rectangles hash alike.
size_t qHash(const Rect &rect, size_t seed = 0) noexcept;

} // namespace tessaly

template<>
struct std::hash<tessaly::Rect> {
    size_t operator()(const tessaly::Rect &rect) const noexcept { return tessaly::qHash(rect); }
};

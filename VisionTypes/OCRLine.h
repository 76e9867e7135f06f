#pragma once

#include "Core/Json.h"
#include "Core/Result.h"
#include "VisionTypes/Rect.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <utility>

namespace tessaly {

// One recognised line of text.
struct OCRLine {
    QString text;
    // Normalized image coordinates, both axes 0...1, origin at the lower-left corner as the
    // recogniser reports it. Top-left pixel space: top = (1 - y - height) * image height.
    Rect boundingBox;
    float confidence = 0;

    OCRLine() = default;
    OCRLine(QString text, Rect boundingBox, float confidence)
        : text(std::move(text))
        , boundingBox(boundingBox)
        , confidence(confidence)
    {
    }

    JsonValue toJson() const;
    static Result<OCRLine> fromJson(const JsonValue &json);

    friend bool operator==(const OCRLine &a, const OCRLine &b);
};

size_t qHash(const OCRLine &line, size_t seed = 0) noexcept;

} // namespace tessaly

template<>
struct std::hash<tessaly::OCRLine> {
    size_t operator()(const tessaly::OCRLine &line) const noexcept { return tessaly::qHash(line); }
};

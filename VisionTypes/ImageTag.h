/*
 * Declares a value type pairing an identifier with a confidence, with JSON conversion and the
 * equality and hashing that let it be a key in Qt and standard hash containers.
 */
#pragma once

#include "Core/Json.h"
#include "Core/Result.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <utility>

namespace tessaly {

// One classification result.
struct ImageTag {
    QString identifier;
    float confidence = 0;

    ImageTag() = default;
    ImageTag(QString identifier, float confidence)
        : identifier(std::move(identifier))
        , confidence(confidence)
    {
    }

    JsonValue toJson() const;
    static Result<ImageTag> fromJson(const JsonValue &json);

    friend bool operator==(const ImageTag &a, const ImageTag &b);
};

size_t qHash(const ImageTag &tag, size_t seed = 0) noexcept;

} // namespace tessaly

template<>
struct std::hash<tessaly::ImageTag> {
    // Uses the default seed 0, matching an unseeded qHash call.
    size_t operator()(const tessaly::ImageTag &tag) const noexcept { return tessaly::qHash(tag); }
};

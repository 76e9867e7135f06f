#pragma once

#include "Core/Json.h"
#include "Core/Result.h"
#include "VisionTypes/OCRLine.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace tessaly {

// The text recognised in one image.
struct OCRResult {
    QString fullText;
    std::vector<OCRLine> lines; // in the recogniser's order

    OCRResult() = default;
    OCRResult(QString fullText, std::vector<OCRLine> lines)
        : fullText(std::move(fullText))
        , lines(std::move(lines))
    {
    }

    // The result of an image without text: empty text, no lines. Built once, on first use.
    static const OCRResult &empty();

    JsonValue toJson() const;
    static Result<OCRResult> fromJson(const JsonValue &json);

    friend bool operator==(const OCRResult &a, const OCRResult &b);
};

size_t qHash(const OCRResult &result, size_t seed = 0) noexcept;

} // namespace tessaly

template<>
struct std::hash<tessaly::OCRResult> {
    size_t operator()(const tessaly::OCRResult &result) const noexcept { return tessaly::qHash(result); }
};

#pragma once

#include "Drawing/Stroke.h"
#include "VisionTypes/OCRLine.h"

#include <QString>

#include <optional>
#include <vector>

namespace tessaly {

// The recognised text of a screenshot as it may be shown: the redaction-safe snapshot of a
// record carrying only this text, these lines and these strokes (read as decodable). With a
// redaction only the lines clear of it remain, joined by newlines, and nothing when the record
// has no lines to filter. Absent when the text is absent. Pure; any thread.
std::optional<QString> redactionSafeText(const std::optional<QString> &ocrText,
    const std::optional<std::vector<OCRLine>> &lines, const std::optional<std::vector<Stroke>> &annotations);

} // namespace tessaly

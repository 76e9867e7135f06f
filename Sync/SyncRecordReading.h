#pragma once

#include "Drawing/Stroke.h"
#include "Platform/Cloud/CloudRecord.h"

#include <optional>
#include <vector>

namespace tessaly {

// The strokes of a fetched record's "annotationsJSON"; none when the field is missing, is no
// text, or does not decode (logged with the record's name).
std::optional<std::vector<Stroke>> decodeAnnotations(const CloudRecord &record);

} // namespace tessaly

#pragma once

#include "Drawing/Stroke.h"
#include "Platform/Cloud/CloudRecord.h"

#include <optional>
#include <vector>

namespace tessaly {

// The strokes of a fetched record's "annotationsJSON"; none when the field is missing, is no
// text, or does not decode (logged with the record's name).
std::optional<std::vector<Stroke>> decodeAnnotations(const CloudRecord &record);

// Only record names that are a screenshot id in its one stored form name files: anything else
// ("../x", "a/b", a lower-case id that another row's file name would collide with) could reach
// outside the two folders or onto another screenshot's files.
bool isCanonicalRecordName(const QString &name);

} // namespace tessaly

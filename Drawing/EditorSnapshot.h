#pragma once

#include "Drawing/Stroke.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tessaly {

// A stroke array that is never changed once made: an edit builds a new array, so the model and
// every history snapshot can hold the same one without copying it.
using SharedStrokes = std::shared_ptr<const std::vector<Stroke>>;

// One state of the editor's history: the strokes, the base image bytes (none for the
// screenshot's original) and the generation of that base image. Both the array and the bytes
// are shared with the model, so taking a snapshot copies neither strokes nor pixels.
struct EditorSnapshot {
    SharedStrokes strokes;
    std::optional<QByteArray> baseImageData;
    int64_t baseGeneration = 0;
};

} // namespace tessaly

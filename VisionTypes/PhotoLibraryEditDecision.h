#pragma once

namespace tessaly {

// Whether an edit is written back to the photo library.
enum class PhotoLibraryEditDecision {
    apply, // write the edit to the photo library
    skipSilently, // not a photo-library asset: do nothing, say nothing
    skipWithNote, // tell the user that photo-library access is missing
};

} // namespace tessaly

#pragma once

#include "VisionTypes/Screenshot.h"

namespace tessaly {

// The pictures a screenshot is shown by, its thumbnail and hi-thumb, made again after a sync
// merge changed its strokes: a thumbnail the other machine rendered without this machine's
// redactions, or one rendered here before the other machine's, must not stay on disk.
struct DisplayPictures {
    // Blocking, any thread. Rewrites the row's thumbnail and hi-thumb (each only when the row
    // names one) from its original, or without one on disk from its thumbnail, with every
    // stroke of the row flattened on, as an annotation edit here makes them; each file is
    // replaced whole. False, logged, when nothing could be made: no source, strokes whose
    // geometry cannot be trusted, or a failed write.
    static bool remake(const Screenshot &row);

    static constexpr int thumbnailMaxPixelSize = 1200;
    static constexpr int thumbnailQuality = 70;
    static constexpr int hiThumbMaxPixelSize = 800;
    static constexpr int hiThumbQuality = 85;
};

} // namespace tessaly

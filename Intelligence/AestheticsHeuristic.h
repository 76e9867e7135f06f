#pragma once

#include "Platform/Vision/ImageMeasures.h"

namespace tessaly {

// The aesthetics score of an image, a heuristic of our own over plain image statistics, not a
// learned model of taste. It rewards what makes a picture pleasant to look at as a picture and
// so, like the scores it stands in for, rates plain interface screenshots low:
//
//   sharpness  = clamp(log10(1 + Laplacian variance) / 3, 0, 1)
//   exposure   = 1 - 2 * |mean luminance - 0.5|
//   contrast   = clamp(luminance spread / 0.25, 0, 1)
//   colour     = clamp(colourfulness / 60, 0, 1)
//   texture    = 1 - flat fraction
//   score      = 2 * (0.3 sharpness + 0.2 exposure + 0.15 contrast + 0.2 colour + 0.15 texture) - 1
//
// The score lies in -1...1 like the stored scores. Revision 1.
class AestheticsHeuristic {
public:
    static constexpr int revision = 1;

    static float score(const ImageMeasures &measures);
};

} // namespace tessaly

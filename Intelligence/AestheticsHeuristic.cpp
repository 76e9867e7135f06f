/*
 * Blends five clamped image measures with weights that sum to 1, then stretches the result from
 * 0...1 to -1...1.
 */
#include "Intelligence/AestheticsHeuristic.h"

#include <algorithm>
#include <cmath>

namespace tessaly {

float AestheticsHeuristic::score(const ImageMeasures &m)
{
    // The inner max keeps the logarithm's argument at 1 or more; a variance of 999 gives
    // log10(1000) / 3 = 1.
    const double sharpness = std::clamp(std::log10(1.0 + std::max(0.0, m.sharpness)) / 3.0, 0.0, 1.0);
    const double exposure = std::clamp(1.0 - 2.0 * std::abs(m.meanLuminance - 0.5), 0.0, 1.0);
    const double contrast = std::clamp(m.luminanceSpread / 0.25, 0.0, 1.0);
    const double colour = std::clamp(m.colourfulness / 60.0, 0.0, 1.0);
    const double texture = std::clamp(1.0 - m.flatFraction, 0.0, 1.0);
    const double blend = 0.3 * sharpness + 0.2 * exposure + 0.15 * contrast + 0.2 * colour + 0.15 * texture;
    return float(2.0 * blend - 1.0);
}

} // namespace tessaly

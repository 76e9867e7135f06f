#pragma once

namespace tessaly {

// Plain statistics of one image, the inputs of the classification and aesthetics heuristics.
// Each is measured on the image scaled to at most ImageMeasures::side on its longer side, so
// the numbers do not depend on the screen's resolution.
struct ImageMeasures {
    static constexpr int side = 1024;

    // Mean luminance, 0 (black) to 1 (white).
    double meanLuminance = 0;
    // Standard deviation of luminance, 0 to 0.5: the global contrast.
    double luminanceSpread = 0;
    // Hasler and Suesstrunk's colourfulness over 8-bit channels: about 0 for greys, 15 for
    // muted user interfaces, past 60 for vivid photographs.
    double colourfulness = 0;
    // Variance of the Laplacian of the 8-bit grey image: low for blurred images, high for sharp
    // edges (rendered text gives thousands).
    double sharpness = 0;
    // Fraction of pixels on an edge (Canny), 0 to 1.
    double edgeDensity = 0;
    // Fraction of 8x8 blocks without texture (grey spread under 2 of 255): flat interface
    // surfaces are high, photographs low.
    double flatFraction = 0;
};

} // namespace tessaly

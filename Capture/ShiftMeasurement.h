#pragma once

#include "Capture/BlockSignature.h"

#include <optional>
#include <vector>

namespace tessaly {

// A measured move between an earlier and a later frame. A shift s means that row y of the later
// frame shows what row y + s of the earlier one showed: positive when the content moved up.
struct ShiftMeasurement {
    std::optional<int> shift;
    std::optional<int> bestOffset;
    // Tolerant mode only: the mean difference of the best coarse candidate.
    std::optional<double> score;

    friend bool operator==(const ShiftMeasurement &, const ShiftMeasurement &) = default;
};

// The fixed rows at the top and bottom of a frame that do not scroll.
struct FixedBands {
    int header = 0;
    int footer = 0;

    friend bool operator==(const FixedBands &, const FixedBands &) = default;
};

// Detected fixed rows raised to the minimum fractions, each band at most 45 % of the frame, and
// together leaving at least a tenth of it to scroll (the header gives way, never the footer).
FixedBands sizeBands(
    FixedBands detected, int frameHeight, double minimumHeaderFraction, double minimumFooterFraction);

// The exact measurement on one-value-per-row luma profiles: 48-row windows searched in both
// directions, candidates confirmed over the whole band by their median difference.
std::optional<int> lumaShift(const std::vector<double> &reference, int targetHeight,
    const std::vector<double> &targetRowLuma, int header, int footer, int bandBottom);

// The tolerant measurement on block signatures: coarse 4-row search, refined at full rows.
ShiftMeasurement signatureShift(
    const BlockSignature &reference, const BlockSignature &target, int header, int footer, double tolerance);

} // namespace tessaly

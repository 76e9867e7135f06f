#pragma once

#include "Capture/PixelBuffer.h"

#include <vector>

namespace tessaly {

// Brightness means of up to 16 blocks per row, plus the same over groups of 4 rows, on which
// the tolerant measurement searches coarse first and refines at full rows.
struct BlockSignature {
    int columns = 1;
    int height = 0;
    std::vector<double> values;
    int coarseHeight = 0;
    std::vector<double> coarse;

    explicit BlockSignature(const PixelBuffer &pixels);

    // The mean absolute difference of row a of this signature and row b of other.
    double rowDistance(int a, const BlockSignature &other, int b) const;
};

// Population variance of count profile values from start.
double lumaVariance(const std::vector<double> &profile, int start, int count);
// Population variance of the coarse rows from ..< to, every column together; 0 for no rows.
double coarseVariance(const BlockSignature &signature, int from, int to);

} // namespace tessaly

#pragma once

#include "VisionTypes/Rect.h"

#include <cstddef>
#include <vector>

namespace tessaly {

// The subject under a point, as a box and a coarse grid of the cells the subject covers.
// Unlike the other vision boxes, `boundingBox` has its origin at the top-left corner (y grows
// downward), the editor's convention; it is normalised to 0...1 of the image.
struct SegmentedObject {
    Rect boundingBox;
    int columns = 1;
    int rows = 1;
    // columns x rows flags, row-major, first row at the top, first cell of a row at the left.
    std::vector<bool> cells;

    bool cell(int column, int row) const { return cells[size_t(row) * size_t(columns) + size_t(column)]; }

    friend bool operator==(const SegmentedObject &a, const SegmentedObject &b);
};

size_t qHash(const SegmentedObject &object, size_t seed = 0) noexcept;

} // namespace tessaly

#pragma once

#include <vector>

namespace tessaly {

// The ruling of one table found from its drawn lines. Edges are normalised to 0...1 of the
// image with the origin at the top-left corner (y grows downward), ascending; n column edges
// bound n - 1 columns, m row edges bound m - 1 rows.
struct TableGrid {
    std::vector<double> columnEdges;
    std::vector<double> rowEdges;

    int columnCount() const { return columnEdges.size() < 2 ? 0 : int(columnEdges.size()) - 1; }
    int rowCount() const { return rowEdges.size() < 2 ? 0 : int(rowEdges.size()) - 1; }
};

} // namespace tessaly

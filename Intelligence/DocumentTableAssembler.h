#pragma once

#include "Platform/Vision/TableGrid.h"
#include "VisionTypes/DocumentTable.h"
#include "VisionTypes/OCRResult.h"

#include <QRectF>

#include <functional>
#include <vector>

namespace tessaly {

// Fills the cells of ruled tables with the recognised text. A line whose middle lies inside a
// grid goes to the row holding its middle and, when it lies within one column, to that cell.
// The recogniser may read one line across several cells (and a ruling between them as a
// letter): the cells such a line crosses are read again one by one through `readCell` when
// given; without it the line's words go to the columns holding their middles, estimated from
// their place among the line's characters. Texts of one cell keep their reading order and are
// joined by single spaces. Only tables with at least one non-empty cell are kept, in the grids'
// order; empty cells stay in place as empty strings.
namespace DocumentTableAssembler {

// Reads the text inside a cell: 0...1 of the image, top-left origin.
using CellReader = std::function<QString(const QRectF &cell)>;

std::vector<DocumentTable> assemble(
    const std::vector<TableGrid> &grids, const OCRResult &text, const CellReader &readCell = {});

} // namespace DocumentTableAssembler

} // namespace tessaly

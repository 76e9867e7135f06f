#pragma once

#include "Platform/Vision/TableGrid.h"
#include "VisionTypes/DocumentTable.h"
#include "VisionTypes/OCRResult.h"

#include <vector>

namespace tessaly {

// Fills the cells of ruled tables with the recognised text. A line whose middle lies inside a
// grid goes to the row holding its middle; its words go to the columns holding their estimated
// middles, estimated from the word's place among the line's characters, since the recogniser
// may read one line across several cells. Words of one cell keep their reading order and are
// joined by single spaces. Only tables with at least one non-empty cell are kept, in the
// grids' order; empty cells stay in place as empty strings.
namespace DocumentTableAssembler {

std::vector<DocumentTable> assemble(const std::vector<TableGrid> &grids, const OCRResult &text);

} // namespace DocumentTableAssembler

} // namespace tessaly

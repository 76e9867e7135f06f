#pragma once

#include "VisionTypes/SegmentedObject.h"

#include <QImage>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

namespace tessaly {

// Turns a subject mask into the coarse cell grid the editor selects and redacts with. The
// mask's value at a pixel is its alpha (masked images) or the largest of its colour channels
// (plain masks); a cell belongs to the subject when its resampled value is 128 or more.
// Coordinates are pixels or 0...1 fractions with a top-left origin.
namespace SubjectMaskGrid {

enum class Channel { alpha, colour };

// The largest number of cells the editor asks for along the longer side of a subject.
constexpr int editorCellsPerSide = 96;

// The part `rect` (pixels, intersected with the image and rounded outward) of the mask,
// resampled to columns x rows cells, row-major from the top-left; none when a count is not
// positive or the part is under one pixel either way.
std::optional<std::vector<bool>> sample(
    const QImage &mask, int columns, int rows, Channel channel, QRectF rect);

// Whether a window of about 1 % of the shorter side around `point` (0...1) touches the subject.
bool hitTest(const QImage &mask, QPointF point, Channel channel);

// The subject's box (found on a 128 x 128 coarse grid, grown by one coarse cell) and its cells,
// at most `maxCellsPerSide` along the box's longer side, grown by one cell; none when the
// mask is empty.
std::optional<SegmentedObject> objectFromMask(const QImage &mask, Channel channel, int maxCellsPerSide);

} // namespace SubjectMaskGrid

} // namespace tessaly

/*
 * Reduces a mask image to a grid of yes-or-no cells by averaging pixels and comparing the result
 * with a threshold. All pixel reading happens in `sample`; the other two functions choose a region
 * and a grid size and interpret what comes back. `objectFromMask` samples twice, first the whole
 * mask coarsely to find the subject, then only the box around it, so the cells are spent on the
 * subject rather than on empty surroundings. Nothing is kept between calls, and a null mask gives
 * no result or false.
 */
#include "Intelligence/SubjectMaskGrid.h"

#include <algorithm>
#include <cmath>

namespace tessaly::SubjectMaskGrid {

namespace {

constexpr int coarseCells = 128;

int roundHalfAway(double value)
{
    return int(std::lround(value));
}

} // namespace

std::optional<std::vector<bool>> sample(
    const QImage &mask, int columns, int rows, Channel channel, QRectF rect)
{
    if (columns <= 0 || rows <= 0 || mask.isNull())
        return std::nullopt;
    const QRectF clipped = rect.intersected(QRectF(0, 0, mask.width(), mask.height()));
    // Rounding outward keeps pixels that are only partly covered: 10.3 to 12.1 reads pixels 10 up
    // to 13, three in all.
    const int left = int(std::floor(clipped.left()));
    const int top = int(std::floor(clipped.top()));
    const int right = int(std::ceil(clipped.right()));
    const int bottom = int(std::ceil(clipped.bottom()));
    // The emptiness test is needed besides the size tests, since a rectangle of no width at 2.5
    // would round outward to one whole pixel.
    if (clipped.isEmpty() || right - left < 1 || bottom - top < 1)
        return std::nullopt;
    // Area-averaging resampling of the crop: each cell's value is the mean of the pixels it
    // covers (when shrinking), compared against the threshold as an 8-bit value.
    const QImage crop = mask.copy(left, top, right - left, bottom - top)
                            .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // Averaging premultiplied values keeps the colour of transparent pixels from leaking into a
    // cell. The second conversion guarantees four bytes per pixel in the order red, green, blue,
    // alpha, which the loop below relies on whatever format scaling returns.
    const QImage cells = crop.scaled(columns, rows, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    std::vector<bool> grid;
    grid.reserve(size_t(columns) * size_t(rows));
    for (int y = 0; y < rows; ++y) {
        // Fetched anew for each row, as scan lines may be padded at the end.
        const uchar *p = cells.constScanLine(y);
        for (int x = 0; x < columns; ++x, p += 4) {
            const int value = channel == Channel::alpha ? p[3] : std::max({ p[0], p[1], p[2] });
            // With three of four pixels at 255 the mean is about 191 and the cell is set; with one
            // of four it is about 64 and the cell is not.
            grid.push_back(value >= 128);
        }
    }
    return grid;
}

bool hitTest(const QImage &mask, QPointF point, Channel channel)
{
    if (mask.isNull())
        return false;
    const int w = mask.width();
    const int h = mask.height();
    // A 1920 x 1080 mask gives 10.8, rounded to 11 pixels; tiny masks still get one.
    const int side = std::max(1, roundHalfAway(0.01 * std::min(w, h)));
    const QRectF window(
        std::floor(w * point.x() - side / 2.0), std::floor(h * point.y() - side / 2.0), side, side);
    // Nine cells instead of one mean let a subject that reaches only a corner of the window count.
    // Near an edge the window is clipped, and a point far outside leaves nothing to sample, which
    // gives false.
    const std::optional<std::vector<bool>> grid = sample(mask, 3, 3, channel, window);
    return grid && std::any_of(grid->begin(), grid->end(), [](bool set) { return set; });
}

std::optional<SegmentedObject> objectFromMask(const QImage &mask, Channel channel, int maxCellsPerSide)
{
    if (mask.isNull() || mask.width() == 0 || mask.height() == 0 || maxCellsPerSide < 1)
        return std::nullopt;
    const double w = mask.width();
    const double h = mask.height();
    const std::optional<std::vector<bool>> coarse
        = sample(mask, coarseCells, coarseCells, channel, QRectF(0, 0, w, h));
    if (!coarse)
        return std::nullopt;
    // The start values lie outside the grid, so the first set cell fixes all four bounds, and a
    // maxColumn still at -1 means that no cell was set.
    int minColumn = coarseCells, maxColumn = -1, minRow = coarseCells, maxRow = -1;
    for (int row = 0; row < coarseCells; ++row) {
        for (int column = 0; column < coarseCells; ++column) {
            if (!(*coarse)[size_t(row * coarseCells + column)])
                continue;
            minColumn = std::min(minColumn, column);
            maxColumn = std::max(maxColumn, column);
            minRow = std::min(minRow, row);
            maxRow = std::max(maxRow, row);
        }
    }
    if (maxColumn < 0)
        return std::nullopt;
    const double cellW = w / coarseCells;
    const double cellH = h / coarseCells;
    // The added 1 takes in the far edge of the last cell. In a mask 1280 pixels wide a cell is 10
    // pixels, so columns 10 to 19 span 100 to 200 and grow to 90 to 210. The margin recovers thin
    // edges whose coarse mean stayed under the threshold.
    const QRectF box = QRectF(
        minColumn * cellW, minRow * cellH, (maxColumn - minColumn + 1) * cellW, (maxRow - minRow + 1) * cellH)
                           .adjusted(-cellW, -cellH, cellW, cellH)
                           .intersected(QRectF(0, 0, w, h));
    if (box.width() < 1 || box.height() < 1)
        return std::nullopt;

    const double longer = std::max(box.width(), box.height());
    // A box of 300 x 100 with a limit of 96 gets 96 x 32 cells, which keeps them about square. The
    // lower bound of 1 keeps a very thin box from losing its short side.
    const int columns
        = std::max(1, std::min(maxCellsPerSide, roundHalfAway(box.width() / longer * maxCellsPerSide)));
    const int rows
        = std::max(1, std::min(maxCellsPerSide, roundHalfAway(box.height() / longer * maxCellsPerSide)));
    const std::optional<std::vector<bool>> fine = sample(mask, columns, rows, channel, box);
    // Checked again because the fine cells average other areas than the coarse ones and may all
    // fall below the threshold.
    if (!fine || std::none_of(fine->begin(), fine->end(), [](bool set) { return set; }))
        return std::nullopt;

    // Grown by exactly one cell: reads the ungrown grid.
    std::vector<bool> grown(fine->size(), false);
    // A cell is set if it or one of its eight neighbours is, so a lone cell becomes a 3 x 3 block.
    // Growth stops at the grid's edge, so the box needs no change.
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            bool any = false;
            for (int dy = -1; dy <= 1 && !any; ++dy) {
                for (int dx = -1; dx <= 1 && !any; ++dx) {
                    const int r = row + dy, c = column + dx;
                    // The range tests must come before the lookup: a column of -1 would otherwise
                    // read the end of the row above.
                    any = r >= 0 && r < rows && c >= 0 && c < columns && (*fine)[size_t(r * columns + c)];
                }
            }
            grown[size_t(row * columns + column)] = any;
        }
    }

    SegmentedObject object;
    // Fractions of the mask's size, so the box also fits the image at another resolution.
    object.boundingBox = Rect { box.x() / w, box.y() / h, box.width() / w, box.height() / h };
    object.columns = columns;
    object.rows = rows;
    object.cells = std::move(grown);
    return object;
}

} // namespace tessaly::SubjectMaskGrid

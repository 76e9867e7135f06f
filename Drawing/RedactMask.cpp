// Stroke::RedactMask: the run-length cell mask of an object redaction.

#include "Drawing/Stroke.h"

#include <QHashFunctions>

#include <algorithm>

namespace tessaly {

using RedactMask = Stroke::RedactMask;

namespace {

// Both sides must pass this before columns * rows is computed anywhere, so the product never
// exceeds maxDimension squared.
bool dimensionInRange(int64_t value)
{
    return value >= 1 && value <= RedactMask::maxDimension;
}

} // namespace

// Reads the cells row by row from the top and stores the lengths of alternating unmasked and
// masked runs, which carry on across row ends. With 3 columns and 2 rows, cells 0 1 1 / 1 0 0
// become runs 1, 3, 2.
std::optional<RedactMask> RedactMask::fromCells(const std::vector<bool> &cells, int64_t columns, int64_t rows)
{
    if (!dimensionInRange(columns) || !dimensionInRange(rows))
        return std::nullopt;
    if (static_cast<int64_t>(cells.size()) != columns * rows)
        return std::nullopt;
    // A mask that marks no cell is refused here, just as maskedRects refuses one that arrives
    // through JSON.
    if (std::find(cells.begin(), cells.end(), true) == cells.end())
        return std::nullopt;

    std::vector<int64_t> runs;
    bool current = false; // runs start with an unmasked run, 0 long when the first cell is masked
    int64_t count = 0;
    for (const bool cell : cells) {
        if (cell == current) {
            ++count;
            continue;
        }
        runs.push_back(count);
        current = cell;
        count = 1;
    }
    // The loop stores a run only when the value flips, so the last one is still open here.
    runs.push_back(count);
    if (static_cast<int64_t>(runs.size()) > maxRunCount)
        return std::nullopt;
    return RedactMask { columns, rows, std::move(runs) };
}

// Rebuilds the cells, or returns nullopt unless the runs cover the grid exactly. fromJson does not
// check ranges or sums, so this is where a stored mask is validated, before memory for the cells
// is reserved.
std::optional<std::vector<bool>> RedactMask::decodedCells() const
{
    if (!dimensionInRange(columns) || !dimensionInRange(rows))
        return std::nullopt;
    if (static_cast<int64_t>(runs.size()) > maxRunCount)
        return std::nullopt;
    const int64_t total = columns * rows;
    int64_t sum = 0;
    for (const int64_t run : runs) {
        // Compared against what is left, so no sum can overflow.
        if (run < 0 || run > total - sum)
            return std::nullopt;
        sum += run;
    }
    if (sum != total)
        return std::nullopt;

    std::vector<bool> cells;
    cells.reserve(static_cast<size_t>(total));
    // Runs at odd positions are the masked ones. A run of 0 adds nothing, so 0, 2, 1 starts with
    // two masked cells.
    for (size_t i = 0; i < runs.size(); ++i)
        cells.insert(cells.end(), static_cast<size_t>(runs[i]), i % 2 == 1);
    return cells;
}

// Yields one rectangle per unbroken stretch of masked cells within a row. Runs 1, 3, 2 on a 3 by 2
// grid over a 30 by 20 box at the origin give (10, 0, 20, 10) and (0, 10, 10, 10).
std::optional<std::vector<QRectF>> RedactMask::maskedRects(const QRectF &box) const
{
    const std::optional<std::vector<bool>> cells = decodedCells();
    if (!cells)
        return std::nullopt;
    // Decoding has succeeded, so neither divisor can be 0.
    const double cellWidth = box.width() / static_cast<double>(columns);
    const double cellHeight = box.height() / static_cast<double>(rows);
    std::vector<QRectF> rects;
    for (int64_t row = 0; row < rows; ++row) {
        const auto rowCells = cells->begin() + row * columns;
        int64_t column = 0;
        while (column < columns) {
            if (!rowCells[column]) {
                ++column;
                continue;
            }
            const int64_t first = column;
            // The bound is tested first: on the last row, rowCells[columns] would lie past the end
            // of the cells.
            while (column < columns && rowCells[column])
                ++column;
            rects.emplace_back(box.x() + cellWidth * static_cast<double>(first),
                box.y() + cellHeight * static_cast<double>(row),
                cellWidth * static_cast<double>(column - first), cellHeight);
        }
    }
    if (rects.empty())
        return std::nullopt;
    return rects;
}

JsonValue RedactMask::toJson() const
{
    JsonValue::Array runValues;
    runValues.reserve(runs.size());
    for (const int64_t run : runs)
        runValues.emplace_back(run);
    return JsonValue(JsonValue::Object { { QStringLiteral("columns"), JsonValue(columns) },
        { QStringLiteral("rows"), JsonValue(rows) },
        { QStringLiteral("runs"), JsonValue(std::move(runValues)) } });
}

RedactMask RedactMask::fromJson(const JsonValue &json)
{
    // Whatever cannot be read becomes 0 or []: the mask is then invalid and the renderers
    // redact the whole box, which is the safe side.
    RedactMask mask;
    const auto integer = [&json](QStringView key) -> int64_t {
        const JsonValue *value = json.find(key);
        return value ? value->toInt().value_or(0) : 0;
    };
    mask.columns = integer(u"columns");
    mask.rows = integer(u"rows");
    const JsonValue *runs = json.find(u"runs");
    const JsonValue::Array *runValues = runs ? runs->toArray() : nullptr;
    if (!runValues)
        return mask;
    mask.runs.reserve(runValues->size());
    for (const JsonValue &value : *runValues) {
        const std::optional<int64_t> run = value.toInt();
        if (!run) {
            // Keeping the runs read so far could pass for a valid mask if they happened to fill
            // the grid. Empty runs sum to 0, which no grid matches.
            mask.runs.clear();
            break;
        }
        mask.runs.push_back(*run);
    }
    return mask;
}

// Hashes the runs as stored, so 1, 3, 2 and 1, 1, 0, 2, 2 are hashed as different sequences
// although they mark the same cells.
size_t qHash(const RedactMask &mask, size_t seed) noexcept
{
    seed = qHashMulti(seed, mask.columns, mask.rows);
    return qHashRange(mask.runs.begin(), mask.runs.end(), seed);
}

} // namespace tessaly

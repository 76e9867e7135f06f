/*
 * Fixes the rules of the run-length mask that limits a redaction to some cells of its box. Runs
 * alternate between unmasked and masked, starting with unmasked, and fill the grid row by row, so
 * they must add up to columns times rows. Validity is the gate for the rest: an invalid mask
 * yields neither cells nor rectangles, and JSON that does not read leaves zero values that fail
 * it.
 */
#include "Drawing/Stroke.h"

#include <gtest/gtest.h>

using namespace tessaly;
using Mask = Stroke::RedactMask;

TEST(RedactMask, LimitsAreTheStoredOnes)
{
    EXPECT_EQ(Mask::maxDimension, 128);
    EXPECT_EQ(Mask::maxRunCount, 8192);
}

TEST(RedactMask, ValidityTable)
{
    struct Case {
        const char *name;
        Mask mask;
        bool valid;
    };
    // Runs of zero length are allowed. The final 4 completes the 2 x 2 sum, so the two lists
    // differ in validity only by their count.
    std::vector<int64_t> manyRuns(8193, 0);
    manyRuns.back() = 4;
    std::vector<int64_t> mostRuns(8192, 0);
    mostRuns.back() = 4;
    // Several rows have a correct total and fail for another reason: -1 + 3 + 2 is 4, and -2 times
    // -2 is 4 as well. The two INT64_MAX runs do not fit in a 64-bit sum, so adding them up has to
    // be guarded.
    const std::vector<Case> cases {
        { "exact sum", { 2, 2, { 1, 2, 1 } }, true },
        { "sum one short", { 2, 2, { 1, 2 } }, false },
        { "sum one over", { 2, 2, { 1, 2, 2 } }, false },
        { "negative run", { 2, 2, { -1, 3, 2 } }, false },
        { "8193 runs", { 2, 2, manyRuns }, false },
        { "8192 runs", { 2, 2, mostRuns }, true },
        { "129 columns", { 129, 1, { 129 } }, false },
        { "128 x 128", { 128, 128, { 0, 128 * 128 } }, true },
        { "129 rows", { 1, 129, { 129 } }, false },
        { "0 x 0", { 0, 0, {} }, false },
        { "negative columns", { -2, -2, { 4 } }, false },
        { "overflowing runs", { 2, 2, { INT64_MAX, INT64_MAX, 2 } }, false },
        { "no runs", { 1, 1, {} }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.mask.isValid(), c.valid);
        EXPECT_EQ(c.mask.decodedCells().has_value(), c.valid);
        // Only the invalid side is checked here, because a valid mask may also have no rectangles
        // when it masks nothing.
        if (!c.valid) {
            EXPECT_FALSE(c.mask.maskedRects(QRectF(0, 0, 10, 10)));
        }
    }
}

TEST(RedactMask, DecodedCellsExpandRunsRowMajor)
{
    // One clear and two masked cells fill row 0; two clear and one masked fill row 1.
    const Mask mask { 3, 2, { 1, 2, 2, 1 } };
    const std::vector<bool> expected { false, true, true, false, false, true };
    EXPECT_EQ(mask.decodedCells(), expected);
}

TEST(RedactMask, FromCellsTable)
{
    EXPECT_FALSE(Mask::fromCells(std::vector<bool>(6, false), 3, 2)); // nothing masked
    EXPECT_FALSE(Mask::fromCells({ true, false }, 3, 2)); // wrong cell count
    EXPECT_FALSE(Mask::fromCells(std::vector<bool>(129, true), 129, 1));
    EXPECT_FALSE(Mask::fromCells({}, 0, 0));

    // When the very first cell is masked, the list opens with a clear run of length 0 to keep the
    // alternation; 0 + 1 + 11 makes the 12 cells.
    std::vector<bool> first(12, false);
    first[0] = true;
    EXPECT_EQ(Mask::fromCells(first, 4, 3), (Mask { 4, 3, { 0, 1, 11 } }));
    EXPECT_EQ(Mask::fromCells({ true }, 1, 1), (Mask { 1, 1, { 0, 1 } }));
    EXPECT_EQ(
        Mask::fromCells({ false, true, true, false, false, true }, 3, 2), (Mask { 3, 2, { 1, 2, 2, 1 } }));

    // The grid size is allowed, but each cell is a run of its own, which is twice the permitted
    // number of runs.
    std::vector<bool> alternating(128 * 128);
    for (size_t i = 0; i < alternating.size(); ++i)
        alternating[i] = i % 2 == 1;
    EXPECT_FALSE(Mask::fromCells(alternating, 128, 128)); // 16,384 runs
}

TEST(RedactMask, FromCellsRoundTripsThroughDecodedCells)
{
    std::vector<bool> cells(7 * 5);
    // Masks the first and last of every five cells. In rows of seven the pattern shifts from row
    // to row, and it starts with a masked cell.
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i] = (i * 7919) % 5 < 2;
    const std::optional<Mask> mask = Mask::fromCells(cells, 7, 5);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->decodedCells(), cells);
}

TEST(RedactMask, MaskedRectsMergeStretchesAlongRows)
{
    // Row 0: . X X .   Row 1: X X X X   Row 2: X . . X  (runs cross row ends)
    const Mask mask { 4, 3, { 1, 2, 1, 5, 2, 1 } };
    // Each cell is 10 x 10, offset by (10, 20). The masked run of 5 covers row 1 and the first
    // cell of row 2, so it is split at the row end into two rectangles.
    const std::optional<std::vector<QRectF>> rects = mask.maskedRects(QRectF(10, 20, 40, 30));
    ASSERT_TRUE(rects);
    const std::vector<QRectF> expected {
        QRectF(20, 20, 20, 10),
        QRectF(10, 30, 40, 10),
        QRectF(10, 40, 10, 10),
        QRectF(40, 40, 10, 10),
    };
    EXPECT_EQ(*rects, expected);
}

TEST(RedactMask, ValidMaskWithNothingMaskedHasNoRects)
{
    // Masking nothing is valid, but the answer is no value rather than an empty list. In the last
    // mask the masked run between 4 and 5 has length zero.
    EXPECT_TRUE((Mask { 3, 3, { 9 } }).isValid());
    EXPECT_FALSE((Mask { 3, 3, { 9 } }).maskedRects(QRectF(0, 0, 9, 9)));
    EXPECT_FALSE((Mask { 3, 3, { 4, 0, 5 } }).maskedRects(QRectF(0, 0, 9, 9)));
}

TEST(RedactMask, JsonRoundTripAndTolerantReading)
{
    const Mask mask { 5, 2, { 3, 4, 3 } };
    EXPECT_EQ(Mask::fromJson(mask.toJson()), mask);
    EXPECT_EQ(Mask::fromJson(JsonValue(5)), (Mask { 0, 0, {} }));
    EXPECT_EQ(Mask::fromJson(JsonValue("mask")), (Mask { 0, 0, {} }));
    EXPECT_EQ(Mask::fromJson(JsonValue::object()), (Mask { 0, 0, {} }));
    // Whole numbers written as decimals are accepted, so 2.0 reads as 2. The 2.5 is not rounded:
    // rows falls back to 0, which makes the mask invalid.
    Result<JsonValue> decimals = parseJson(R"({"columns":2.0,"rows":2.5,"runs":[1,3.0]})");
    ASSERT_TRUE(decimals.ok());
    EXPECT_EQ(Mask::fromJson(*decimals), (Mask { 2, 0, { 1, 3 } }));
}

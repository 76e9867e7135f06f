/*
 * Computes a complete layout from one request and keeps no state between calls; an earlier
 * placement comes in through the request. Repeated ids are dropped first, then one of three paths
 * runs: keep the earlier placement whole, place everything afresh, or keep the columns that are
 * still valid and place only the rest. Card heights have to be stored before any placing, because
 * the placing step reads them back from the layout. The columns themselves are filled last, from
 * the id-to-column map.
 */
#include "Intelligence/ScreenshotColumnLayout.h"

#include <algorithm>
#include <cmath>

namespace tessaly {

namespace {

constexpr double adaptiveColumnWidth = 178;
constexpr int adaptiveMinimumColumns = 2;
constexpr double cardHorizontalPadding = 36;
constexpr double minimumWidth = 1;
constexpr double maximumHeightPerWidth = 2.4;
constexpr double cardVerticalPadding = 18;
constexpr double expandedHeader = 34;

double cardHeight(const Screenshot &screenshot, const ScreenshotColumnLayoutRequest &request,
    double columnWidth, double captionBlock)
{
    // A collapsed stack pays for the inset twice: its image gets narrower and its card taller. The
    // expanded stack gets the header instead and keeps the full image width.
    double inset = 0;
    double header = 0;
    if (request.stackIDs.contains(screenshot.id())) {
        if (request.expandedStackID == screenshot.id())
            header = expandedHeader;
        else
            inset = request.stackInset;
    }
    double imageWidth = columnWidth - inset - cardHorizontalPadding;
    // The negated test also catches NaN. Without the floor, a very narrow column would give a
    // negative width and so a negative height.
    if (!(imageWidth >= minimumWidth))
        imageWidth = minimumWidth;
    // A screenshot without positive dimensions counts as square, which also avoids a division by
    // zero.
    const double imageHeight = screenshot.width > 0 && screenshot.height > 0
        ? double(screenshot.height) * imageWidth / double(screenshot.width)
        : imageWidth;
    // At an image width of 142, a 1000 x 3000 screenshot would need a height of 426 but is held to
    // 2.4 * 142 = 340.8.
    const double shownHeight = std::min(imageHeight, maximumHeightPerWidth * imageWidth);
    return header + (inset + (shownHeight + captionBlock + cardVerticalPadding) + request.rowSpacing);
}

// Newest first; equal times keep their order.
std::vector<const Screenshot *> newestFirst(std::vector<const Screenshot *> screenshots)
{
    std::stable_sort(screenshots.begin(), screenshots.end(),
        [](const Screenshot *a, const Screenshot *b) { return a->createdAt > b->createdAt; });
    return screenshots;
}

// Into the lowest column; ties go to the leftmost.
void placeInShortest(const std::vector<const Screenshot *> &screenshots, ScreenshotColumnLayout &layout)
{
    // Needs at least one column, since column 0 is read unchecked. With heights 300, 120 and 120,
    // a card of height 200 goes to column 1, making it 320, and the next card goes to column 2.
    for (const Screenshot *screenshot : newestFirst(screenshots)) {
        size_t shortest = 0;
        for (size_t column = 1; column < layout.columnHeights.size(); ++column) {
            if (layout.columnHeights[column] < layout.columnHeights[shortest])
                shortest = column;
        }
        layout.columnOf.insert(screenshot->id(), int(shortest));
        layout.columnHeights[shortest] += layout.itemHeights.value(screenshot->id());
    }
}

void fillColumns(const std::vector<const Screenshot *> &distinct, int columnCount, ScreenshotColumnLayout &layout)
{
    layout.columns.assign(size_t(std::max(columnCount, 0)), {});
    if (layout.columns.empty())
        return;
    for (const Screenshot *screenshot : distinct) {
        const auto found = layout.columnOf.constFind(screenshot->id());
        // The clamp matters when a placement is kept whole although there are now fewer columns:
        // with two left, a stored index of 3 ends up in column 1.
        if (found != layout.columnOf.constEnd())
            layout.columns[size_t(std::clamp(*found, 0, columnCount - 1))].push_back(*screenshot);
    }
}

} // namespace

ScreenshotColumnLayout layoutScreenshotColumns(const ScreenshotColumnLayoutRequest &request)
{
    ScreenshotColumnLayout layout;
    // Also true for NaN; the caller then gets a layout without columns.
    if (!(request.availableWidth > 0))
        return layout;

    std::vector<const Screenshot *> distinct;
    QSet<QUuid> seen;
    // The first screenshot with a given id wins. The pointers refer into the request, which
    // outlives this call.
    for (const Screenshot &screenshot : request.screenshots) {
        if (!seen.contains(screenshot.id())) {
            seen.insert(screenshot.id());
            distinct.push_back(&screenshot);
        }
    }
    // A width of 800 with spacing 16 leaves 768, so the adaptive count is int(768 / 178) = 4 and
    // each column is (768 - 3 * 16) / 4 = 180 wide.
    const double contentWidth = std::max(0.0, request.availableWidth - 2 * request.spacing);
    // A count below 1 is the caller's error; one column keeps every screenshot placed.
    const int columnCount = request.adaptiveColumns
        ? std::max(int(contentWidth / adaptiveColumnWidth), adaptiveMinimumColumns)
        : std::max(request.columnCount, 1);
    const double captionBlock = request.lineHeights.footnote + 18 + 4 + request.lineHeights.subheadline + 4;
    for (const Screenshot *screenshot : distinct)
        layout.screenshotsByID.insert(screenshot->id(), *screenshot);

    // Equal counts and every id found mean the same set of ids, since neither side has repeats. A
    // changed width or column count does not stop the placement from being kept, and the earlier
    // heights are then reused as they are.
    const bool keepWhole = !request.forceRelayout && !request.previousColumns.isEmpty()
        && request.previousColumns.size() == qsizetype(distinct.size())
        && std::all_of(distinct.begin(), distinct.end(),
            [&](const Screenshot *s) { return request.previousColumns.contains(s->id()); });
    if (keepWhole) {
        layout.columnOf = request.previousColumns;
        layout.itemHeights = request.previousHeights;
        fillColumns(distinct, columnCount, layout);
        return layout;
    }

    const double columnWidth = std::max(
        (contentWidth - request.spacing * (columnCount - 1)) / double(columnCount), minimumWidth);
    for (const Screenshot *screenshot : distinct)
        layout.itemHeights.insert(screenshot->id(), cardHeight(*screenshot, request, columnWidth, captionBlock));

    layout.columnHeights.assign(size_t(std::max(columnCount, 0)), 0.0);
    if (request.forceRelayout || request.relayoutOnChange || request.previousColumns.isEmpty()) {
        placeInShortest(distinct, layout);
    } else {
        layout.columnOf = request.previousColumns;
        // Ids that have left the list are removed, so that the map names only screenshots of this
        // request.
        for (auto it = layout.columnOf.begin(); it != layout.columnOf.end();)
            it = seen.contains(it.key()) ? std::next(it) : layout.columnOf.erase(it);
        std::vector<const Screenshot *> unplaced;
        for (const Screenshot *screenshot : distinct) {
            const auto found = layout.columnOf.find(screenshot->id());
            if (found == layout.columnOf.end()) {
                unplaced.push_back(screenshot);
            } else if (*found >= columnCount || *found < 0) {
                // The stored column no longer exists, so the screenshot is placed again like a new
                // one.
                layout.columnOf.erase(found);
                unplaced.push_back(screenshot);
            } else {
                layout.columnHeights[size_t(*found)] += layout.itemHeights.value(screenshot->id());
            }
        }
        // Runs after the loop, so that all kept cards already count towards the column heights.
        placeInShortest(unplaced, layout);
    }
    fillColumns(distinct, columnCount, layout);
    return layout;
}

} // namespace tessaly

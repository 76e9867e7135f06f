#pragma once

#include "VisionTypes/Screenshot.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <optional>
#include <vector>

namespace tessaly {

// A masonry placement of screenshots over equally wide columns, newest first into the shortest
// column, with card heights from each image's aspect ratio and the caption's text styles.
struct ScreenshotColumnLayout {
    // The line heights of the caption's two text styles at the user's text size, measured by the
    // interface kit (the layout itself stays free of widgets).
    struct CaptionLineHeights {
        double footnote = 0;
        double subheadline = 0;
    };

    std::vector<std::vector<Screenshot>> columns; // left to right; input order within a column
    QHash<QUuid, int> columnOf;
    std::vector<double> columnHeights; // empty when an earlier placement was kept whole
    QHash<QUuid, double> itemHeights;
    QHash<QUuid, Screenshot> screenshotsByID;
};

struct ScreenshotColumnLayoutRequest {
    std::vector<Screenshot> screenshots;
    QHash<QUuid, int> previousColumns; // empty for a fresh layout
    QHash<QUuid, double> previousHeights;
    bool forceRelayout = false;
    // When the earlier placement cannot be kept whole, place everything afresh instead of
    // keeping the columns of screenshots already placed.
    bool relayoutOnChange = false;
    QSet<QUuid> stackIDs; // drawn as a stack of cards
    double availableWidth = 0;
    double spacing = 0; // outer margin on each side and gap between columns
    double rowSpacing = 0; // gap below each card, part of its height
    double stackInset = 0;
    std::optional<QUuid> expandedStackID; // its card carries a header
    ScreenshotColumnLayout::CaptionLineHeights lineHeights;
    int columnCount = 1; // at least 1 unless adaptiveColumns
    bool adaptiveColumns = false; // derive the count from the width
};

ScreenshotColumnLayout layoutScreenshotColumns(const ScreenshotColumnLayoutRequest &request);

} // namespace tessaly

#pragma once

#include "Intelligence/GridDisplayItem.h"
#include "VisionTypes/Screenshot.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace tessaly {

class FeedViewModel;

// Which screenshots a drag that starts on a feed row carries, and the names they leave under.
class FeedDragPayload {
public:
    FeedDragPayload() = delete;

    // What the rule reads of the feed.
    struct Feed {
        const std::vector<Screenshot> &filtered; // feed order
        const std::vector<GridDisplayItem> &displayItems;
        const QSet<QUuid> &multiSelectedIDs;
        bool isMultiSelecting = false;
    };
    static Feed feedOf(const FeedViewModel &viewModel);

    // Shared for viewing only: never dragged out.
    static bool isCarriable(const Screenshot &shot) { return !shot.isReadOnlyShare(); }
    // A row of the multi-selection carries the selection's carriable screenshots, in feed order;
    // a collapsed stack of two or more members all of them, or nothing when one is not
    // carriable; anything else the one screenshot with that id when it is carriable.
    static std::vector<Screenshot> feedDragPayload(
        const QUuid &id, const Feed &feed, const std::optional<QUuid> &expandedClusterID);
    static std::vector<Screenshot> singleShotPayload(const QUuid &id, const Feed &feed);
    // `name`, or, when taken, "name 2.ext", "name 3.ext"...; the result joins `usedNames`.
    static QString uniqueFileName(const QString &name, QSet<QString> &usedNames);
};

} // namespace tessaly

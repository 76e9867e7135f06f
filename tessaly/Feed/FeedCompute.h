#pragma once

#include "Intelligence/GridDisplayItem.h"
#include "Intelligence/ScreenshotCluster.h"
#include "Intelligence/ScreenshotClusterBuilder.h"
#include "VisionTypes/Screenshot.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace tessaly {

// What kind of change a new feed result is: it decides scrolling and animation.
enum class FeedChange { arrival, queryChange, other };

// One snapshot of the library store's loaded screenshots and of the feed view model's state,
// taken on the main thread and handed to computeFeed() on a worker.
struct FeedComputeInput {
    int64_t generation = 0;
    std::vector<Screenshot> allLoaded;
    QSet<QUuid> liveIDs;
    std::optional<Screenshot::Source> source;
    QString searchQuery; // as typed, not trimmed
    std::vector<Screenshot> spotlightMatches;
    QString spotlightQueryText;
    std::optional<Screenshot::Source> spotlightSource;
    int64_t structuralVersion = 0;
    int64_t lastSortedStructuralVersion = -1; // -1 forces a full sort
    std::vector<Screenshot> previousFiltered;
    std::vector<GridDisplayItem> previousDisplayItems;
    ScreenshotClusterBuilder::ClusterAssignment assignment;
    ScreenshotClusterBuilder::ContentInputs contentInputs;
    QSet<QUuid> warmContentInputIDs;
    bool settlesQuery = false;
    bool isQueryChange = false;
};

struct FeedComputeOutput {
    int64_t generation = 0;
    std::vector<Screenshot> filtered; // feed order: oldest first without a search
    bool filteredChanged = false;
    std::vector<QUuid> filteredIDs;
    int64_t sortedStructuralVersion = 0;
    std::vector<GridDisplayItem> displayItems;
    bool displayItemsChanged = false;
    bool structurallyChanged = false;
    std::vector<ScreenshotCluster> clusterGroups;
    // Kept only when the clustering inputs covered exactly the feed's screenshots.
    std::optional<ScreenshotClusterBuilder::ClusterAssignment> assignmentToCommit;
    FeedChange change = FeedChange::other;
};

// What makes two item lists the same arrangement: kinds, identities and stack members, position
// by position. Names, texts, paths and covers are content, not structure.
struct DisplayItemStructureSignature {
    bool isCluster = false;
    QUuid id;
    std::vector<QUuid> memberIDs;

    static DisplayItemStructureSignature of(const GridDisplayItem &item);
    friend bool operator==(const DisplayItemStructureSignature &, const DisplayItemStructureSignature &) = default;
};

// Pure: reads only its input, callable from any thread.
FeedComputeOutput computeFeed(FeedComputeInput input);

// The stacking parameters the feed passes to the cluster builder.
struct FeedClustering {
    static constexpr double maxGap = 120.0;
    static constexpr double maxSpan = 600.0;
    static constexpr double aspectTolerance = 0.06;
    static constexpr int maxMembers = 8;
};

} // namespace tessaly

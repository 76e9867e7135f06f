#pragma once

#include "Intelligence/GridDisplayItem.h"
#include "Intelligence/ScreenshotCluster.h"
#include "Intelligence/ScreenshotClusterBuilder.h"
#include "VisionTypes/Screenshot.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tessaly {

// One list of screenshots that is never changed once made: the main thread and a refresh pass
// share it by reference instead of copying every record. Never null where a field holds one.
using SharedScreenshots = std::shared_ptr<const std::vector<Screenshot>>;
SharedScreenshots shareScreenshots(std::vector<Screenshot> list);
// The shared empty list.
const SharedScreenshots &noScreenshots();

// What kind of change a new feed result is: it decides scrolling and animation.
enum class FeedChange { arrival, queryChange, other };

// One snapshot of the library store's loaded screenshots and of the feed view model's state,
// taken on the main thread and handed to computeFeed() on a worker.
struct FeedComputeInput {
    int64_t generation = 0;
    SharedScreenshots allLoaded = noScreenshots();
    QSet<QUuid> liveIDs; // the ids of allLoaded
    std::optional<ScreenshotOrigin> origin;
    QString searchQuery; // as typed, not trimmed
    std::vector<Screenshot> spotlightMatches;
    QString spotlightQueryText;
    std::optional<ScreenshotOrigin> spotlightOrigin;
    int64_t structuralVersion = 0;
    int64_t lastSortedStructuralVersion = -1; // -1 forces a full sort
    SharedScreenshots previousFiltered = noScreenshots();
    std::vector<GridDisplayItem> previousDisplayItems;
    ScreenshotClusterBuilder::ClusterAssignment assignment;
    ScreenshotClusterBuilder::ContentInputs contentInputs;
    QSet<QUuid> warmContentInputIDs;
    bool settlesQuery = false;
    bool isQueryChange = false;
};

struct FeedComputeOutput {
    int64_t generation = 0;
    SharedScreenshots filtered = noScreenshots(); // feed order: oldest first without a search
    bool filteredChanged = false;
    std::vector<QUuid> filteredIDs;
    int64_t sortedStructuralVersion = 0;
    std::vector<GridDisplayItem> displayItems;
    bool displayItemsChanged = false;
    bool structurallyChanged = false;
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

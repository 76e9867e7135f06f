#include "tessaly/Feed/FeedCompute.h"

#include "tessaly/Store/ScreenshotStore.h"

#include <QHash>

namespace tessaly {

DisplayItemStructureSignature DisplayItemStructureSignature::of(const GridDisplayItem &item)
{
    DisplayItemStructureSignature signature;
    signature.isCluster = item.isCluster();
    signature.id = item.id();
    if (item.isCluster()) {
        const auto &members = item.clusterValue().memberScreenshots;
        signature.memberIDs.reserve(members.size());
        for (const Screenshot &member : members)
            signature.memberIDs.push_back(member.id());
    }
    return signature;
}

namespace {

std::vector<Screenshot> sourceFiltered(
    std::vector<Screenshot> allLoaded, const std::optional<Screenshot::Source> &source)
{
    if (!source)
        return allLoaded;
    std::vector<Screenshot> base;
    base.reserve(allLoaded.size());
    for (Screenshot &screenshot : allLoaded) {
        if (screenshot.source == *source)
            base.push_back(std::move(screenshot));
    }
    return base;
}

// Values changed but the loaded set did not: keep the shown order, take the new values.
std::vector<Screenshot> refreshedInPlace(
    const std::vector<Screenshot> &previous, const std::vector<Screenshot> &base)
{
    QHash<QUuid, const Screenshot *> byID;
    byID.reserve(qsizetype(base.size()));
    for (const Screenshot &screenshot : base)
        if (!byID.contains(screenshot.id()))
            byID.insert(screenshot.id(), &screenshot);
    std::vector<Screenshot> filtered;
    filtered.reserve(previous.size());
    for (const Screenshot &old : previous) {
        const auto it = byID.constFind(old.id());
        if (it != byID.constEnd())
            filtered.push_back(**it);
    }
    return filtered;
}

bool structurallyDiffer(const std::vector<GridDisplayItem> &a, const std::vector<GridDisplayItem> &b)
{
    if (a.size() != b.size())
        return true;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!(DisplayItemStructureSignature::of(a[i]) == DisplayItemStructureSignature::of(b[i])))
            return true;
    }
    return false;
}

FeedChange changeKind(const FeedComputeInput &input, const std::vector<Screenshot> &filtered)
{
    if (input.settlesQuery)
        return FeedChange::queryChange;
    if (input.isQueryChange || filtered.empty())
        return FeedChange::other;
    const auto &previous = input.previousFiltered;
    if (previous.empty())
        return FeedChange::arrival;
    const Screenshot &newest = filtered.back();
    if (newest.createdAt <= previous.back().createdAt)
        return FeedChange::other;
    for (const Screenshot &old : previous) {
        if (old.id() == newest.id())
            return FeedChange::other;
    }
    return FeedChange::arrival;
}

} // namespace

FeedComputeOutput computeFeed(FeedComputeInput input)
{
    FeedComputeOutput output;
    output.generation = input.generation;

    std::vector<Screenshot> base = sourceFiltered(std::move(input.allLoaded), input.source);
    if (input.searchQuery.isEmpty()) {
        if (input.structuralVersion == input.lastSortedStructuralVersion && !input.previousFiltered.empty())
            output.filtered = refreshedInPlace(input.previousFiltered, base);
        else
            output.filtered = ScreenshotStore::uniqueByID(std::move(base), false);
    } else {
        // Whitespace counts as a search for ordering: the store's result order stays.
        std::vector<Screenshot> merged = std::move(base);
        if (input.spotlightQueryText == input.searchQuery.trimmed() && input.spotlightSource == input.source)
            merged = ScreenshotStore::mergeByID(merged, input.spotlightMatches);
        output.filtered = ScreenshotStore::uniqueByID(std::move(merged), true);
    }

    output.filteredIDs.reserve(output.filtered.size());
    QSet<QUuid> feedIDs;
    feedIDs.reserve(qsizetype(output.filtered.size()));
    for (const Screenshot &screenshot : output.filtered) {
        output.filteredIDs.push_back(screenshot.id());
        feedIDs.insert(screenshot.id());
    }
    output.sortedStructuralVersion = input.structuralVersion;

    const bool warm = input.warmContentInputIDs == feedIDs;
    ScreenshotClusterBuilder::ClusterAssignment assignment = std::move(input.assignment);
    output.displayItems = ScreenshotClusterBuilder::displayItems(output.filtered, assignment, input.liveIDs,
        input.contentInputs, input.searchQuery, FeedClustering::maxGap, FeedClustering::maxSpan,
        FeedClustering::aspectTolerance, FeedClustering::maxMembers);
    if (warm)
        output.assignmentToCommit = std::move(assignment);
    for (const GridDisplayItem &item : output.displayItems) {
        if (item.isCluster())
            output.clusterGroups.push_back(item.clusterValue());
    }

    output.displayItemsChanged = output.displayItems != input.previousDisplayItems;
    output.structurallyChanged
        = output.displayItemsChanged && structurallyDiffer(output.displayItems, input.previousDisplayItems);
    output.filteredChanged = output.filtered != input.previousFiltered;
    output.change = changeKind(input, output.filtered);
    return output;
}

} // namespace tessaly

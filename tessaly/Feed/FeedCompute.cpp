#include "tessaly/Feed/FeedCompute.h"

#include "tessaly/Store/ScreenshotStore.h"

#include <QHash>

#include <algorithm>
#include <limits>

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

SharedScreenshots shareScreenshots(std::vector<Screenshot> list)
{
    return std::make_shared<const std::vector<Screenshot>>(std::move(list));
}

const SharedScreenshots &noScreenshots()
{
    static const SharedScreenshots empty = shareScreenshots({});
    return empty;
}

namespace {

using Picks = std::vector<const Screenshot *>;

Picks originFiltered(const std::vector<Screenshot> &allLoaded, const std::optional<ScreenshotOrigin> &origin)
{
    Picks base;
    base.reserve(allLoaded.size());
    for (const Screenshot &screenshot : allLoaded) {
        if (!origin || originOf(screenshot) == *origin)
            base.push_back(&screenshot);
    }
    return base;
}

// Values changed but the loaded set did not: keep the shown order, take the new values.
Picks refreshedInPlace(const std::vector<Screenshot> &previous, const Picks &base)
{
    QHash<QUuid, const Screenshot *> byID;
    byID.reserve(qsizetype(base.size()));
    for (const Screenshot *screenshot : base)
        if (!byID.contains(screenshot->id()))
            byID.insert(screenshot->id(), screenshot);
    Picks filtered;
    filtered.reserve(previous.size());
    for (const Screenshot &old : previous) {
        const auto it = byID.constFind(old.id());
        if (it != byID.constEnd())
            filtered.push_back(*it);
    }
    return filtered;
}

// Oldest first; equal times keep their order. Only the keys move while sorting.
Picks sortedByCreation(const Picks &base)
{
    std::vector<std::pair<int64_t, uint32_t>> keys;
    keys.reserve(base.size());
    for (size_t i = 0; i < base.size(); ++i) {
        const QDateTime &at = base[i]->createdAt;
        keys.emplace_back(at.isValid() ? at.toMSecsSinceEpoch() : std::numeric_limits<int64_t>::min(), uint32_t(i));
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    Picks sorted;
    sorted.reserve(base.size());
    for (const auto &key : keys)
        sorted.push_back(base[key.second]);
    return sorted;
}

// Drops later records of an id already taken. A list whose ids are known to be distinct
// (the store's window, when its id set is as large as the list) is returned as it is.
Picks uniqueByID(Picks picks, bool knownDistinct)
{
    if (knownDistinct)
        return picks;
    QSet<QUuid> seen;
    seen.reserve(qsizetype(picks.size()));
    Picks unique;
    unique.reserve(picks.size());
    for (const Screenshot *screenshot : picks) {
        if (seen.contains(screenshot->id()))
            continue;
        seen.insert(screenshot->id());
        unique.push_back(screenshot);
    }
    return unique;
}

bool sameStructure(const GridDisplayItem &a, const GridDisplayItem &b)
{
    if (a.isCluster() != b.isCluster() || a.id() != b.id())
        return false;
    if (!a.isCluster())
        return true;
    const auto &x = a.clusterValue().memberScreenshots;
    const auto &y = b.clusterValue().memberScreenshots;
    return std::equal(x.begin(), x.end(), y.begin(), y.end(),
        [](const Screenshot &m, const Screenshot &n) { return m.id() == n.id(); });
}

bool structurallyDiffer(const std::vector<GridDisplayItem> &a, const std::vector<GridDisplayItem> &b)
{
    return !std::equal(a.begin(), a.end(), b.begin(), b.end(), sameStructure);
}

FeedChange changeKind(const FeedComputeInput &input, const std::vector<Screenshot> &filtered)
{
    if (input.settlesQuery)
        return FeedChange::queryChange;
    if (input.isQueryChange || filtered.empty())
        return FeedChange::other;
    const auto &previous = *input.previousFiltered;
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

// A value edit where every screenshot's stack is decided already (each id has its group in the
// assignment, so the builder would join and split exactly as before): the previous items keep
// their arrangement and take the new values; an item whose values did not change is kept as it
// is. Nothing when that does not hold, and the builder runs.
std::optional<std::vector<GridDisplayItem>> refreshedItems(const std::vector<GridDisplayItem> &previous,
    const std::vector<Screenshot> &filtered, ScreenshotClusterBuilder::ClusterAssignment &assignment)
{
    if (previous.empty())
        return std::nullopt;
    for (const Screenshot &screenshot : filtered) {
        if (!assignment.groupOf.contains(screenshot.id()))
            return std::nullopt;
    }
    std::vector<GridDisplayItem> items;
    items.reserve(previous.size());
    size_t at = 0;
    for (const GridDisplayItem &item : previous) {
        if (item.isSingle()) {
            if (at >= filtered.size() || filtered[at].id() != item.id())
                return std::nullopt;
            items.push_back(filtered[at] == item.singleScreenshot() ? item : GridDisplayItem::single(filtered[at]));
            ++at;
            continue;
        }
        const ScreenshotCluster &cluster = item.clusterValue();
        const auto &members = cluster.memberScreenshots;
        if (at + members.size() > filtered.size())
            return std::nullopt;
        bool changed = false;
        const Screenshot *cover = nullptr;
        for (size_t k = 0; k < members.size(); ++k) {
            const Screenshot &now = filtered[at + k];
            if (now.id() != members[k].id())
                return std::nullopt;
            changed = changed || !(now == members[k]);
            if (now.id() == cluster.coverScreenshot.id())
                cover = &now;
        }
        if (!cover)
            return std::nullopt; // a cover that left its stack: the builder decides
        if (!changed && *cover == cluster.coverScreenshot) {
            items.push_back(item);
        } else {
            if (auto stored = assignment.coverSnapshot.find(cover->id()); stored != assignment.coverSnapshot.end()) {
                // The stored cover follows its value, without the heavy fields, as the builder keeps it.
                *stored = *cover;
                stored->ocrText.reset();
                stored->tags.reset();
                stored->ocrLines.reset();
                stored->featurePrint.reset();
            }
            std::vector<Screenshot> values(filtered.begin() + qsizetype(at), filtered.begin() + qsizetype(at + members.size()));
            items.push_back(GridDisplayItem::cluster(
                ScreenshotCluster(*cover, std::move(values), cluster.isScrolledSequence, cluster.stableID)));
        }
        at += members.size();
    }
    if (at != filtered.size())
        return std::nullopt;
    return items;
}

bool sameIDs(const QSet<QUuid> &set, const std::vector<QUuid> &ids)
{
    if (set.size() != qsizetype(ids.size()))
        return false;
    return std::all_of(ids.begin(), ids.end(), [&set](const QUuid &id) { return set.contains(id); });
}

} // namespace

FeedComputeOutput computeFeed(FeedComputeInput input)
{
    FeedComputeOutput output;
    output.generation = input.generation;
    const SharedScreenshots loaded = input.allLoaded ? input.allLoaded : noScreenshots();
    const SharedScreenshots previous = input.previousFiltered ? input.previousFiltered : noScreenshots();
    input.previousFiltered = previous;
    const bool distinct = input.liveIDs.size() == qsizetype(loaded->size());

    const Picks base = originFiltered(*loaded, input.origin);
    Picks picks;
    std::vector<Screenshot> merged; // the search result with its semantic matches, when any
    bool valuesOnly = false;
    if (input.searchQuery.isEmpty()) {
        valuesOnly = input.structuralVersion == input.lastSortedStructuralVersion && !previous->empty();
        if (valuesOnly)
            picks = refreshedInPlace(*previous, base);
        else
            picks = uniqueByID(sortedByCreation(base), distinct);
    } else if (input.spotlightQueryText == input.searchQuery.trimmed()
        && input.spotlightOrigin == input.origin && !input.spotlightMatches.empty()) {
        // Whitespace counts as a search for ordering: the store's result order stays.
        std::vector<Screenshot> own;
        own.reserve(base.size());
        for (const Screenshot *screenshot : base)
            own.push_back(*screenshot);
        merged = ScreenshotStore::mergeByID(own, input.spotlightMatches);
        for (const Screenshot &screenshot : merged)
            picks.push_back(&screenshot);
        picks = uniqueByID(std::move(picks), false);
    } else {
        picks = uniqueByID(base, distinct);
    }

    // The one copy of the records a pass makes: the feed's own list, shared from here on.
    std::vector<Screenshot> filtered;
    filtered.reserve(picks.size());
    output.filteredIDs.reserve(picks.size());
    for (const Screenshot *screenshot : picks) {
        filtered.push_back(*screenshot);
        output.filteredIDs.push_back(screenshot->id());
    }
    // Lines count: a search over the screenshots shown before brings their lines for the highlights.
    output.filteredChanged = !Screenshot::equalWithLines(filtered, *previous);
    output.filtered = output.filteredChanged ? shareScreenshots(std::move(filtered)) : previous;
    output.sortedStructuralVersion = input.structuralVersion;

    const bool warm = sameIDs(input.warmContentInputIDs, output.filteredIDs);
    ScreenshotClusterBuilder::ClusterAssignment assignment = std::move(input.assignment);
    std::optional<std::vector<GridDisplayItem>> refreshed;
    if (valuesOnly) {
        assignment.pruneCovers(input.liveIDs);
        refreshed = refreshedItems(input.previousDisplayItems, *output.filtered, assignment);
    }
    if (refreshed) {
        output.displayItems = std::move(*refreshed);
    } else {
        output.displayItems = ScreenshotClusterBuilder::displayItems(*output.filtered, assignment, input.liveIDs,
            input.contentInputs, input.searchQuery, FeedClustering::maxGap, FeedClustering::maxSpan,
            FeedClustering::aspectTolerance, FeedClustering::maxMembers);
    }
    if (warm)
        output.assignmentToCommit = std::move(assignment);

    output.displayItemsChanged
        = !GridDisplayItem::equalWithLines(output.displayItems, input.previousDisplayItems);
    output.structurallyChanged
        = output.displayItemsChanged && structurallyDiffer(output.displayItems, input.previousDisplayItems);
    output.change = changeKind(input, *output.filtered);
    return output;
}

} // namespace tessaly

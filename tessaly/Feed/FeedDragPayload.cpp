/*
 * Works out which screenshots a drag from a feed row carries, and gives each one a file name
 * unique within that drag. The feed's state comes in as a view of references, the rules read only
 * that, and an empty result means there is nothing to drag. A multi-selection is tried first, then
 * a collapsed stack, then the single screenshot.
 */
#include "tessaly/Feed/FeedDragPayload.h"

#include "tessaly/Feed/FeedViewModel.h"

#include <algorithm>

namespace tessaly {

FeedDragPayload::Feed FeedDragPayload::feedOf(const FeedViewModel &viewModel)
{
    // The lists and the set are held by reference, so use the result before the feed changes and
    // do not store it.
    return Feed { viewModel.filtered(), viewModel.displayItems(), viewModel.multiSelectedIDs(),
        viewModel.isMultiSelecting() };
}

std::vector<Screenshot> FeedDragPayload::feedDragPayload(
    const QUuid &id, const Feed &feed, const std::optional<QUuid> &expandedClusterID)
{
    if (feed.isMultiSelecting && feed.multiSelectedIDs.contains(id)) {
        // In the order the feed shows them: a set has no order the user could recognise.
        std::vector<Screenshot> carried;
        for (const Screenshot &shot : feed.filtered) {
            if (feed.multiSelectedIDs.contains(shot.id()) && isCarriable(shot))
                carried.push_back(shot);
        }
        return carried;
    }
    const auto item = std::find_if(feed.displayItems.begin(), feed.displayItems.end(),
        [&id](const GridDisplayItem &candidate) { return candidate.id() == id; });
    // With no stack expanded the optional is empty and compares unequal to every id, so any stack
    // counts as collapsed.
    if (item != feed.displayItems.end() && item->isCluster() && item->id() != expandedClusterID) {
        const std::vector<Screenshot> &members = item->clusterValue().memberScreenshots;
        // A stack goes whole or not at all.
        if (members.size() < 2 || !std::all_of(members.begin(), members.end(), &isCarriable))
            return {};
        return members;
    }
    return singleShotPayload(id, feed);
}

std::vector<Screenshot> FeedDragPayload::singleShotPayload(const QUuid &id, const Feed &feed)
{
    const auto found = std::find_if(feed.filtered.begin(), feed.filtered.end(),
        [&id](const Screenshot &shot) { return shot.id() == id; });
    if (found == feed.filtered.end() || !isCarriable(*found))
        return {};
    return { *found };
}

QString FeedDragPayload::uniqueFileName(const QString &name, QSet<QString> &usedNames)
{
    QString unique = name;
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the last dot splits the name, and a leading dot does not: a second "a.b.png" becomes
    // "a.b 2.png", a second ".png" becomes ".png 2".
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int number = 2; usedNames.contains(unique); ++number)
        unique = base + u' ' + QString::number(number) + extension;
    usedNames.insert(unique);
    return unique;
}

} // namespace tessaly

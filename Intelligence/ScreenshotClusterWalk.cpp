#include "Intelligence/ScreenshotClusterWalk.h"

#include "Core/Uuid.h"

#include <algorithm>
#include <cmath>

namespace tessaly::clusterwalk {

Measures::Measures(const std::vector<Screenshot> &screenshots)
{
    m_seconds.reserve(screenshots.size());
    m_aspects.reserve(screenshots.size());
    for (const Screenshot &screenshot : screenshots) {
        m_seconds.push_back(double(screenshot.createdAt.toMSecsSinceEpoch()) / 1000.0);
        m_aspects.push_back(ScreenshotClusterBuilder::aspectRatio(screenshot));
    }
}

PairTest testPair(const std::vector<Screenshot> &screenshots, const Measures &measures, size_t first,
    size_t last, size_t candidate, size_t groupSize, const Limits &limits)
{
    PairTest pair;
    pair.gap = std::abs(measures.seconds(candidate) - measures.seconds(last));
    const double span = std::abs(measures.seconds(candidate) - measures.seconds(first));
    pair.basic = screenshots[candidate].source == screenshots[last].source && pair.gap <= limits.maxGap
        && ScreenshotClusterBuilder::relativeAspectDifference(measures.aspect(candidate), measures.aspect(last))
            < limits.aspectTolerance
        && groupSize < size_t(std::max(limits.maxMembers, 0)) && span <= limits.maxSpan;
    return pair;
}

Step decide(ScreenshotContentSimilarity similarity, const PairTest &pair)
{
    switch (similarity) {
    case ScreenshotContentSimilarity::similar:
        return pair.basic ? Step::join : Step::closeAndOpen;
    case ScreenshotContentSimilarity::unknown:
        if (pair.gap <= ScreenshotClusterBuilder::unknownSimilarityMaxGap)
            return pair.basic ? Step::join : Step::closeAndOpen;
        return pair.basic ? Step::closeAndOpenProvisional : Step::closeAndOpen;
    case ScreenshotContentSimilarity::different:
        break;
    }
    return Step::closeAndOpen;
}

std::optional<std::vector<GridDisplayItem>> itemsWithoutWalk(
    const std::vector<Screenshot> &screenshots, const std::optional<QString> &searchQuery)
{
    if (screenshots.empty())
        return std::vector<GridDisplayItem> {};
    if (!searchQuery || searchQuery->trimmed().isEmpty())
        return std::nullopt;
    std::vector<GridDisplayItem> items;
    items.reserve(screenshots.size());
    for (const Screenshot &screenshot : screenshots)
        items.push_back(GridDisplayItem::single(screenshot));
    return items;
}

const Screenshot &earliest(std::span<const Screenshot *const> group)
{
    const Screenshot *choice = group.front();
    for (const Screenshot *member : group.subspan(1)) {
        if (member->createdAt < choice->createdAt
            || (member->createdAt == choice->createdAt && uuidText(member->id()) < uuidText(choice->id())))
            choice = member;
    }
    return *choice;
}

const Screenshot &newest(std::span<const Screenshot *const> group)
{
    const Screenshot *choice = group.front();
    for (const Screenshot *member : group.subspan(1)) {
        if (member->createdAt > choice->createdAt)
            choice = member;
    }
    return *choice;
}

bool scrolledSequence(std::span<const Screenshot *const> group)
{
    const double first = ScreenshotClusterBuilder::aspectRatio(*group.front());
    return std::all_of(group.begin(), group.end(), [first](const Screenshot *member) {
        const double difference
            = ScreenshotClusterBuilder::relativeAspectDifference(ScreenshotClusterBuilder::aspectRatio(*member), first);
        return std::isfinite(difference) && difference < ScreenshotClusterBuilder::scrolledSequenceTolerance;
    });
}

std::vector<Screenshot> copies(std::span<const Screenshot *const> group)
{
    std::vector<Screenshot> members;
    members.reserve(group.size());
    for (const Screenshot *member : group)
        members.push_back(*member);
    return members;
}

void appendTransient(std::span<const Screenshot *const> group, std::vector<GridDisplayItem> &items)
{
    if (group.empty())
        return;
    if (group.size() == 1) {
        items.push_back(GridDisplayItem::single(*group.front()));
        return;
    }
    items.push_back(GridDisplayItem::cluster(
        ScreenshotCluster(newest(group), copies(group), scrolledSequence(group), earliest(group).id())));
}

namespace {

Screenshot coverCopy(const Screenshot &cover)
{
    Screenshot copy = cover;
    copy.ocrText.reset();
    copy.tags.reset();
    copy.ocrLines.reset();
    copy.featurePrint.reset();
    return copy;
}

Screenshot chooseCover(std::span<const Screenshot *const> group, const QUuid &groupID,
    const ScreenshotClusterBuilder::ClusterAssignment &assignment)
{
    if (const auto recorded = assignment.coverOf.constFind(groupID); recorded != assignment.coverOf.constEnd()) {
        for (const Screenshot *member : group) {
            if (member->id() == *recorded)
                return *member;
        }
        if (const auto stored = assignment.coverSnapshot.constFind(*recorded);
            stored != assignment.coverSnapshot.constEnd())
            return *stored;
    }
    return newest(group);
}

} // namespace

void commit(std::span<const Screenshot *const> group, std::vector<GridDisplayItem> &items,
    ScreenshotClusterBuilder::ClusterAssignment &assignment, bool isProvisional)
{
    if (group.empty())
        return;
    std::optional<QUuid> existing;
    for (const Screenshot *member : group) {
        if (const auto found = assignment.groupOf.constFind(member->id()); found != assignment.groupOf.constEnd()) {
            existing = *found;
            break;
        }
    }
    if (!existing && isProvisional) {
        appendTransient(group, items);
        return;
    }
    const QUuid groupID = existing ? *existing : earliest(group).id();

    std::vector<QUuid> &members = assignment.membersOf[groupID];
    for (const Screenshot *member : group) {
        if (std::find(members.begin(), members.end(), member->id()) == members.end())
            members.push_back(member->id());
    }
    for (const Screenshot *member : group)
        assignment.groupOf.insert(member->id(), groupID);

    if (group.size() < size_t(ScreenshotClusterBuilder::minimumStackSize)) {
        items.push_back(GridDisplayItem::single(*group.front()));
        return;
    }

    Screenshot cover = chooseCover(group, groupID, assignment);
    if (!assignment.coverOf.contains(groupID))
        assignment.coverOf.insert(groupID, cover.id());
    assignment.coverSnapshot.insert(cover.id(), coverCopy(cover));

    bool flag;
    if (const auto stored = assignment.isScrolledSequenceOf.constFind(groupID);
        stored != assignment.isScrolledSequenceOf.constEnd()) {
        flag = *stored;
    } else {
        flag = scrolledSequence(group);
        assignment.isScrolledSequenceOf.insert(groupID, flag);
    }
    items.push_back(GridDisplayItem::cluster(ScreenshotCluster(std::move(cover), copies(group), flag, groupID)));
}

} // namespace tessaly::clusterwalk

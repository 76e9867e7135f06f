#include "Intelligence/ScreenshotClusterBuilder.h"

#include "Intelligence/ScreenshotClusterWalk.h"

#include <algorithm>
#include <cmath>

namespace tessaly {

using namespace clusterwalk;

namespace {

// Empty inputs rate `unknown` against anything, so a screenshot without an entry needs no test.
ScreenshotContentSimilarity similarityOf(ScreenshotContentSimilarity::Pass &pass,
    const ScreenshotClusterBuilder::ContentInputs &contentInputs, const QUuid &last, const QUuid &candidate)
{
    const auto lastInputs = contentInputs.constFind(last);
    const auto candidateInputs = contentInputs.constFind(candidate);
    if (lastInputs == contentInputs.constEnd() || candidateInputs == contentInputs.constEnd())
        return ScreenshotContentSimilarity::unknown;
    return pass.evaluate(*lastInputs, *candidateInputs);
}

std::optional<QUuid> rememberedGroup(const ScreenshotClusterBuilder::ClusterAssignment &assignment, const QUuid &id)
{
    const auto found = assignment.groupOf.constFind(id);
    return found == assignment.groupOf.constEnd() ? std::nullopt : std::optional<QUuid>(*found);
}

bool isEmpty(const ScreenshotClusterBuilder::ClusterAssignment &assignment)
{
    return assignment.groupOf.isEmpty() && assignment.coverOf.isEmpty() && assignment.isScrolledSequenceOf.isEmpty()
        && assignment.membersOf.isEmpty() && assignment.coverSnapshot.isEmpty();
}

// The first build of a feed, into an empty assignment, of a list without repeated ids: then no
// screenshot can have a remembered group while the list is walked, every commit adds new keys
// only, and the walk reduces to the stateless one over the given inputs. So the groups are found
// first, and the tables are sized once for exactly what they will hold: growing them moved every
// entry several times over (the cover copies are whole records), and reserving by estimate left
// them mostly empty.
std::vector<GridDisplayItem> firstBuild(const std::vector<Screenshot> &screenshots,
    ScreenshotClusterBuilder::ClusterAssignment &assignment, const ScreenshotClusterBuilder::ContentInputs &contentInputs,
    const Limits &limits)
{
    const Measures measures(screenshots);
    const std::vector<Run> groups
        = runs(screenshots, measures, limits, [&](size_t index) -> const ScreenshotClusterContentInputs * {
              const auto found = contentInputs.constFind(screenshots[index].id());
              return found == contentInputs.constEnd() ? nullptr : &*found;
          });

    size_t committed = 0, committedGroups = 0, stacks = 0;
    for (const Run &run : groups) {
        if (run.provisional)
            continue;
        committed += run.size;
        ++committedGroups;
        stacks += run.size >= size_t(ScreenshotClusterBuilder::minimumStackSize) ? 1 : 0;
    }
    // The tables whose entries are not moved by a plain copy of their bytes (whole records,
    // vectors) get twice the room: a bucket block first holds 48 entries and moves them all when
    // a 49th arrives, which at the tightest sizing happened to most blocks.
    assignment.groupOf.reserve(qsizetype(committed));
    assignment.membersOf.reserve(qsizetype(committedGroups) * 2);
    assignment.coverOf.reserve(qsizetype(stacks));
    assignment.isScrolledSequenceOf.reserve(qsizetype(stacks));
    assignment.coverSnapshot.reserve(qsizetype(stacks) * 2);

    const Group members = pointers(screenshots);
    std::vector<GridDisplayItem> items;
    items.reserve(groups.size());
    for (const Run &run : groups) {
        const std::span<const Screenshot *const> group(members.data() + run.first, run.size);
        if (run.provisional)
            appendTransient(group, items);
        else
            commitNew(group, items, assignment);
    }
    return items;
}

} // namespace

void ScreenshotClusterBuilder::ClusterAssignment::pruneCovers(const QSet<QUuid> &keeping)
{
    for (auto it = coverOf.begin(); it != coverOf.end();) {
        const QUuid cover = it.value();
        if (keeping.contains(cover)) {
            ++it;
            continue;
        }
        coverSnapshot.remove(cover);
        if (const auto members = membersOf.find(it.key()); members != membersOf.end())
            members->erase(std::remove(members->begin(), members->end(), cover), members->end());
        it = coverOf.erase(it);
    }
}

std::vector<GridDisplayItem> ScreenshotClusterBuilder::displayItems(const std::vector<Screenshot> &screenshots,
    ClusterAssignment &assignment, const QSet<QUuid> &liveIDs, const ContentInputs &contentInputs,
    const std::optional<QString> &searchQuery, double maxGap, double maxSpan, double aspectTolerance,
    int maxMembers)
{
    assignment.pruneCovers(liveIDs);
    if (auto items = itemsWithoutWalk(screenshots, searchQuery))
        return std::move(*items);

    const Limits limits { maxGap, maxSpan, aspectTolerance, maxMembers };
    if (isEmpty(assignment) && idsAreDistinct(screenshots))
        return firstBuild(screenshots, assignment, contentInputs, limits);

    const Measures measures(screenshots);
    std::vector<GridDisplayItem> items;
    items.reserve(screenshots.size());

    Group group { &screenshots.front() };
    size_t first = 0;
    std::optional<QUuid> groupRemembered = rememberedGroup(assignment, screenshots.front().id());
    bool provisional = false;
    ScreenshotContentSimilarity::Pass pass;

    for (size_t index = 1; index < screenshots.size(); ++index) {
        const Screenshot &candidate = screenshots[index];
        const std::optional<QUuid> candidateRemembered = rememberedGroup(assignment, candidate.id());
        Step step;
        if (groupRemembered && candidateRemembered) {
            // Decisions once made stand, whatever times, shapes or content say now.
            step = *groupRemembered == *candidateRemembered ? Step::join : Step::closeAndOpen;
        } else {
            const size_t last = index - 1;
            const PairTest pair = testPair(screenshots, measures, first, last, index, group.size(), limits);
            const ScreenshotContentSimilarity similarity = pair.basic
                ? similarityOf(pass, contentInputs, screenshots[last].id(), candidate.id())
                : ScreenshotContentSimilarity(ScreenshotContentSimilarity::different);
            step = decide(similarity, pair);
        }
        if (step == Step::join) {
            group.push_back(&candidate);
            if (!groupRemembered)
                groupRemembered = candidateRemembered;
            continue;
        }
        commit(group, items, assignment, provisional);
        group.assign(1, &candidate);
        first = index;
        groupRemembered = candidateRemembered;
        provisional = step == Step::closeAndOpenProvisional;
    }
    commit(group, items, assignment, provisional);
    return items;
}

void ScreenshotClusterBuilder::commitGroup(const std::vector<Screenshot> &group,
    std::vector<GridDisplayItem> &items, ClusterAssignment &assignment, bool isProvisional)
{
    commit(pointers(group), items, assignment, isProvisional);
}

void ScreenshotClusterBuilder::appendTransientGroup(const std::vector<Screenshot> &group, std::vector<GridDisplayItem> &items)
{
    appendTransient(pointers(group), items);
}

const Screenshot &ScreenshotClusterBuilder::earliestMember(const std::vector<Screenshot> &group)
{
    return earliest(pointers(group));
}

double ScreenshotClusterBuilder::aspectRatio(const Screenshot &screenshot)
{
    const double ratio = double(screenshot.width) / std::max(1.0, double(screenshot.height));
    return std::isfinite(ratio) ? ratio : 1.0;
}

double ScreenshotClusterBuilder::relativeAspectDifference(double a, double b)
{
    const double difference = std::abs(a - b) / std::max(0.0001, (a + b) * 0.5);
    return std::isfinite(difference) ? difference : 1.0;
}

bool ScreenshotClusterBuilder::isScrolledSequence(const std::vector<Screenshot> &group)
{
    return !group.empty() && scrolledSequence(pointers(group));
}

} // namespace tessaly

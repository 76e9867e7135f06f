// The stateless grouping and a screenshot's sequence position, which groups its neighbours that way.

#include "Intelligence/ScreenshotClusterBuilder.h"

#include "Intelligence/ScreenshotClusterWalk.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"

#include <algorithm>
#include <cmath>

namespace tessaly {

using namespace clusterwalk;

namespace {

// Inputs of the screenshots of one walk: the given entry, or what the screenshot's redaction-safe
// snapshot holds, made once per screenshot of the walk.
class WalkInputs {
public:
    // Keeps references to both arguments, so the list and the given entries must outlive this
    // object and stay unchanged during the walk. The cache gets its full size here and never
    // grows, which keeps the references handed out by `at` valid.
    WalkInputs(const std::vector<Screenshot> &screenshots, const ScreenshotClusterBuilder::ContentInputs &given)
        : m_screenshots(screenshots)
        , m_given(given)
        , m_derived(screenshots.size())
    {
    }

    // A given entry wins; otherwise the derived one is built on first use and kept under the list
    // index, not the id. A screenshot compared with both its neighbours is therefore derived once.
    const ScreenshotClusterContentInputs &at(size_t index)
    {
        const Screenshot &screenshot = m_screenshots[index];
        if (const auto found = m_given.constFind(screenshot.id()); found != m_given.constEnd())
            return *found;
        if (!m_derived[index]) {
            const RedactionSafeScreenshotSnapshot snapshot(screenshot);
            m_derived[index].emplace(screenshot.id(), snapshot.safeText, snapshot.safeFeaturePrint);
        }
        return *m_derived[index];
    }

private:
    const std::vector<Screenshot> &m_screenshots;
    const ScreenshotClusterBuilder::ContentInputs &m_given;
    std::vector<std::optional<ScreenshotClusterContentInputs>> m_derived;
};

} // namespace

std::vector<GridDisplayItem> ScreenshotClusterBuilder::displayItems(const std::vector<Screenshot> &screenshots,
    const ContentInputs &contentInputs, const std::optional<QString> &searchQuery, double maxGap,
    double maxSpan, double aspectTolerance, int maxMembers)
{
    // Answers an empty list and a non-blank query, so the code below has at least one screenshot
    // to group.
    if (auto items = itemsWithoutWalk(screenshots, searchQuery))
        return std::move(*items);

    const Limits limits { maxGap, maxSpan, aspectTolerance, maxMembers };
    const Measures measures(screenshots);
    WalkInputs inputs(screenshots, contentInputs);
    const std::vector<Run> groups = runs(screenshots, measures, limits, [&inputs](size_t index) { return &inputs.at(index); });
    const Group members = pointers(screenshots);
    std::vector<GridDisplayItem> items;
    items.reserve(groups.size());
    // Provisional runs are treated like the others: without an assignment there is nothing to keep
    // them out of.
    for (const Run &run : groups)
        appendTransient(std::span<const Screenshot *const>(members.data() + run.first, run.size), items);
    return items;
}

std::optional<ScreenshotSequencePosition> ScreenshotClusterBuilder::sequencePosition(
    const Screenshot &screenshot, const std::vector<Screenshot> &among, const ContentInputs &contentInputs)
{
    std::vector<Screenshot> window;
    for (const Screenshot &candidate : among) {
        // The distance is absolute, so neighbours on both sides count, and exactly 600 seconds is
        // still inside. The screenshot itself is at distance 0 and enters only through `among`.
        const double seconds = std::abs(double(screenshot.createdAt.msecsTo(candidate.createdAt)) / 1000.0);
        if (seconds <= defaultMaxSpan)
            window.push_back(candidate);
    }
    // Grouping looks at adjacent entries only, so the window needs one time order whatever order
    // `among` had. Newest first also decides which member each run is measured from; equal times
    // keep their order in `among`.
    std::stable_sort(window.begin(), window.end(),
        [](const Screenshot &a, const Screenshot &b) { return a.createdAt > b.createdAt; });
    if (window.size() < 2)
        return std::nullopt;

    // No query is passed, since a non-blank one would turn stacking off and leave no position to
    // find.
    const std::vector<GridDisplayItem> items = displayItems(
        window, contentInputs, std::nullopt, defaultMaxGap, defaultMaxSpan, defaultAspectTolerance, defaultMaxMembers);
    for (const GridDisplayItem &item : items) {
        if (!item.isCluster())
            continue;
        const ScreenshotCluster &cluster = item.clusterValue();
        std::vector<const Screenshot *> oldestFirst;
        for (const Screenshot &member : cluster.memberScreenshots)
            oldestFirst.push_back(&member);
        // Positions count from the oldest member, the reverse of the window's order. The pointers
        // refer to the members held by `items`, which lives until the return.
        std::stable_sort(oldestFirst.begin(), oldestFirst.end(),
            [](const Screenshot *a, const Screenshot *b) { return a->createdAt < b->createdAt; });
        const auto found = std::find_if(oldestFirst.begin(), oldestFirst.end(),
            [&](const Screenshot *member) { return member->id() == screenshot.id(); });
        // The position is one-based: of three members taken at 0, 30 and 60 seconds, the one at 30
        // gives index 1 and so position 2 of 3.
        if (found != oldestFirst.end())
            return ScreenshotSequencePosition { int(found - oldestFirst.begin()) + 1, int(oldestFirst.size()),
                cluster.isScrolledSequence };
    }
    return std::nullopt;
}

} // namespace tessaly

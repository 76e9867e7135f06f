#pragma once

// Steps shared by the remembering and the stateless stack builders: the measures both walks read
// and the one decision table, so that both group a list alike.

#include "Intelligence/ScreenshotClusterBuilder.h"
#include "Intelligence/ScreenshotContentSimilarity.h"

#include <span>
#include <vector>

namespace tessaly::clusterwalk {

using Group = std::vector<const Screenshot *>;

// Per screenshot of one walk: capture time in seconds and aspect ratio, computed once.
class Measures {
public:
    explicit Measures(const std::vector<Screenshot> &screenshots);
    double seconds(size_t index) const { return m_seconds[index]; }
    double aspect(size_t index) const { return m_aspects[index]; }

private:
    std::vector<double> m_seconds;
    std::vector<double> m_aspects;
};

struct Limits {
    double maxGap;
    double maxSpan;
    double aspectTolerance;
    int maxMembers;
};

// The time, source, shape and size tests of a candidate against the open group.
struct PairTest {
    double gap = 0;
    bool basic = false;
};
PairTest testPair(const std::vector<Screenshot> &screenshots, const Measures &measures, size_t first,
    size_t last, size_t candidate, size_t groupSize, const Limits &limits);

enum class Step { join, closeAndOpen, closeAndOpenProvisional };
// Without `basic` the verdict cannot matter (every row of the table then closes the group, not
// provisionally), so callers may skip the content test.
Step decide(ScreenshotContentSimilarity similarity, const PairTest &pair);

// The items when there is nothing to walk: none for no screenshots, one single per screenshot
// while a search query that is not blank is active.
std::optional<std::vector<GridDisplayItem>> itemsWithoutWalk(
    const std::vector<Screenshot> &screenshots, const std::optional<QString> &searchQuery);

const Screenshot &earliest(std::span<const Screenshot *const> group);
const Screenshot &newest(std::span<const Screenshot *const> group);
bool scrolledSequence(std::span<const Screenshot *const> group);
std::vector<Screenshot> copies(std::span<const Screenshot *const> group);
void appendTransient(std::span<const Screenshot *const> group, std::vector<GridDisplayItem> &items);
void commit(std::span<const Screenshot *const> group, std::vector<GridDisplayItem> &items,
    ScreenshotClusterBuilder::ClusterAssignment &assignment, bool isProvisional);

} // namespace tessaly::clusterwalk

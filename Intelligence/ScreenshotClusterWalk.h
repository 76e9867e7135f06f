#pragma once

// Steps shared by the remembering and the stateless stack builders: the measures both walks read
// and the one decision table, so that both group a list alike.

#include "Intelligence/ScreenshotClusterBuilder.h"
#include "Intelligence/ScreenshotContentSimilarity.h"

#include <span>
#include <vector>

namespace tessaly::clusterwalk {

using Group = std::vector<const Screenshot *>;
// The address of every screenshot of the list, in order.
Group pointers(const std::vector<Screenshot> &list);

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

// One group of a walk without remembered decisions: a contiguous run of the list.
struct Run {
    size_t first;
    size_t size;
    bool provisional; // opened because the content was still unknown past 20 s
};

// The groups of a walk in which nothing is remembered, in list order, covering the list.
// `inputsAt(index)` gives the content inputs of a screenshot, or null for none (`unknown`
// against anything); it is asked at most once per index, in increasing order.
template<class InputsAt>
std::vector<Run> runs(const std::vector<Screenshot> &screenshots, const Measures &measures, const Limits &limits,
    InputsAt inputsAt)
{
    std::vector<Run> result;
    if (screenshots.empty())
        return result;
    ScreenshotContentSimilarity::Pass pass;
    Run open { 0, 1, false };
    // The inputs of the last screenshot, once asked for; a candidate's become the next last's.
    size_t lastAsked = size_t(-1);
    const ScreenshotClusterContentInputs *lastInputs = nullptr;
    for (size_t index = 1; index < screenshots.size(); ++index) {
        const size_t last = index - 1;
        const PairTest pair = testPair(screenshots, measures, open.first, last, index, open.size, limits);
        ScreenshotContentSimilarity similarity = ScreenshotContentSimilarity::different;
        if (pair.basic) {
            if (lastAsked != last)
                lastInputs = inputsAt(last);
            const ScreenshotClusterContentInputs *candidateInputs = inputsAt(index);
            similarity = lastInputs && candidateInputs ? pass.evaluate(*lastInputs, *candidateInputs)
                                                       : ScreenshotContentSimilarity(ScreenshotContentSimilarity::unknown);
            lastAsked = index;
            lastInputs = candidateInputs;
        }
        const Step step = decide(similarity, pair);
        if (step == Step::join) {
            ++open.size;
            continue;
        }
        result.push_back(open);
        open = Run { index, 1, step == Step::closeAndOpenProvisional };
    }
    result.push_back(open);
    return result;
}

// The items when there is nothing to walk: none for no screenshots, one single per screenshot
// while a search query that is not blank is active.
std::optional<std::vector<GridDisplayItem>> itemsWithoutWalk(
    const std::vector<Screenshot> &screenshots, const std::optional<QString> &searchQuery);

// Whether a's canonical text sorts before b's: the text spells the 16 bytes in order with digits
// that sort like their values, so the bytes decide.
bool idTextLess(const QUuid &a, const QUuid &b);
const Screenshot &earliest(std::span<const Screenshot *const> group);
const Screenshot &newest(std::span<const Screenshot *const> group);
bool scrolledSequence(std::span<const Screenshot *const> group);
std::vector<Screenshot> copies(std::span<const Screenshot *const> group);
void appendTransient(std::span<const Screenshot *const> group, std::vector<GridDisplayItem> &items);
void commit(std::span<const Screenshot *const> group, std::vector<GridDisplayItem> &items,
    ScreenshotClusterBuilder::ClusterAssignment &assignment, bool isProvisional);
// commit() of a group that is not provisional, none of whose ids (nor its group id) the
// assignment holds: every look-up would miss, so none is made.
void commitNew(std::span<const Screenshot *const> group, std::vector<GridDisplayItem> &items,
    ScreenshotClusterBuilder::ClusterAssignment &assignment);

// Whether no id occurs twice in the list.
bool idsAreDistinct(const std::vector<Screenshot> &screenshots);

} // namespace tessaly::clusterwalk

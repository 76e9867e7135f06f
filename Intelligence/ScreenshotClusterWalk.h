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

// The word tokens of screenshots of one walk as sorted (hash, token) lists, so that testing a pair
// merges two short arrays instead of hashing and looking up every token of one set in the other.
// A walk only compares neighbours, so the lists of the last two screenshots asked about are kept
// (one per index parity), in storage reused for the whole walk. Counts are exact: equal hashes
// are confirmed by comparing the texts, and a pair whose hashes collide is counted over the sets.
class TokenDigests {
public:
    // The overlap of the two screenshots' tokens as the similarity test defines it; the inputs
    // must stay unchanged for the whole walk.
    std::optional<double> overlap(size_t firstIndex, const ScreenshotClusterContentInputs &first,
        size_t secondIndex, const ScreenshotClusterContentInputs &second);
    // The verdict for two screenshots of the walk, using the digests for the token test.
    ScreenshotContentSimilarity similarity(size_t firstIndex, const ScreenshotClusterContentInputs &first,
        size_t secondIndex, const ScreenshotClusterContentInputs &second);

private:
    struct Entry {
        size_t hash;
        const QString *token;
    };
    struct Digest {
        size_t index = size_t(-1);
        bool distinctHashes = true;
        std::vector<Entry> entries;
    };
    const Digest &digest(size_t index, const QSet<QString> &tokens);

    Digest m_digests[2];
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

#pragma once

#include "Intelligence/GridDisplayItem.h"
#include "Intelligence/ScreenshotSequencePosition.h"
#include "VisionTypes/Screenshot.h"
#include "VisionTypes/ScreenshotClusterContentInputs.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace tessaly {

// Turns an ordered list of screenshots into feed items: runs taken close together, from the same
// source, of nearly the same shape and not looking different become one stack; everything else
// stays a single item. Stacks only ever form from runs adjacent in the given order, which is
// never changed. Pure computations over values: all memory lives in the caller's assignment.
class ScreenshotClusterBuilder {
public:
    static constexpr double defaultMaxGap = 120.0; // seconds to the open group's last member
    static constexpr double defaultMaxSpan = 600.0; // seconds to the open group's first member
    static constexpr int defaultMaxMembers = 8;
    // Not-yet-indexed screenshots only join on time when taken this close (seconds).
    static constexpr double unknownSimilarityMaxGap = 20.0;
    static constexpr int minimumStackSize = 2;
    static constexpr double defaultAspectTolerance = 0.06;
    static constexpr double scrolledSequenceTolerance = 0.03;

    using ContentInputs = QHash<QUuid, ScreenshotClusterContentInputs>;

    // What the builder remembers between builds, owned by the caller: once a screenshot has a
    // group, its placement no longer depends on times, shapes or content; a stack keeps its
    // identifier (its earliest member's id at first commit), first cover and first flag.
    struct ClusterAssignment {
        QHash<QUuid, QUuid> groupOf; // screenshot -> group
        QHash<QUuid, QUuid> coverOf; // group -> first recorded cover
        QHash<QUuid, bool> isScrolledSequenceOf; // group -> first computed flag
        QHash<QUuid, std::vector<QUuid>> membersOf; // group -> every member ever, first commit order
        // Cover -> its copy as last shown, without text, tags, lines or feature print.
        QHash<QUuid, Screenshot> coverSnapshot;

        // Forgets recorded covers outside `keeping` (all of them for an empty set).
        void pruneCovers(const QSet<QUuid> &keeping);

        friend bool operator==(const ClusterAssignment &, const ClusterAssignment &) = default;
    };

    // The remembering operation: reads and writes `assignment`. A non-blank query turns stacking
    // off. Every passed screenshot is in the result exactly once, in the passed order.
    static std::vector<GridDisplayItem> displayItems(const std::vector<Screenshot> &screenshots,
        ClusterAssignment &assignment, const QSet<QUuid> &liveIDs, const ContentInputs &contentInputs,
        const std::optional<QString> &searchQuery, double maxGap = defaultMaxGap,
        double maxSpan = defaultMaxSpan, double aspectTolerance = defaultAspectTolerance,
        int maxMembers = defaultMaxMembers);

    // The stateless operation: the same tests without memory. A screenshot without an entry in
    // `contentInputs` is compared by what its redaction-safe snapshot holds.
    static std::vector<GridDisplayItem> displayItems(const std::vector<Screenshot> &screenshots,
        const ContentInputs &contentInputs, const std::optional<QString> &searchQuery,
        double maxGap = defaultMaxGap, double maxSpan = defaultMaxSpan,
        double aspectTolerance = defaultAspectTolerance, int maxMembers = defaultMaxMembers);

    // The screenshot's place in the stack it forms with the screenshots of `among` taken within
    // ten minutes of it; absent when it is in no stack (or not in `among`).
    static std::optional<ScreenshotSequencePosition> sequencePosition(
        const Screenshot &screenshot, const std::vector<Screenshot> &among, const ContentInputs &contentInputs);

    // Steps of the operations above, public for their tests and for callers that group on their own.
    static void commitGroup(const std::vector<Screenshot> &group, std::vector<GridDisplayItem> &items,
        ClusterAssignment &assignment, bool isProvisional);
    static void appendTransientGroup(const std::vector<Screenshot> &group, std::vector<GridDisplayItem> &items);
    // The member with the smallest (createdAt, upper-case id text); the first of equals.
    static const Screenshot &earliestMember(const std::vector<Screenshot> &group);

    // width / max(1, height); 1 when not finite.
    static double aspectRatio(const Screenshot &screenshot);
    // |a - b| / max(0.0001, (a + b) / 2); 1 when not finite.
    static double relativeAspectDifference(double a, double b);
    // Every member's aspect within 0.03 of the first member's.
    static bool isScrolledSequence(const std::vector<Screenshot> &group);
};

} // namespace tessaly

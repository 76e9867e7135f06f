/*
 * Supplies the steps that the remembering and the stateless grouping share. `testPair` measures a
 * candidate against the open group, and `decide` turns that and the content similarity into
 * joining or closing. A finished group, passed as pointers into the caller's list, becomes a feed
 * item through one of three ways out: `appendTransient` records nothing, `commit` consults and
 * extends the assignment, and `commitNew` fills one that knows none of the members. Items receive
 * copies, so they do not depend on the list afterwards.
 */
#include "Intelligence/ScreenshotClusterWalk.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tessaly::clusterwalk {

// The result borrows from `list`, which must stay alive and must not reallocate while the pointers
// are used.
Group pointers(const std::vector<Screenshot> &list)
{
    Group result;
    result.reserve(list.size());
    for (const Screenshot &screenshot : list)
        result.push_back(&screenshot);
    return result;
}

// Times and shapes are worked out once per screenshot, under the same index as in the list, since
// the walk reads them repeatedly.
Measures::Measures(const std::vector<Screenshot> &screenshots)
{
    m_seconds.reserve(screenshots.size());
    m_aspects.reserve(screenshots.size());
    for (const Screenshot &screenshot : screenshots) {
        m_seconds.push_back(double(screenshot.createdAt.toMSecsSinceEpoch()) / 1000.0);
        m_aspects.push_back(ScreenshotClusterBuilder::aspectRatio(screenshot));
    }
}

// The gap is taken to the last member but the span to the first, so a chain of short gaps still
// ends. With the default limits, shots 110 seconds apart pass up to the sixth at 550; the seventh
// at 660 exceeds the span of 600. Absolute differences make the test work for lists in either time
// order.
PairTest testPair(const std::vector<Screenshot> &screenshots, const Measures &measures, size_t first,
    size_t last, size_t candidate, size_t groupSize, const Limits &limits)
{
    PairTest pair;
    pair.gap = std::abs(measures.seconds(candidate) - measures.seconds(last));
    const double span = std::abs(measures.seconds(candidate) - measures.seconds(first));
    // `groupSize` excludes the candidate, so a limit of 8 refuses the ninth. Clamping at 0 keeps a
    // negative limit from turning into a huge unsigned number; nothing can join then.
    pair.basic = screenshots[candidate].source == screenshots[last].source && pair.gap <= limits.maxGap
        && ScreenshotClusterBuilder::relativeAspectDifference(measures.aspect(candidate), measures.aspect(last))
            < limits.aspectTolerance
        && groupSize < size_t(std::max(limits.maxMembers, 0)) && span <= limits.maxSpan;
    return pair;
}

// Similar content cannot override a failed basic test. With unknown content and the basic test
// passed, a gap of 15 seconds joins, while one of 60 opens a new group marked provisional, so that
// `commit` can leave the separation unrecorded until the content is known.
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

// An absent result means that the caller has to walk the list, which is then not empty, so it may
// take the front element. A query of only white space counts as none.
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

// Orders ids as their canonical hex texts would sort, without building the texts. Fixed-width,
// zero-padded hex sorts like the numbers: 0x0000000A comes before 0x00000010 either way. The last
// eight bytes are compared as unsigned bytes in text order.
bool idTextLess(const QUuid &a, const QUuid &b)
{
    if (a.data1 != b.data1)
        return a.data1 < b.data1;
    if (a.data2 != b.data2)
        return a.data2 < b.data2;
    if (a.data3 != b.data3)
        return a.data3 < b.data3;
    return std::memcmp(a.data4, b.data4, sizeof a.data4) < 0;
}

// Needs a non-empty group. The id breaks ties in time, so the choice, which names the stack, does
// not depend on the order of members with different ids.
const Screenshot &earliest(std::span<const Screenshot *const> group)
{
    const Screenshot *choice = group.front();
    for (const Screenshot *member : group.subspan(1)) {
        if (member->createdAt < choice->createdAt
            || (member->createdAt == choice->createdAt && idTextLess(member->id(), choice->id())))
            choice = member;
    }
    return *choice;
}

const Screenshot &newest(std::span<const Screenshot *const> group)
{
    const Screenshot *choice = group.front();
    for (const Screenshot *member : group.subspan(1)) {
        // Strictly later, so of members with equal times the first in the group stays the cover.
        if (member->createdAt > choice->createdAt)
            choice = member;
    }
    return *choice;
}

// Compares with the first member, whereas the walk compares neighbours, and more tightly. Shapes
// 1000x2000 and 1000x1900 have ratios 0.5 and 0.526, about 0.051 apart: close enough to stack at
// the default 0.06, but not a scrolled sequence at 0.03.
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
    // The id comes from the earliest member, as for a newly committed group, so a stack keeps its
    // id when it is later recorded with the same members.
    items.push_back(
        GridDisplayItem::makeCluster(newest(group), copies(group), scrolledSequence(group), earliest(group).id()));
}

namespace {

// Records `cover` as last shown, without text, tags, lines or feature print; an existing entry is
// overwritten in place rather than through a temporary record.
void storeCoverSnapshot(ScreenshotClusterBuilder::ClusterAssignment &assignment, const Screenshot &cover)
{
    auto stored = assignment.coverSnapshot.find(cover.id());
    if (stored == assignment.coverSnapshot.end())
        stored = assignment.coverSnapshot.insert(cover.id(), cover);
    else
        *stored = cover;
    // Only the stored copy is stripped; `cover` keeps its content for the item about to be shown.
    stored->ocrText.reset();
    stored->tags.reset();
    stored->ocrLines.reset();
    stored->featurePrint.reset();
}

// The cover to show, without copying it: a member, or the stored copy of a recorded cover that
// is no longer a member.
const Screenshot &chooseCover(std::span<const Screenshot *const> group, const QUuid &groupID,
    const ScreenshotClusterBuilder::ClusterAssignment &assignment)
{
    // A recorded cover that is still a member is preferred to its stored copy, because the member
    // carries current and complete data. Newest is the choice for a group without a usable record.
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

// Handles groups with or without remembered members. Placement is recorded first, even for a
// single screenshot; cover and flag only once the group is large enough to be a stack.
void commit(std::span<const Screenshot *const> group, std::vector<GridDisplayItem> &items,
    ScreenshotClusterBuilder::ClusterAssignment &assignment, bool isProvisional)
{
    if (group.empty())
        return;
    // The first member with a remembered group decides for the whole group.
    std::optional<QUuid> existing;
    for (const Screenshot *member : group) {
        if (const auto found = assignment.groupOf.constFind(member->id()); found != assignment.groupOf.constEnd()) {
            existing = *found;
            break;
        }
    }
    // Nothing is written for a provisional group of unremembered members, so a later build is free
    // to place them differently. One remembered member is enough to commit the group normally.
    if (!existing && isProvisional) {
        appendTransient(group, items);
        return;
    }
    // An existing id is kept even if an older screenshot has joined since; recomputing it would
    // change the identity of a stack already shown.
    const QUuid groupID = existing ? *existing : earliest(group).id();

    // Members are only appended here, so ids absent from this build stay listed and first commit
    // order holds.
    std::vector<QUuid> &members = assignment.membersOf[groupID];
    for (const Screenshot *member : group) {
        if (std::find(members.begin(), members.end(), member->id()) == members.end())
            members.push_back(member->id());
    }
    // Inserting replaces an earlier entry, so a member remembered under another group now belongs
    // to this one.
    for (const Screenshot *member : group)
        assignment.groupOf.insert(member->id(), groupID);

    if (group.size() < size_t(ScreenshotClusterBuilder::minimumStackSize)) {
        items.push_back(GridDisplayItem::single(*group.front()));
        return;
    }

    // A member is shown as it is; a stored copy is copied first, since storing the cover may
    // move the table's entries.
    const Screenshot &chosen = chooseCover(group, groupID, assignment);
    std::optional<Screenshot> storedCover;
    // Compares addresses, not ids: it asks whether `chosen` refers into the group or into the
    // snapshot table.
    if (std::none_of(group.begin(), group.end(), [&chosen](const Screenshot *member) { return member == &chosen; }))
        storedCover.emplace(chosen);
    const Screenshot &cover = storedCover ? *storedCover : chosen;
    // A recorded cover is not replaced by a newer member; a new one is recorded only when there is
    // none, for example after pruning.
    if (!assignment.coverOf.contains(groupID))
        assignment.coverOf.insert(groupID, cover.id());
    storeCoverSnapshot(assignment, cover);

    bool flag;
    if (const auto stored = assignment.isScrolledSequenceOf.constFind(groupID);
        stored != assignment.isScrolledSequenceOf.constEnd()) {
        // The first answer stands, even if members added later have other shapes.
        flag = *stored;
    } else {
        flag = scrolledSequence(group);
        assignment.isScrolledSequenceOf.insert(groupID, flag);
    }
    items.push_back(GridDisplayItem::makeCluster(cover, copies(group), flag, groupID));
}

// Needs a non-empty group with distinct ids, none of them in the assignment. Under those
// conditions it records what `commit` would, without searching for earlier entries.
void commitNew(std::span<const Screenshot *const> group, std::vector<GridDisplayItem> &items,
    ScreenshotClusterBuilder::ClusterAssignment &assignment)
{
    const QUuid groupID = earliest(group).id();
    std::vector<QUuid> members;
    members.reserve(group.size());
    for (const Screenshot *member : group) {
        members.push_back(member->id());
        assignment.groupOf.insert(member->id(), groupID);
    }
    assignment.membersOf.insert(groupID, std::move(members));
    if (group.size() < size_t(ScreenshotClusterBuilder::minimumStackSize)) {
        items.push_back(GridDisplayItem::single(*group.front()));
        return;
    }
    const Screenshot &cover = newest(group);
    assignment.coverOf.insert(groupID, cover.id());
    storeCoverSnapshot(assignment, cover);
    const bool flag = scrolledSequence(group);
    assignment.isScrolledSequenceOf.insert(groupID, flag);
    items.push_back(GridDisplayItem::makeCluster(cover, copies(group), flag, groupID));
}

bool idsAreDistinct(const std::vector<Screenshot> &screenshots)
{
    // An open-addressed table of the ids' 128 bits, at most half full; the null id, which marks
    // a free slot, is counted on the side.
    // Trivial, so that an id's bytes may be copied into it; `Bits {}` and the table's slots are zero.
    struct Bits {
        uint64_t high;
        uint64_t low;
        bool operator==(const Bits &) const = default;
    };
    static_assert(sizeof(QUuid) == sizeof(Bits));
    // A power of two lets a mask replace the remainder: 100 screenshots need at least 200 slots
    // and get 256. Since at most half are filled, each probe below is sure to reach a free slot.
    size_t capacity = 16;
    while (capacity < screenshots.size() * 2)
        capacity *= 2;
    std::vector<Bits> slots(capacity);
    bool seenNull = false;
    for (const Screenshot &screenshot : screenshots) {
        Bits bits;
        std::memcpy(&bits, &screenshot.id(), sizeof bits);
        // The null id has the same bits as a free slot, so it cannot be stored in the table; a
        // second one is a repeat.
        if (bits == Bits {}) {
            if (seenNull)
                return false;
            seenNull = true;
            continue;
        }
        uint64_t hash = (bits.high ^ (bits.low * 0x9e3779b97f4a7c15ull)) * 0xff51afd7ed558ccdull;
        // The mask below keeps only low bits, so higher bits are folded into them first.
        hash ^= hash >> 29;
        // Linear probing that wraps at the end: with 16 slots, 15 is followed by 0. Nothing is
        // ever removed, so a repeated id retraces the path of its first occurrence and meets it
        // before any free slot.
        for (size_t slot = size_t(hash) & (capacity - 1);; slot = (slot + 1) & (capacity - 1)) {
            if (slots[slot] == bits)
                return false;
            if (slots[slot] == Bits {}) {
                slots[slot] = bits;
                break;
            }
        }
    }
    return true;
}

} // namespace tessaly::clusterwalk

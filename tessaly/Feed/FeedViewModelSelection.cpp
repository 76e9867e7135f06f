/*
 * Keeps the feed's selection: one selected shot, a set of multi-selected IDs, and the anchor from
 * which a range is extended. Changes go to these first, and recomputeSelectionState() then derives
 * the IDs, the count and the flag that the view reads. A non-empty multi-selection takes
 * precedence over the single shot. A pending selection names a screenshot that may not be listed
 * yet; it is resolved when set and again after a refresh, or given up after a timeout.
 */
#include "tessaly/Feed/FeedViewModel.h"

#include <QPointer>

namespace tessaly {

namespace {

// Returns a copy, so the result stays valid when the list is replaced.
std::optional<Screenshot> firstWithID(const std::vector<Screenshot> &list, const QUuid &id)
{
    for (const Screenshot &shot : list) {
        if (shot.id() == id)
            return shot;
    }
    return std::nullopt;
}

std::optional<size_t> indexOf(const std::vector<Screenshot> &list, const QUuid &id)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].id() == id)
            return i;
    }
    return std::nullopt;
}

} // namespace

void FeedViewModel::setSelectedShot(std::optional<Screenshot> shot)
{
    assign(m_selectedShot, std::move(shot), &FeedViewModel::selectedShotChanged);
    recomputeSelectionState();
}

// Does not update the derived state. The caller runs recomputeSelectionState() after its other
// changes, or leaves it to the next applied refresh, as the filter and search handlers do.
void FeedViewModel::setMultiSelectedIDs(QSet<QUuid> ids)
{
    assign(m_multiSelectedIDs, std::move(ids), &FeedViewModel::multiSelectedIDsChanged);
}

void FeedViewModel::clearMultiSelection()
{
    setMultiSelectedIDs({});
    m_anchorID.reset();
    m_anchorCollapsedStackMemberIDs.reset();
    recomputeSelectionState();
}

void FeedViewModel::selectSingle(const Screenshot &shot)
{
    setMultiSelectedIDs({});
    m_anchorID = shot.id();
    m_anchorCollapsedStackMemberIDs.reset();
    setSelectedShot(shot);
}

// The last row of the list is the newest; it becomes both the selected shot and the anchor. With
// an empty list both are cleared.
void FeedViewModel::selectAll()
{
    QSet<QUuid> all;
    all.reserve(qsizetype(filtered().size()));
    for (const Screenshot &shot : filtered())
        all.insert(shot.id());
    setMultiSelectedIDs(std::move(all));
    std::optional<Screenshot> newest;
    if (!filtered().empty())
        newest = filtered().back();
    m_anchorID = newest ? std::optional<QUuid>(newest->id()) : std::nullopt;
    m_anchorCollapsedStackMemberIDs.reset();
    setSelectedShot(newest);
}

// Adds or removes a whole group of IDs. With A and B selected, toggling the stack {B, C} adds C,
// since not all of it was selected; toggling it again removes B and C, and the lone A becomes the
// single selection.
void FeedViewModel::toggleSelection(
    const QSet<QUuid> &ids, const Screenshot &anchor, const std::optional<QSet<QUuid>> &anchorStackMemberIDs)
{
    if (!m_multiSelectedIDs.isEmpty()) {
        QSet<QUuid> next = m_multiSelectedIDs;
        if (next.contains(ids)) {
            next.subtract(ids);
            if (next.size() < 2) {
                const std::optional<QUuid> remaining
                    = next.isEmpty() ? std::nullopt : std::optional<QUuid>(*next.begin());
                setMultiSelectedIDs({});
                // Assigned directly rather than through setSelectedShot(), as the derived state is
                // recomputed once at the end.
                assign(m_selectedShot, remaining ? firstWithID(filtered(), *remaining) : std::nullopt,
                    &FeedViewModel::selectedShotChanged);
            } else {
                setMultiSelectedIDs(std::move(next));
            }
        } else {
            next.unite(ids);
            setMultiSelectedIDs(std::move(next));
        }
    } else {
        QSet<QUuid> next = ids;
        // The shot selected so far joins the new set, so the first toggle extends the selection
        // instead of replacing it.
        if (m_selectedShot)
            next.insert(m_selectedShot->id());
        setMultiSelectedIDs(std::move(next));
    }
    m_anchorID = anchor.id();
    m_anchorCollapsedStackMemberIDs = anchorStackMemberIDs;
    recomputeSelectionState();
}

// Selects the rows between anchor and target, both included, in place of the earlier set. The
// anchor does not move: from row 5, a target at 2 selects 2 to 5, and a following target at 7
// selects 5 to 7.
void FeedViewModel::extendSelection(
    const QUuid &target, const std::optional<QSet<QUuid>> &stackMemberIDs, const Screenshot &shot)
{
    const std::optional<QUuid> anchor
        = m_anchorID ? m_anchorID : (m_selectedShot ? std::optional<QUuid>(m_selectedShot->id()) : std::nullopt);
    if (!anchor) {
        selectSingle(shot);
        return;
    }
    const auto from = indexOf(filtered(), *anchor);
    const auto to = indexOf(filtered(), target);
    // The filter may have hidden either end; without a range, the clicked shot alone is selected.
    if (!from || !to) {
        selectSingle(shot);
        return;
    }
    QSet<QUuid> next;
    for (size_t i = std::min(*from, *to); i <= std::max(*from, *to); ++i)
        next.insert(filtered()[i].id());
    // Members of a collapsed stack can lie outside the range, so they are added whole at either
    // end.
    if (m_anchorID && m_anchorCollapsedStackMemberIDs)
        next.unite(*m_anchorCollapsedStackMemberIDs);
    if (stackMemberIDs)
        next.unite(*stackMemberIDs);
    else
        next.insert(target);
    setMultiSelectedIDs(std::move(next));
    recomputeSelectionState();
}

// Expects the list to still contain the rows being removed, because the replacement is looked up
// there.
void FeedViewModel::pruneSelection(const QSet<QUuid> &removing)
{
    if (!m_multiSelectedIDs.isEmpty() && m_multiSelectedIDs.intersects(removing)) {
        QSet<QUuid> next = m_multiSelectedIDs;
        next.subtract(removing);
        // A set of fewer than two is no multi-selection: removing B and C from {A, B, C} makes A
        // the single selected shot.
        if (next.size() < 2) {
            const std::optional<QUuid> remaining
                = next.isEmpty() ? std::nullopt : std::optional<QUuid>(*next.begin());
            setMultiSelectedIDs({});
            if (remaining)
                assign(
                    m_selectedShot, firstWithID(filtered(), *remaining), &FeedViewModel::selectedShotChanged);
        } else {
            setMultiSelectedIDs(std::move(next));
        }
    }
    if (m_selectedShot && removing.contains(m_selectedShot->id())) {
        std::optional<Screenshot> replacement;
        // Searches from the newest row back. With rows A, B, C, D and C selected, removing C and D
        // selects B; if nothing remains, the selection is cleared.
        for (auto it = filtered().rbegin(); it != filtered().rend(); ++it) {
            if (!removing.contains(it->id())) {
                replacement = *it;
                break;
            }
        }
        assign(m_selectedShot, std::move(replacement), &FeedViewModel::selectedShotChanged);
    }
    recomputeSelectionState();
}

void FeedViewModel::recomputeSelectionState()
{
    QSet<QUuid> all;
    bool multi = false;
    int trashCount = 0;
    if (!m_multiSelectedIDs.isEmpty()) {
        for (const Screenshot &shot : filtered()) {
            // Counts only listed shots that can be edited, so the number may be smaller than the
            // set.
            if (m_multiSelectedIDs.contains(shot.id()) && shot.canEdit())
                ++trashCount;
        }
        multi = m_multiSelectedIDs.size() >= 2;
        all = m_multiSelectedIDs;
    } else if (m_selectedShot) {
        all.insert(m_selectedShot->id());
    }
    assign(m_allSelectedIDs, std::move(all), &FeedViewModel::allSelectedIDsChanged);
    assign(m_multiSelectedTrashCount, trashCount, &FeedViewModel::multiSelectedTrashCountChanged);
    assign(m_isMultiSelecting, multi, &FeedViewModel::isMultiSelectingChanged);
}

void FeedViewModel::setPendingSelection(const std::optional<QUuid> &id)
{
    m_pendingSelectionID = id;
    // An older timer left running would clear the new ID too early.
    m_pendingSelectionTimeout.cancel();
    if (!id)
        return;
    QPointer<FeedViewModel> self(this);
    m_pendingSelectionTimeout = m_clock.scheduleAfter(pendingSelectionLifetime, this, [self] {
        if (self)
            self->m_pendingSelectionID.reset();
    });
    // The screenshot may already be listed. The timeout is scheduled before this call because
    // resolving cancels it.
    resolvePendingSelection();
}

void FeedViewModel::resolvePendingSelection()
{
    if (!m_pendingSelectionID)
        return;
    const std::optional<Screenshot> found = firstWithID(filtered(), *m_pendingSelectionID);
    if (!found)
        return;
    // Cleared before the selection changes, so code reacting to that change finds nothing pending.
    m_pendingSelectionID.reset();
    m_pendingSelectionTimeout.cancel();
    m_pendingSelectionTimeout = {};
    setCaptureInFlight(false);
    if (!m_selectedShot || m_selectedShot->id() != found->id())
        setSelectedShot(found);
}

} // namespace tessaly

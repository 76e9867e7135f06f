// The feed screen's drags out: which row a point lies in, what a drag from it carries, the
// warming of hovered rows, and what follows a drop into another program.

#include "tessaly/Feed/FeedScreen.h"

#include "Telemetry/TelemetryService.h"
#include "tessaly/DragOut/ScreenshotDragImage.h"
#include "tessaly/DragOut/ScreenshotDragPromiseDelegate.h"
#include "tessaly/Feed/ExpandedGroupFrame.h"
#include "tessaly/Feed/FeedCellDelegate.h"
#include "tessaly/Feed/FeedDragPayload.h"
#include "tessaly/Feed/FeedDragSource.h"
#include "tessaly/Feed/FeedListModel.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/UIKit/ToastHUD.h"

#include <QListView>

namespace tessaly {

// Connects the drag source to this screen through hooks. They are called later, so the payload is
// worked out from the feed as it is at that moment, not as it was when the source was built.
void FeedScreen::buildDragSource()
{
    FeedDragSource::Hooks hooks;
    hooks.rowAt = [this](QPoint point) { return rowIdentityAt(point); };
    hooks.resolvePayload = [this](QUuid id) {
        const FeedDragPayload::Feed feed = FeedDragPayload::feedOf(m_viewModel);
        FeedDrag drag { FeedDragPayload::feedDragPayload(id, feed, expandedClusterID()), std::nullopt };
        for (const GridDisplayItem &item : feed.displayItems) {
            // A cover is named only when the drag carries a whole stack. If the row belongs to an
            // active multi-selection, the cover stays unset.
            if (item.id() == id && item.isCluster() && drag.shots.size() > 1
                && !(feed.isMultiSelecting && feed.multiSelectedIDs.contains(id)))
                drag.stackCoverID = item.clusterValue().coverScreenshot.id();
        }
        return drag;
    };
    // Forgets the row held for a deferred click once the press has become a drag.
    hooks.dragBegan = [this] { m_deferredClick = QPersistentModelIndex(); };
    hooks.droppedOut = [this] {
        toasts().show(ToastKind::droppedOut());
        TelemetryService::track(QStringLiteral("feature_used"),
            { { QStringLiteral("feature"), QStringLiteral("drag_out_export") } });
        if (m_neighbours.hidePanelAfterDropOut)
            m_neighbours.hidePanelAfterDropOut();
    };
    m_dragSource = new FeedDragSource(m_view->viewport(), std::move(hooks));
}

// Prepares a hovered row's drag images ahead of time. It copies the screenshots out of the model
// first, then does the costly part in a detached task.
void FeedScreen::warmDrag(const QUuid &rowID) const
{
    const FeedDragPayload::Feed feed = FeedDragPayload::feedOf(m_viewModel);
    std::vector<Screenshot> shots;
    for (const GridDisplayItem &item : feed.displayItems) {
        if (item.id() != rowID || !item.isCluster())
            continue;
        // A stack's pile: the cover and three other members.
        const ScreenshotCluster &stack = item.clusterValue();
        shots.push_back(stack.coverScreenshot);
        for (const Screenshot &member : stack.memberScreenshots) {
            // The cover is already first, so it is skipped among the members. With cover C and
            // members A, C, B, D, E, the list becomes C, A, B, D.
            if (shots.size() < 4 && member.id() != stack.coverScreenshot.id())
                shots.push_back(member);
        }
    }
    // Still empty when the row is not a stack.
    if (shots.empty())
        shots = FeedDragPayload::singleShotPayload(rowID, feed);
    // Decided before the filter below: a pile of two that loses one uncarriable member is still a
    // stack drag and must not take the export cache's one entry.
    const bool single = shots.size() == 1;
    std::erase_if(shots, [](const Screenshot &shot) { return !FeedDragPayload::isCarriable(shot); });
    if (shots.empty())
        return;
    // Owns its list and captures nothing of the screen, so it may finish after the screen is gone.
    runDetached(TaskPriority::utility, [shots = std::move(shots), single] {
        for (const Screenshot &shot : shots)
            ScreenshotDragImage::image(shot);
        // The one-entry export cache holds the screenshot a single-row drag would carry.
        if (single)
            ScreenshotDragPromiseDelegate::prewarmExportData(shots.front());
    });
}

} // namespace tessaly

/*
 * Computes the rectangles of an opened stack and answers clicks against them. layout lets the
 * column layout decide which column each screenshot goes to, then stacks the cards with the
 * caller's heights and sizes the frame around the tallest column. hitTest and membersInOrder read
 * just the stored result, so a changed width or member list needs a new layout first.
 */
#include "tessaly/Feed/ExpandedGroupFrame.h"

#include <algorithm>

namespace tessaly {

ExpandedGroupFrame ExpandedGroupFrame::layout(const std::vector<Screenshot> &members, int columnCount,
    double availableWidth, ScreenshotColumnLayout::CaptionLineHeights lineHeights, const CardHeight &cardHeight,
    QPointF origin)
{
    ExpandedGroupFrame frame;
    frame.columnCount = std::max(columnCount, 1);
    const int n = frame.columnCount;

    ScreenshotColumnLayoutRequest request;
    request.screenshots = members;
    request.availableWidth = availableWidth;
    request.spacing = gap;
    request.rowSpacing = rowSpacing;
    request.lineHeights = lineHeights;
    request.columnCount = n;
    const ScreenshotColumnLayout placed = layoutScreenshotColumns(request);

    // At least the margins and gaps, so the frame stays well formed when there is no room: 30
    // available with one column gives a frame 40 wide and a column of width 0.
    const double width = std::max(availableWidth, 2 * gap + gap * (n - 1));
    // With 500 available and two columns this is (500 - 40 - 20) / 2 = 220, and the columns start
    // 20 and 260 right of the origin.
    frame.columnWidth = std::max(0.0, (availableWidth - 2 * gap - gap * (n - 1)) / n);
    // 34 below the origin. The first cards start another gap lower, at 54, so the control, which
    // ends at 44, covers margin and no card.
    const double columnsTop = origin.y() + controlHeight - controlOverlap;
    double tallest = 0;
    frame.columns.assign(size_t(n), {});
    for (int i = 0; i < n; ++i) {
        const double x = origin.x() + gap + i * (frame.columnWidth + gap);
        double y = columnsTop + gap;
        if (size_t(i) >= placed.columns.size())
            continue;
        for (const Screenshot &listed : placed.columns[size_t(i)]) {
            // The columns say where a screenshot goes, the map supplies the one that is shown; an
            // id missing from the map is skipped.
            const auto shot = placed.screenshotsByID.constFind(listed.id());
            if (shot == placed.screenshotsByID.constEnd())
                continue;
            // Spacing goes before each card but the first one placed, so a skipped screenshot
            // leaves no hole and the column has no trailing space.
            if (!frame.columns[size_t(i)].empty())
                y += rowSpacing;
            const double height = std::max(0.0, cardHeight(*shot, frame.columnWidth));
            frame.columns[size_t(i)].push_back(Card { *shot, QRectF(x, y, frame.columnWidth, height) });
            y += height;
        }
        tallest = std::max(tallest, y - (columnsTop + gap));
    }
    // Without any cards `tallest` is 0 and the two margins remain, 40 high.
    frame.columnsRect = QRectF(origin.x(), columnsTop, width, tallest + 2 * gap);
    frame.frame = QRectF(origin, QPointF(origin.x() + width, frame.columnsRect.bottom()));
    const double controlWidth = std::max(capsuleWidth, controlHeight);
    frame.control = QRectF(origin.x() + (width - controlWidth) / 2, origin.y(), controlWidth, controlHeight);
    frame.capsule = QRectF(origin.x() + (width - capsuleWidth) / 2, origin.y() + (controlHeight - capsuleHeight) / 2,
        capsuleWidth, capsuleHeight);
    return frame;
}

ExpandedGroupFrame::Hit ExpandedGroupFrame::hitTest(const QPointF &point) const
{
    // The control lies above the columns where the two overlap.
    if (control.contains(point))
        return { HitKind::collapse, std::nullopt };
    // Cards come before columnsRect, which contains them all; the other way round every card would
    // collapse the stack.
    for (const auto &column : columns) {
        for (const Card &card : column) {
            if (card.rect.contains(point))
                return { HitKind::member, card.screenshot };
        }
    }
    if (columnsRect.contains(point))
        return { HitKind::collapse, std::nullopt };
    return {};
}

// With several columns this can differ from the order given to layout, since the first column is
// read to its end before the second starts.
std::vector<Screenshot> ExpandedGroupFrame::membersInOrder() const
{
    std::vector<Screenshot> order;
    for (const auto &column : columns) {
        for (const Card &card : column)
            order.push_back(card.screenshot);
    }
    return order;
}

} // namespace tessaly

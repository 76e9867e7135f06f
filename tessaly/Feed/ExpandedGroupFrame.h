#pragma once

#include "Intelligence/ScreenshotColumnLayout.h"
#include "VisionTypes/Screenshot.h"

#include <QRectF>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace tessaly {

// Where everything of an opened stack goes: the tinted frame, the collapse control at its top
// and every member's card in columns below it, balanced by the column layout. A plain value
// computed afresh from its inputs; the painter, the click handling and the keys all read the
// same one, so what is hit is what is drawn.
struct ExpandedGroupFrame {
    static constexpr double gap = 20; // between columns and around the row of columns
    static constexpr double rowSpacing = 28; // between the cards of a column
    static constexpr double cornerRadius = 28;
    static constexpr double controlHeight = 44; // the collapse control's clickable height
    static constexpr double capsuleWidth = 48;
    static constexpr double capsuleHeight = 28;
    // The columns start this much higher than the control's bottom, overlapping its lower edge.
    static constexpr double controlOverlap = 10;

    struct Card {
        Screenshot screenshot;
        QRectF rect;
    };
    enum class HitKind { none, member, collapse };
    struct Hit {
        HitKind kind = HitKind::none;
        std::optional<Screenshot> member;
    };
    // A card's height for a card `width` wide.
    using CardHeight = std::function<double(const Screenshot &, double width)>;

    QRectF frame; // the tinted, rounded frame
    QRectF control; // the collapse control's clickable area
    QRectF capsule; // the visible capsule inside it
    QRectF columnsRect; // the row of columns with its margins; a click there off a card collapses
    int columnCount = 1;
    double columnWidth = 0;
    std::vector<std::vector<Card>> columns; // left to right, each in the members' order

    // Lays out `members` from `origin` in `availableWidth` (margins included). A count below 2
    // means one column; a screenshot listed twice shows once.
    static ExpandedGroupFrame layout(const std::vector<Screenshot> &members, int columnCount, double availableWidth,
        ScreenshotColumnLayout::CaptionLineHeights lineHeights, const CardHeight &cardHeight, QPointF origin = {});

    // What a click at `point` reaches: a member's card, else the collapse (the control, the
    // space between cards and the margins), else nothing (outside the frame).
    Hit hitTest(const QPointF &point) const;
    // The members in reading order: column by column, each top to bottom.
    std::vector<Screenshot> membersInOrder() const;
};

} // namespace tessaly

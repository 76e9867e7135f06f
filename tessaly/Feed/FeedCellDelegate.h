#pragma once

#include "Intelligence/GridDisplayItem.h"
#include "tessaly/Feed/ExpandedGroupFrame.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QStyledItemDelegate>

namespace tessaly {

// Paints the feed's cards: the capture date and title above a rounded thumbnail, a selection
// ring, a private cover with its lock, and for a stack the two cards behind it with its count mark; an opened
// stack paints its frame with every member's card. Images come only from what is already
// decoded; a card waiting for its image shows the thumbnail well, one without a usable image
// shows "Preview unavailable". Every text is painted as plain text.
//
// Rows are as tall as their content: a card's image frame follows its screenshot's aspect
// ratio at the row's width, and an opened stack's row is as tall as its frame.
class FeedCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // A typical row: a 16:10 capture in a 340-point row.
    static constexpr int cardHeight = 236;
    static constexpr int margin = 10;
    static constexpr int headerHeight = 40;
    // The image well inside a card: inset 8 on the sides, below the header, 13 above the bottom.
    static constexpr int wellTop = headerHeight + margin / 2;
    static constexpr int wellBottom = 13;
    static constexpr int wellSide = 8;

    // How far the rearmost card behind a stack's cover reaches right and down.
    static constexpr int stackOffset = 6;

    // A collapsed stack's card: the cover and the two cards behind it, each the cover's size.
    struct StackCards {
        QRect cover;
        QRect middle; // moved 3 right and down
        QRect rearmost; // moved 6 right and down
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The thumbnail's rectangle inside a row's rectangle.
    static QRect thumbnailRect(const QRect &row);
    // Where the sync badge sits on an image well.
    static QRectF syncBadgeRect(const QRect &well);
    // The cover of a private screenshot over its image well: a frosted layer with the lock and
    // "Private" centred on it, in the secondary colour.
    static void paintPrivateCover(
        QPainter &painter, const QRect &well, const QFont &caption, AppColor::Scheme scheme);
    // The cards of a collapsed stack drawn in `card`, the space of a single card.
    static StackCards stackCards(const QRect &card);
    // The height of a card `width` wide showing `screenshot`, its image frame at the frame ratio.
    static double cardHeightFor(const Screenshot &screenshot, double width);
    // The height of a row `width` wide showing `item`, opened or not.
    static int rowHeight(const GridDisplayItem &item, int width, bool expanded);
    // The frame of an opened stack shown in `row`: one column, its cards as wide as the row's.
    static ExpandedGroupFrame expandedFrame(const GridDisplayItem &item, const QRect &row);

private:
    int rowWidth(const QStyleOptionViewItem &option) const;
};

} // namespace tessaly

#pragma once

#include <QStyledItemDelegate>

namespace tessaly {

// Paints the feed's cards: the capture date and title above a rounded thumbnail, a selection
// ring, a private cover, and for a stack the cards behind it with its count mark. Images come
// only from what is already decoded; a card waiting for its image shows the thumbnail well, one
// without a usable image shows "Preview unavailable". Every text is painted as plain text.
class FeedCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int cardHeight = 236;
    static constexpr int margin = 10;
    static constexpr int headerHeight = 40;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The thumbnail's rectangle inside a row's rectangle.
    static QRect thumbnailRect(const QRect &row);
    // The date line of a card: "Today, 14:05", "Yesterday, …", the weekday within the last week,
    // else the long date.
    static QString dateText(const QDateTime &when, const QDateTime &now);
};

} // namespace tessaly

#pragma once

#include <QStyledItemDelegate>

namespace tessaly {

// Paints one proposal of the junk triage's list (a JunkTriageListModel row): a check mark, a
// small cropped thumbnail, the screenshot's name, its capture date and the reason it is proposed.
// A click anywhere on the row, or Space on the current row, flips the proposal's check state.
// Rows are all one height, so the list lays out thousands of them at once; only the visible
// ones are painted, and only they ask for their thumbnails.
class JunkTriageRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr QSize thumbnailSize { 66, 48 };
    static constexpr double thumbnailPointSize = 110;
    static constexpr int checkSize = 24;
    static constexpr int spacing = 8; // between the check mark, the thumbnail and the texts
    static constexpr int lineSpacing = 4; // between the text lines
    static constexpr QMargins listMargins { 12, 1, 12, 1 }; // around a row inside the list
    static constexpr QMargins rowMargins { 6, 4, 6, 4 }; // around a row's content

    // Where a row's parts sit inside the row's rectangle in the list.
    struct Geometry {
        QRect row; // the row itself: its hit area and its focus ring
        QRect check;
        QRect thumbnail;
        QRect name;
        QRect date;
        QRect reason; // room for two lines
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    static Geometry geometry(const QRect &item, const QFont &font);
    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

private:
    static QFont nameFont(const QFont &font);
    static int textHeight(const QFont &font);
};

} // namespace tessaly

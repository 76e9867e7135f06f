#pragma once

#include <QLayout>
#include <QList>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>
#include <vector>

namespace tessaly {

// Lays out equally sized cells in centred rows, group by group: every group starts on a new row,
// rows hold as many cells as the width allows (at most the largest group), cells widen to share
// the width but never shrink below `itemSize`, and a short row is centred. The arithmetic is a
// set of pure functions (GroupedRowLayout::Geometry) so it can be checked by numbers; the layout
// applies it to its widgets. Main thread.
class GroupedRowLayout : public QLayout {
    Q_OBJECT
public:
    struct Geometry {
        double itemSize = 0;
        double spacing = 0;
        std::vector<int> groupSizes;

        // Columns for an available width: the largest group when the width is not a finite
        // number above 0, else the most (down to 2) that fit, else 1.
        int columnCount(double width) const;
        // Rows each group needs at `columns` columns (at least one each).
        std::vector<int> rowCounts(int columns) const;
        // The size for a proposed width (absent: as wide as the largest group needs).
        QSizeF measure(std::optional<double> width) const;
        // The frame of each of `count` subviews inside `bounds`; `widthFor(index, slot)` is the
        // width a subview takes when offered `slot`. Subviews beyond the groups are not placed
        // (absent).
        std::vector<std::optional<QRectF>> place(const QRectF &bounds, int count,
            const std::function<double(int index, double slot)> &widthFor) const;
    };

    GroupedRowLayout(double itemSize, double spacing, std::vector<int> groupSizes, QWidget *parent = nullptr);
    ~GroupedRowLayout() override;

    const Geometry &layoutGeometry() const { return m_geometry; }
    void setGroupSizes(std::vector<int> groupSizes);

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    void setGeometry(const QRect &rect) override;

private:
    Geometry m_geometry;
    QList<QLayoutItem *> m_items;
};

} // namespace tessaly

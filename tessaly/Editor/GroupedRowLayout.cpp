/*
 * Arranges layout items in centred rows, with a new row for each group. `columnCount` settles how
 * many cells fit; `measure` turns that into a size through `rowCounts`, and `place` turns it into
 * frames. The layout class owns its items and feeds Qt's size questions to `measure` and the final
 * rectangle to `place`. Both start from the same column count, so a change to it affects the
 * reported height and the placement together.
 */
#include "tessaly/Editor/GroupedRowLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessaly {

int GroupedRowLayout::Geometry::columnCount(double width) const
{
    int largest = 1;
    for (int g : groupSizes)
        largest = std::max(largest, g);
    if (!std::isfinite(width) || width <= 0)
        return largest;
    // n cells need n widths and n - 1 gaps. With size 40, spacing 10 and groups of 5 and 3, a
    // width of 200 is too small for 5 (240) but holds 4 (190).
    for (int n = largest; n >= 2; --n) {
        if (n * itemSize + (n - 1) * spacing <= width)
            return n;
    }
    return 1;
}

std::vector<int> GroupedRowLayout::Geometry::rowCounts(int columns) const
{
    std::vector<int> rows;
    rows.reserve(groupSizes.size());
    const int c = std::max(1, columns);
    // Division rounded up: at 4 columns, groups of 5 and 3 need 2 and 1 rows, which `measure`
    // makes 3 * 40 + 2 * 10 = 140 high.
    for (int g : groupSizes)
        rows.push_back(std::max(1, (g + c - 1) / c));
    return rows;
}

QSizeF GroupedRowLayout::Geometry::measure(std::optional<double> width) const
{
    // An absent width becomes infinity, for which `columnCount` returns the largest group.
    const double w = width.value_or(std::numeric_limits<double>::infinity());
    const int c = columnCount(w);
    int rows = 0;
    for (int r : rowCounts(c))
        rows += r;
    const double height = rows * itemSize + std::max(0, rows - 1) * spacing;
    const double measuredWidth = std::isfinite(w) ? w : c * itemSize + std::max(0, c - 1) * spacing;
    return { measuredWidth, height };
}

std::vector<std::optional<QRectF>> GroupedRowLayout::Geometry::place(
    const QRectF &bounds, int count, const std::function<double(int, double)> &widthFor) const
{
    std::vector<std::optional<QRectF>> frames(size_t(std::max(0, count)));
    const double b = bounds.width();
    const int c = columnCount(b);
    const double cell = (b - std::max(0, c - 1) * spacing) / c;
    // At 200 wide with 4 columns a cell gets (200 - 30) / 4 = 42.5. In a space narrower than one
    // item the slot stays at `itemSize` and runs past the right edge.
    const double slot = itemSize <= cell ? cell : itemSize;
    int next = 0;
    int row = 0;
    for (int g : groupSizes) {
        // Items are dealt out in order across the groups; once they run out n is 0 and later
        // groups add no rows.
        int n = std::min(g, count - next);
        while (n > 0) {
            const int k = std::min(n, c);
            const double y = bounds.top() + row * (itemSize + spacing);
            // Centres the row by its own cell count: a single 42.5 cell in 200 starts at 78.75.
            double x = bounds.left() + std::max(0.0, b - (k * slot + (k - 1) * spacing)) / 2;
            for (int i = 0; i < k; ++i) {
                const int index = next + i;
                const double w = widthFor ? widthFor(index, slot) : slot;
                frames[size_t(index)] = QRectF(x + std::max(0.0, slot - w) / 2, y, w, itemSize);
                x += slot + spacing;
            }
            next += k;
            n -= k;
            ++row;
        }
    }
    return frames;
}

GroupedRowLayout::GroupedRowLayout(
    double itemSize, double spacing, std::vector<int> groupSizes, QWidget *parent)
    : QLayout(parent)
    , m_geometry { itemSize, spacing, std::move(groupSizes) }
{
    setContentsMargins(0, 0, 0, 0);
}

GroupedRowLayout::~GroupedRowLayout()
{
    // QLayout does not delete the items of a subclass, so they are taken out and deleted here.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void GroupedRowLayout::setGroupSizes(std::vector<int> groupSizes)
{
    m_geometry.groupSizes = std::move(groupSizes);
    invalidate();
}

void GroupedRowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *GroupedRowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *GroupedRowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize GroupedRowLayout::sizeHint() const
{
    return m_geometry.measure(std::nullopt).toSize();
}

QSize GroupedRowLayout::minimumSize() const
{
    const int narrowest = int(std::ceil(m_geometry.itemSize));
    // The height goes with the narrowest width, where the cells stand in one column.
    return { narrowest, heightForWidth(narrowest) };
}

int GroupedRowLayout::heightForWidth(int width) const
{
    return int(std::ceil(m_geometry.measure(double(width)).height()));
}

void GroupedRowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const auto frames = m_geometry.place(QRectF(rect), int(m_items.size()), [this](int index, double slot) {
        QLayoutItem *item = m_items.at(index);
        // A cell that may grow takes the whole slot; a fixed one keeps its own width.
        if (item->expandingDirections() & Qt::Horizontal)
            return slot;
        // The smaller of the two keeps a wide item inside its slot; `place` centres a narrower
        // one.
        return std::min(slot, double(item->sizeHint().width()));
    });
    // Items beyond the groups are left where they are: this layout does not place them.
    for (int i = 0; i < m_items.size(); ++i) {
        if (frames[size_t(i)])
            m_items.at(i)->setGeometry(frames[size_t(i)]->toRect());
    }
}

} // namespace tessaly

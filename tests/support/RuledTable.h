#pragma once

#include <QPainter>
#include <QString>

#include <functional>

namespace tessaly::test {

// Draws a table of rows x columns cells of `cell` size from `origin`: one-pixel rulings around
// every cell in `rule`, and `text(row, column)` in `ink` inside each cell, placed by `alignment`
// within the cell less `inset` pixels at the left. The vision tests and benchmarks use it as a
// table whose rulings and cells are known.
inline void drawRuledTable(QPainter &painter, QPoint origin, QSize cell, int rows, int columns, QColor rule,
    QColor ink, const std::function<QString(int, int)> &text, Qt::Alignment alignment = Qt::AlignCenter,
    int inset = 0)
{
    painter.save();
    painter.setPen(QPen(rule, 1));
    for (int r = 0; r <= rows; ++r) {
        const int y = origin.y() + r * cell.height();
        painter.drawLine(origin.x(), y, origin.x() + columns * cell.width(), y);
    }
    for (int c = 0; c <= columns; ++c) {
        const int x = origin.x() + c * cell.width();
        painter.drawLine(x, origin.y(), x, origin.y() + rows * cell.height());
    }
    painter.setPen(ink);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const QRect area(
                origin + QPoint(c * cell.width() + inset, r * cell.height()), cell - QSize(inset, 0));
            painter.drawText(area, int(alignment), text(r, c));
        }
    }
    painter.restore();
}

} // namespace tessaly::test

#include "Intelligence/DocumentTableAssembler.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tessaly {

namespace {

// Index of the band holding `value` between ascending edges, or -1 outside them.
int bandOf(const std::vector<double> &edges, double value)
{
    if (edges.size() < 2 || value < edges.front() || value > edges.back())
        return -1;
    const auto above = std::upper_bound(edges.begin(), edges.end(), value);
    const int band = int(above - edges.begin()) - 1;
    return std::min(band, int(edges.size()) - 2);
}

struct Word {
    double y;
    double x;
    QString text;
};

// Words of a line that crosses columns, each to the column holding its estimated middle.
void spreadWords(const OCRLine &line, const Rect &box, const TableGrid &grid, double middleY,
    std::vector<std::vector<Word>> &row)
{
    const QString &s = line.text;
    const double perCharacter = s.isEmpty() ? 0 : box.width / s.size();
    const int columns = grid.columnCount();
    qsizetype i = 0;
    while (i < s.size()) {
        while (i < s.size() && s.at(i).isSpace())
            ++i;
        const qsizetype start = i;
        while (i < s.size() && !s.at(i).isSpace())
            ++i;
        if (i == start)
            break;
        const double middleX = std::clamp(box.x + perCharacter * (double(start + i) / 2.0),
            grid.columnEdges.front(), grid.columnEdges.back());
        const int column = std::clamp(bandOf(grid.columnEdges, middleX), 0, columns - 1);
        row[size_t(column)].push_back({ middleY, middleX, s.mid(start, i - start) });
    }
}

std::optional<DocumentTable> fill(
    const TableGrid &grid, const OCRResult &text, const DocumentTableAssembler::CellReader &readCell)
{
    const int rows = grid.rowCount();
    const int columns = grid.columnCount();
    if (rows < 1 || columns < 1)
        return std::nullopt;
    using Cell = std::vector<Word>;
    std::vector<std::vector<Cell>> cells(
        static_cast<size_t>(rows), std::vector<Cell>(static_cast<size_t>(columns)));
    std::vector<std::vector<bool>> reread(
        static_cast<size_t>(rows), std::vector<bool>(static_cast<size_t>(columns), false));

    for (const OCRLine &line : text.lines) {
        const Rect box = line.boundingBox.standardized();
        // Lines come with a lower-left origin; the grid's edges with a top-left one.
        const double middleY = 1.0 - box.y - box.height / 2;
        const int row = bandOf(grid.rowEdges, middleY);
        if (row < 0 || bandOf(grid.columnEdges, box.midX()) < 0)
            continue;
        // A box may overhang its cell a little; a tenth of its width at either end is slack.
        const double slack = box.width / 10;
        const int first
            = std::clamp(bandOf(grid.columnEdges,
                             std::clamp(box.x + slack, grid.columnEdges.front(), grid.columnEdges.back())),
                0, columns - 1);
        const int last = std::clamp(
            bandOf(grid.columnEdges,
                std::clamp(box.x + box.width - slack, grid.columnEdges.front(), grid.columnEdges.back())),
            0, columns - 1);
        if (first == last) {
            cells[size_t(row)][size_t(first)].push_back({ middleY, box.x, line.text.simplified() });
        } else if (readCell) {
            for (int column = first; column <= last; ++column)
                reread[size_t(row)][size_t(column)] = true;
        } else {
            spreadWords(line, box, grid, middleY, cells[size_t(row)]);
        }
    }

    DocumentTable table;
    bool anyText = false;
    for (int r = 0; r < rows; ++r) {
        std::vector<QString> texts;
        for (int c = 0; c < columns; ++c) {
            Cell &cell = cells[size_t(r)][size_t(c)];
            QString cellText;
            if (reread[size_t(r)][size_t(c)]) {
                const QRectF area(QPointF(grid.columnEdges[size_t(c)], grid.rowEdges[size_t(r)]),
                    QPointF(grid.columnEdges[size_t(c) + 1], grid.rowEdges[size_t(r) + 1]));
                cellText = readCell(area).simplified();
            } else {
                std::stable_sort(cell.begin(), cell.end(), [](const Word &a, const Word &b) {
                    // Same line (equal middles): left to right; otherwise top to bottom.
                    return std::abs(a.y - b.y) > 1e-9 ? a.y < b.y : a.x < b.x;
                });
                QStringList words;
                for (const Word &w : cell)
                    words << w.text;
                cellText = words.join(QLatin1Char(' '));
            }
            anyText = anyText || !cellText.isEmpty();
            texts.push_back(std::move(cellText));
        }
        table.rows.push_back(std::move(texts));
    }
    if (!anyText)
        return std::nullopt;
    return table;
}

} // namespace

std::vector<DocumentTable> DocumentTableAssembler::assemble(
    const std::vector<TableGrid> &grids, const OCRResult &text, const CellReader &readCell)
{
    std::vector<DocumentTable> tables;
    for (const TableGrid &grid : grids) {
        if (std::optional<DocumentTable> table = fill(grid, text, readCell))
            tables.push_back(std::move(*table));
    }
    return tables;
}

} // namespace tessaly

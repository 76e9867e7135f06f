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

std::optional<DocumentTable> fill(const TableGrid &grid, const OCRResult &text)
{
    const int rows = grid.rowCount();
    const int columns = grid.columnCount();
    if (rows < 1 || columns < 1)
        return std::nullopt;
    using Cell = std::vector<Word>;
    std::vector<std::vector<Cell>> cells(static_cast<size_t>(rows), std::vector<Cell>(static_cast<size_t>(columns)));

    for (const OCRLine &line : text.lines) {
        const Rect box = line.boundingBox.standardized();
        // Lines come with a lower-left origin; the grid's edges with a top-left one.
        const double top = 1.0 - box.y - box.height;
        const double middleY = top + box.height / 2;
        const int row = bandOf(grid.rowEdges, middleY);
        if (row < 0 || bandOf(grid.columnEdges, box.midX()) < 0)
            continue;
        const QString &s = line.text;
        const double perCharacter = s.isEmpty() ? 0 : box.width / s.size();
        qsizetype i = 0;
        while (i < s.size()) {
            while (i < s.size() && s.at(i).isSpace())
                ++i;
            const qsizetype start = i;
            while (i < s.size() && !s.at(i).isSpace())
                ++i;
            if (i == start)
                break;
            const double middleX = box.x + perCharacter * (double(start + i) / 2.0);
            const int column = std::clamp(bandOf(grid.columnEdges, std::clamp(middleX, grid.columnEdges.front(), grid.columnEdges.back())), 0, columns - 1);
            cells[size_t(row)][size_t(column)].push_back({ middleY, middleX, s.mid(start, i - start) });
        }
    }

    DocumentTable table;
    bool anyText = false;
    for (auto &row : cells) {
        std::vector<QString> texts;
        for (auto &cell : row) {
            std::stable_sort(cell.begin(), cell.end(), [](const Word &a, const Word &b) {
                // Same line (close middles): left to right; otherwise top to bottom.
                return std::abs(a.y - b.y) > 1e-6 ? a.y < b.y : a.x < b.x;
            });
            QStringList words;
            for (const Word &w : cell)
                words << w.text;
            texts.push_back(words.join(QLatin1Char(' ')));
            anyText = anyText || !texts.back().isEmpty();
        }
        table.rows.push_back(std::move(texts));
    }
    if (!anyText)
        return std::nullopt;
    return table;
}

} // namespace

std::vector<DocumentTable> DocumentTableAssembler::assemble(const std::vector<TableGrid> &grids, const OCRResult &text)
{
    std::vector<DocumentTable> tables;
    for (const TableGrid &grid : grids) {
        if (std::optional<DocumentTable> table = fill(grid, text))
            tables.push_back(std::move(*table));
    }
    return tables;
}

} // namespace tessaly

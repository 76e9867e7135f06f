#include "VisionTypes/DocumentTable.h"

#include "VisionTypes/KeyedCoding.h"
#include "VisionTypes/RecordEquality.h"

#include <algorithm>

namespace tessaly {

bool DocumentTable::hasReadableCell() const
{
    for (const std::vector<QString> &row : rows) {
        for (const QString &cell : row) {
            // By code point, so letters beyond the basic plane count too.
            for (const char32_t c : cell.toUcs4()) {
                if (QChar::isLetterOrNumber(c))
                    return true;
            }
        }
    }
    return false;
}

QString DocumentTable::tabSeparatedText() const
{
    QString text;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (r > 0)
            text += QLatin1Char('\n');
        const std::vector<QString> &cells = rows[r];
        for (size_t c = 0; c < cells.size(); ++c) {
            if (c > 0)
                text += QLatin1Char('\t');
            text += cells[c];
        }
    }
    return text;
}

JsonValue DocumentTable::toJson() const
{
    keyed::Encoder out;
    out.write(QStringLiteral("rows"), rows);
    return out.take();
}

Result<DocumentTable> DocumentTable::fromJson(const JsonValue &json)
{
    keyed::Decoder in(json, QStringLiteral("DocumentTable"));
    DocumentTable table;
    in.read(u"rows", table.rows);
    if (!in.ok())
        return in.error();
    return table;
}

bool operator==(const DocumentTable &a, const DocumentTable &b)
{
    const auto sameRow = [](const std::vector<QString> &l, const std::vector<QString> &r) {
        return std::equal(l.begin(), l.end(), r.begin(), r.end(),
            [](const QString &x, const QString &y) { return textEquivalent(x, y); });
    };
    return std::equal(a.rows.begin(), a.rows.end(), b.rows.begin(), b.rows.end(), sameRow);
}

size_t qHash(const DocumentTable &table, size_t seed) noexcept
{
    seed = hashCombine(seed, table.rows.size());
    for (const std::vector<QString> &row : table.rows) {
        seed = hashCombine(seed, row.size());
        for (const QString &cell : row)
            seed = hashCombine(seed, hashText(cell));
    }
    return seed;
}

} // namespace tessaly

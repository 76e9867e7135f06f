/*
 * Places detected data and code payloads over an image as boxes, and answers what a selection
 * between two positions covers. make() builds the value once; text() and boxes() then order and
 * clamp their positions in the same way, so the copied text and the drawn stretches agree. String
 * searches give UTF-16 offsets while positions and fractions count user-perceived characters, so
 * FoldedSearchText converts between the two.
 */
#include "Intelligence/LiveTextAnalysis.h"

#include "Intelligence/FoldedSearchText.h"

#include <algorithm>

namespace tessaly {

namespace {

// The character that starts at or contains the UTF-16 offset.
qsizetype characterAt(const FoldedSearchText &text, qsizetype offset)
{
    // Rounds down: with characters starting at units 0, 1 and 3 (the middle one two units long),
    // offsets 1 and 2 both give 1. An offset at or past the end gives characterCount().
    qsizetype character = 0;
    while (character < text.characterCount() && text.utf16Offset(character + 1) <= offset)
        ++character;
    return character;
}

// The character after the one holding the last unit before `offset`.
qsizetype characterEndingAt(const FoldedSearchText &text, qsizetype offset)
{
    // Rounds up, so a match that stops inside a character covers all of it. With the same starts
    // 0, 1 and 3, end offsets 2 and 3 both give 2.
    qsizetype character = 0;
    while (character < text.characterCount() && text.utf16Offset(character) < offset)
        ++character;
    return character;
}

std::optional<Rect> placeInLines(const std::vector<OCRLine> &lines, const DetectedDataItem &item)
{
    // The display form is sought in all lines before the value is tried, and the first occurrence
    // wins, so equal items share one box.
    for (const QString &needle : { item.display, item.value }) {
        // indexOf finds an empty needle at 0, which would put a box without width on the first
        // line.
        if (needle.isEmpty())
            continue;
        for (const OCRLine &line : lines) {
            const qsizetype at = line.text.indexOf(needle);
            if (at < 0)
                continue;
            const FoldedSearchText text(line.text);
            const double n = double(std::max<qsizetype>(1, text.characterCount()));
            const OCRSearchHighlight::MatchBox box { line.boundingBox, double(characterAt(text, at)) / n,
                double(characterEndingAt(text, at + needle.size())) / n };
            return box.normalizedRect();
        }
    }
    return std::nullopt;
}

} // namespace

LiveTextAnalysis LiveTextAnalysis::make(std::vector<OCRLine> safeLines,
    const std::vector<DetectedDataItem> &data, const std::vector<BarcodeResult> &codes)
{
    LiveTextAnalysis analysis;
    analysis.lines = std::move(safeLines);
    for (const DetectedDataItem &found : data) {
        // safeLines has been moved from by now, so the search has to read analysis.lines.
        const std::optional<Rect> box = placeInLines(analysis.lines, found);
        if (!box)
            continue;
        analysis.items.push_back(Item { Item::Kind::data, found.kind, found.value, found.display, *box });
    }
    for (const BarcodeResult &code : codes) {
        if (code.payload.isEmpty())
            continue;
        analysis.codePayloads.push_back(code.payload);
        analysis.items.push_back(
            Item { Item::Kind::code, std::nullopt, code.payload, code.payload, code.boundingBox });
    }
    return analysis;
}

qsizetype LiveTextAnalysis::characterCount(int line) const
{
    if (line < 0 || line >= int(lines.size()))
        return 0;
    return FoldedSearchText(lines[size_t(line)].text).characterCount();
}

QString LiveTextAnalysis::text(Position a, Position b) const
{
    // Positions compare by line, then by character, which follows the order of the members in
    // Position.
    if (b < a)
        std::swap(a, b);
    QStringList pieces;
    for (int i = std::max(0, a.line); i <= b.line && i < int(lines.size()); ++i) {
        const QString &line = lines[size_t(i)].text;
        const FoldedSearchText folded(line);
        const qsizetype n = folded.characterCount();
        const qsizetype from = i == a.line ? std::clamp<qsizetype>(a.character, 0, n) : 0;
        const qsizetype to = i == b.line ? std::clamp<qsizetype>(b.character, 0, n) : n;
        // An empty selection within one line adds nothing, but across lines an empty piece stays
        // to keep its line feed: from the end of "abc" to character 2 of "defg" gives a line feed,
        // then "de".
        if (i != a.line || i != b.line || from < to) {
            const qsizetype start = folded.utf16Offset(from);
            pieces << line.mid(start, std::max<qsizetype>(0, folded.utf16Offset(std::max(from, to)) - start));
        }
    }
    return pieces.join(QLatin1Char('\n'));
}

std::vector<OCRSearchHighlight::MatchBox> LiveTextAnalysis::boxes(Position a, Position b) const
{
    if (b < a)
        std::swap(a, b);
    std::vector<OCRSearchHighlight::MatchBox> found;
    for (int i = std::max(0, a.line); i <= b.line && i < int(lines.size()); ++i) {
        // An empty line gets no box, and skipping it keeps the divisions below from dividing by
        // zero.
        const qsizetype n = characterCount(i);
        if (n == 0)
            continue;
        const qsizetype from = i == a.line ? std::clamp<qsizetype>(a.character, 0, n) : 0;
        const qsizetype to = i == b.line ? std::clamp<qsizetype>(b.character, 0, n) : n;
        if (from < to)
            found.push_back(
                { lines[size_t(i)].boundingBox, double(from) / double(n), double(to) / double(n) });
    }
    return found;
}

OCRSearchHighlight::MatchBox LiveTextAnalysis::lineBox(int line) const
{
    // Requires a valid index, since the line is read directly; characterCount() instead answers 0
    // for a line out of range.
    return { lines[size_t(line)].boundingBox, 0.0, 1.0 };
}

} // namespace tessaly

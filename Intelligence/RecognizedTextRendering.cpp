/*
 * Builds the display form of recognised text and marks links and query matches in it. render()
 * reflows first, and all that follows works on the reflowed text, so spans index display and not
 * the text passed in.
 */
#include "Intelligence/RecognizedTextRendering.h"

#include "Intelligence/FoldedSearchText.h"
#include "Intelligence/TextDataRecognizer.h"
#include "VisionTypes/UnicodeText.h"

#include <QHashFunctions>

namespace tessaly {

namespace {

bool isHorizontalSpace(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView trimmedHorizontal(QStringView line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isHorizontalSpace(line[start]))
        ++start;
    // Stopping at start keeps a line of only spaces from running past its front; it ends as an
    // empty view.
    while (end > start && isHorizontalSpace(line[end - 1]))
        --end;
    return line.sliced(start, end - start);
}

// Calls visit with each piece of `text` between occurrences of `separator`.
template<class Visit>
void forEachPiece(QStringView text, QStringView separator, Visit visit)
{
    // Text without the separator is visited once, whole. Neighbouring separators, or one at either
    // end, produce empty pieces that the visitor has to handle.
    qsizetype start = 0;
    while (true) {
        const qsizetype at = text.indexOf(separator, start);
        if (at < 0) {
            visit(text.sliced(start));
            return;
        }
        visit(text.sliced(start, at - start));
        start = at + separator.size();
    }
}

} // namespace

QString RecognizedTextRendering::reflow(QStringView text)
{
    QString out;
    // Enough for the whole result, since trimming only removes characters and each joint is no
    // longer than the separator it replaces.
    out.reserve(text.size());
    // Three line feeds split as a pair and a rest: "a\n\n\nb" gives "a" and "\nb", whose empty
    // first line is dropped, so the result is "a\n\nb".
    forEachPiece(text, u"\n\n", [&](QStringView paragraph) {
        QString joined;
        forEachPiece(paragraph, u"\n", [&](QStringView line) {
            const QStringView kept = trimmedHorizontal(line);
            if (kept.isEmpty())
                return;
            if (!joined.isEmpty())
                joined.append(u' ');
            joined.append(kept);
        });
        if (joined.isEmpty())
            return;
        if (!out.isEmpty())
            out.append(u"\n\n");
        out.append(joined);
    });
    return out;
}

std::vector<RecognizedTextRendering::Link> RecognizedTextRendering::findLinks(QStringView display)
{
    std::vector<Link> found;
    for (const TextDataRecognizer::Match &match : TextDataRecognizer::matches(display)) {
        if (match.type != TextDataRecognizer::Type::link || match.url.isEmpty() || match.length <= 0)
            continue;
        found.push_back({ { match.start, match.length }, match.url });
    }
    return found;
}

size_t RecognizedTextRendering::renderKey(QStringView text, const std::optional<QString> &query)
{
    size_t seed = qHash(text, size_t(0x5eed));
    // Mixing in the presence flag is what separates an absent query from an empty one.
    seed = qHashMulti(seed, query.has_value());
    if (query)
        seed = qHashMulti(seed, *query);
    return seed;
}

RecognizedTextRendering RecognizedTextRendering::render(
    QStringView text, const std::optional<QString> &query, const QStringList &tokens)
{
    RecognizedTextRendering result;
    result.display = reflow(text);
    result.links = findLinks(result.display);
    if (query && !query->isEmpty() && !tokens.isEmpty()) {
        const FoldedSearchText folded(result.display);
        for (const QString &token : tokens) {
            // Unlike the boxes of OCRSearchHighlight, these spans are not merged: "hel" and "ello"
            // in "hello" give (0, 3) and (1, 4), which overlap.
            for (const FoldedSearchText::Range &r : folded.occurrences(FoldedSearchText::fold(token))) {
                const qsizetype start = folded.utf16Offset(r.start);
                result.highlights.push_back({ start, folded.utf16Offset(r.end) - start });
            }
        }
    }
    // Counts graphemes while the spans count UTF-16 units, so the two must not be compared.
    result.length = unicode::graphemeCount(result.display);
    // Taken over the reflowed text, so hashing the raw text generally gives another key.
    result.key = renderKey(result.display, query);
    return result;
}

} // namespace tessaly

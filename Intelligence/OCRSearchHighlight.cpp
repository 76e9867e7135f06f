/*
 * Finds query words in recognised lines and maps the matches into view coordinates. A query
 * becomes tokens, matchBoxes() turns tokens into fractions of a line, and place() scales those
 * fractions to the view. overlayKey() gives callers a key that changes with the inputs of the
 * matching, so they can tell when kept boxes no longer apply.
 */
#include "Intelligence/OCRSearchHighlight.h"

#include "Intelligence/FoldedSearchText.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>

namespace tessaly {

namespace {

// QChar::isSpace covers the White_Space property: the separators (Zs, Zl, Zp), tab, line feed,
// vertical tab, form feed, carriage return and next line.
bool isWhitespace(QChar c)
{
    return c.isSpace();
}

struct Stretch {
    qsizetype start;
    qsizetype end;
};

std::vector<Stretch> mergedStretches(std::vector<Stretch> stretches)
{
    // Sorting by start means each stretch needs comparing only with the last merged one. {0,3},
    // {3,5}, {7,9} become {0,5}, {7,9}; the max keeps a long stretch from being shortened by one
    // that lies inside it.
    std::stable_sort(stretches.begin(), stretches.end(),
        [](const Stretch &a, const Stretch &b) { return a.start < b.start; });
    std::vector<Stretch> merged;
    for (const Stretch &s : stretches) {
        if (!merged.empty() && s.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, s.end);
        else
            merged.push_back(s);
    }
    return merged;
}

void addNumber(QCryptographicHash &hash, double value)
{
    // Hashes the bits of the double, not a printed form, so even the smallest change of a box
    // alters the digest.
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    hash.addData(QByteArrayView(bytes, sizeof bytes));
}

} // namespace

double OCRSearchHighlight::horizontalShare(SalientCrop::Alignment::Horizontal h)
{
    using H = SalientCrop::Alignment::Horizontal;
    return h == H::leading ? 0.0 : h == H::trailing ? 1.0 : 0.5;
}

double OCRSearchHighlight::verticalShare(SalientCrop::Alignment::Vertical v)
{
    using V = SalientCrop::Alignment::Vertical;
    return v == V::top ? 0.0 : v == V::bottom ? 1.0 : 0.5;
}

Rect OCRSearchHighlight::MatchBox::normalizedRect() const
{
    // A line at x 0.2 with width 0.5 and fractions 0.2 to 0.6 gives x 0.3 and width 0.2; the
    // height is always the whole line's.
    const Rect line = lineBoundingBox.standardized();
    return Rect { line.x + line.width * startFraction, line.y, line.width * (endFraction - startFraction),
        line.height };
}

std::vector<QStringView> OCRSearchHighlight::splitAtWhitespace(QStringView text)
{
    std::vector<QStringView> pieces;
    qsizetype start = 0;
    // Runs one step past the last character so that the end closes a piece just as whitespace
    // does. The pieces are views into the caller's text, which must outlive them.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isWhitespace(text[i]))
            continue;
        if (i > start)
            pieces.push_back(text.sliced(start, i - start));
        start = i + 1;
    }
    return pieces;
}

QStringList OCRSearchHighlight::searchHighlightTokens(
    const std::optional<QString> &query, const QDateTime &now, const SearchQueryParser::Calendar &calendar)
{
    QStringList tokens;
    if (!query || query->isEmpty())
        return tokens;
    // The parsed text needs a named variable because the pieces point into it; the tokens are
    // copied out before it goes.
    const QString text = SearchQueryParser::parse(*query, now, calendar).text;
    for (const QStringView piece : splitAtWhitespace(text))
        tokens.append(piece.toString());
    return tokens;
}

std::vector<OCRSearchHighlight::MatchBox> OCRSearchHighlight::matchBoxes(
    const std::vector<OCRLine> &lines, const QStringList &tokens)
{
    std::vector<MatchBox> boxes;
    QStringList folded;
    for (const QString &token : tokens) {
        // Tokens are folded once, before the lines are walked, and those that fold to nothing are
        // dropped.
        QString f = FoldedSearchText::fold(token);
        if (!f.isEmpty())
            folded.append(std::move(f));
    }
    if (folded.isEmpty())
        return boxes;
    for (const OCRLine &line : lines) {
        if (line.text.isEmpty())
            continue;
        const FoldedSearchText text(line.text);
        const qsizetype n = text.characterCount();
        if (n == 0)
            continue;
        std::vector<Stretch> stretches;
        for (const QString &token : folded) {
            for (const FoldedSearchText::Range &r : text.occurrences(token))
                stretches.push_back({ r.start, r.end });
        }
        // Stretches of all tokens merge together: "hel" and "lo" in "hello" give 0 to 3 and 3 to
        // 5, hence one box from 0 to 1.
        for (const Stretch &s : mergedStretches(std::move(stretches)))
            boxes.push_back({ line.boundingBox, double(s.start) / double(n), double(s.end) / double(n) });
    }
    return boxes;
}

QRectF OCRSearchHighlight::place(const MatchBox &box, const QSizeF &viewSize, int pixelWidth, int pixelHeight,
    ContentMode contentMode, SalientCrop::Alignment cropAlignment)
{
    const Rect r = box.normalizedRect();
    const double maxY = r.y + r.height;
    const double w = viewSize.width();
    const double h = viewSize.height();
    // Normalised boxes count y from the bottom and views from the top, so the upper edge is 1 -
    // maxY.
    if (contentMode != ContentMode::fill || pixelWidth <= 0 || pixelHeight <= 0 || w <= 0 || h <= 0)
        return QRectF(r.x * w, (1 - maxY) * h, r.width * w, r.height * h);
    // The larger scale fills the view and lets the other side overflow. A 200 by 100 image in a
    // 100 by 100 view has scale 1 and 100 spare in width; centred, it shifts left by 50, so x 0.5
    // lands at 100 - 50 = 50.
    const double s = std::max(w / pixelWidth, h / pixelHeight);
    const double sw = s * pixelWidth;
    const double sh = s * pixelHeight;
    return QRectF(r.x * sw - (sw - w) * horizontalShare(cropAlignment.horizontal),
        (1 - maxY) * sh - (sh - h) * verticalShare(cropAlignment.vertical), r.width * sw, r.height * sh);
}

QString OCRSearchHighlight::overlayKey(
    const QUuid &contentID, const std::optional<QString> &query, const std::vector<OCRLine> &lines)
{
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (const OCRLine &line : lines) {
        const QByteArray text = line.text.toUtf8();
        // The length goes in before the text so that line boundaries count: "ab", "c" and "a",
        // "bc" would otherwise feed the same text bytes.
        const qint64 size = text.size();
        digest.addData(QByteArrayView(reinterpret_cast<const char *>(&size), sizeof size));
        digest.addData(text);
        for (double v :
            { line.boundingBox.x, line.boundingBox.y, line.boundingBox.width, line.boundingBox.height })
            addNumber(digest, v);
    }
    // An absent and an empty query share a key, which is harmless as neither yields tokens.
    // Sixteen hex digits keep 64 bits of the digest.
    return contentID.toString(QUuid::WithoutBraces).toUpper() + u'|' + query.value_or(QString()) + u'|'
        + QString::number(lines.size()) + u'|' + QString::fromLatin1(digest.result().toHex().left(16));
}

} // namespace tessaly

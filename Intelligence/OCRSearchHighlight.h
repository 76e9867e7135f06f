#pragma once

#include "Intelligence/SearchQueryParser.h"
#include "VisionTypes/OCRLine.h"
#include "VisionTypes/Rect.h"
#include "VisionTypes/SalientCrop.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUuid>

#include <optional>
#include <vector>

namespace tessaly {

// Where the words of a search query sit in a screenshot's recognised lines, and where those
// places are drawn over the image. One matcher for every highlight: the feed's cards, the
// preview's image and (through searchHighlightTokens) the recognised-text view. Pure: no state,
// callable on any thread.
//
// Matching ignores case and diacritics (see FoldedSearchText) and counts user-perceived
// characters; a match's box is its share of the line box, the characters taken to share the
// line's width evenly.
struct OCRSearchHighlight {
    // One highlighted stretch of one line.
    struct MatchBox {
        // The line's box: normalised to the image, origin lower left.
        Rect lineBoundingBox;
        // Where the stretch starts and ends, as fractions of the line's characters; start < end.
        double startFraction = 0;
        double endFraction = 0;

        // The stretch's own box, normalised like the line's.
        Rect normalizedRect() const;
        friend bool operator==(const MatchBox &, const MatchBox &) = default;
    };

    enum class ContentMode { fit, fill };

    // The maximal runs of characters without the Unicode White_Space property, in order.
    static std::vector<QStringView> splitAtWhitespace(QStringView text);
    // The words a query highlights: the parsed query's text (lower-cased, its date phrase such as
    // "yesterday" removed) split at whitespace. None for an absent or empty query.
    static QStringList searchHighlightTokens(const std::optional<QString> &query, const QDateTime &now,
        const SearchQueryParser::Calendar &calendar = SearchQueryParser::Calendar::current());

    // The boxes of every line, in line order and, within a line, by start. Occurrences of one
    // token never overlap; overlapping or touching occurrences of a line merge into one box.
    static std::vector<MatchBox> matchBoxes(const std::vector<OCRLine> &lines, const QStringList &tokens);

    // A box in view coordinates (top-left origin) for a view of `viewSize` showing the image
    // fitted (the view covers the image exactly) or aspect-filled with `cropAlignment`.
    // Without a pixel size or a view size, fill falls back to the fitted mapping.
    static QRectF place(const MatchBox &box, const QSizeF &viewSize, int pixelWidth, int pixelHeight,
        ContentMode contentMode, SalientCrop::Alignment cropAlignment);

    // How much of the spare width (height) of an aspect-filled image lies left of (above) the
    // visible part: 0 for leading (top), 1 for trailing (bottom), a half when centred.
    static double horizontalShare(SalientCrop::Alignment::Horizontal h);
    static double verticalShare(SalientCrop::Alignment::Vertical v);

    // The key under which an overlay's boxes are kept: the screenshot id, the query, the number
    // of lines and a digest of their texts and boxes, so lines replaced by as many others
    // (a re-recognition, a redaction added) are matched again.
    static QString overlayKey(
        const QUuid &contentID, const std::optional<QString> &query, const std::vector<OCRLine> &lines);
};

} // namespace tessaly

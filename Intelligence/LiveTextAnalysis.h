#pragma once

#include "Intelligence/DetectedDataItem.h"
#include "Intelligence/OCRSearchHighlight.h"
#include "VisionTypes/BarcodeResult.h"
#include "VisionTypes/OCRLine.h"
#include "VisionTypes/Rect.h"

#include <QString>

#include <compare>
#include <optional>
#include <vector>

namespace tessaly {

// What Live Text lays over a previewed image: its selectable lines, the contents of its
// machine-readable codes, and the things a click acts on (detected data where it stands in a
// line, codes where they stand in the picture). Built only from what may be shown: the lines
// clear of every redaction and the codes read from the picture with its strokes flattened in.
//
// A line's characters (user-perceived ones) share the line box's width evenly, as the search
// highlights place their matches, so a selection and a highlight of the same words coincide.
struct LiveTextAnalysis {
    struct Item {
        enum class Kind { data, code };
        Kind kind = Kind::data;
        // The detected data's kind; none for a code.
        std::optional<DetectedDataItem::Kind> dataKind;
        // What copy and open use, and what is shown.
        QString value;
        QString display;
        // Normalised to the image, origin lower left.
        Rect box;
    };

    // A place between two characters of a line: 0 is before its first character.
    struct Position {
        int line = 0;
        qsizetype character = 0;
        friend auto operator<=>(const Position &, const Position &) = default;
    };

    std::vector<OCRLine> lines;
    std::vector<QString> codePayloads;
    std::vector<Item> items;

    // The analysis of the safe lines, the data detected in their text and the codes read from the
    // picture. Data found in no single line stays without a place and is left out.
    static LiveTextAnalysis make(std::vector<OCRLine> safeLines, const std::vector<DetectedDataItem> &data,
        const std::vector<BarcodeResult> &codes);

    bool isEmpty() const { return lines.empty() && items.empty(); }
    // How many user-perceived characters a line holds.
    qsizetype characterCount(int line) const;
    // The text between two positions (in either order): the lines' pieces joined by line feeds.
    QString text(Position a, Position b) const;
    // The stretches between two positions (in either order), one per line that has one.
    std::vector<OCRSearchHighlight::MatchBox> boxes(Position a, Position b) const;
    // A whole line as a stretch.
    OCRSearchHighlight::MatchBox lineBox(int line) const;
};

} // namespace tessaly

#pragma once

// What the preview's tests share: a screenshot's recognised lines written through the store's
// index-result writer, a redaction over the lower part of the picture, and a row of the feed.

#include "Persistence/ScreenshotRow.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <optional>
#include <vector>

namespace tessaly::test {

// Two recognised lines: "INVOICE TOTAL: 12" near the top, "PIN 4821 7730" near the bottom
// (boxes with a bottom-left origin), as the indexer hands them to the store.
inline ScreenshotStore::IndexResult twoLineIndexResult(const Screenshot &shot)
{
    Screenshot lines = shot;
    lines.ocrText = QStringLiteral("INVOICE TOTAL: 12\nPIN 4821 7730");
    lines.ocrLines = std::vector<OCRLine> { OCRLine(QStringLiteral("INVOICE TOTAL: 12"),
                                                Rect { 0.1, 0.8, 0.6, 0.1 }, 0.9f),
        OCRLine(QStringLiteral("PIN 4821 7730"), Rect { 0.1, 0.1, 0.6, 0.1 }, 0.9f) };
    ScreenshotStore::IndexResult result;
    result.ocrText = lines.ocrText;
    result.ocrLines = lines.ocrLines;
    result.ocrLinesJSON = ScreenshotRow::encode(lines)[size_t(ScreenshotRow::Column::ocrLinesJSON)].toText();
    return result;
}

// A solid redaction over the lower 30 % of the picture (top-left origin): it hides the second
// of the two lines above.
inline std::vector<Stroke> redactionOverTheBottom()
{
    return { Stroke(QUuid::createUuid(), { StrokePoint { 0.0, 0.7, 1 }, StrokePoint { 1.0, 1.0, 1 } },
        CodableColor {}, 4, Stroke::Tool::redact, std::nullopt, Stroke::RedactStyle::solid) };
}

// The feed's filtered screenshot with this id, if it lists it.
inline std::optional<Screenshot> feedRow(const FeedViewModel &feed, const QUuid &id)
{
    for (const Screenshot &shot : feed.filtered()) {
        if (shot.id() == id)
            return shot;
    }
    return std::nullopt;
}

} // namespace tessaly::test

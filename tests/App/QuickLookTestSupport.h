#pragma once

// What the preview's tests share: a screenshot's recognised lines written through the store's
// index-result writer, a redaction over the lower part of the picture, and a row of the feed.

#include "Persistence/ScreenshotRow.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

namespace tessaly::test {

// A screenshot's recognised lines as the indexer hands them to the store (boxes with a
// bottom-left origin), its text the lines joined.
inline ScreenshotStore::IndexResult indexResultOf(const Screenshot &shot, std::vector<OCRLine> ocrLines)
{
    Screenshot lines = shot;
    QStringList texts;
    for (const OCRLine &line : ocrLines)
        texts << line.text;
    lines.ocrText = texts.join(QLatin1Char('\n'));
    lines.ocrLines = std::move(ocrLines);
    ScreenshotStore::IndexResult result;
    result.ocrText = lines.ocrText;
    result.ocrLines = lines.ocrLines;
    result.ocrLinesJSON = ScreenshotRow::encode(lines)[size_t(ScreenshotRow::Column::ocrLinesJSON)].toText();
    return result;
}

// Two recognised lines: "INVOICE TOTAL: 12" near the top, "PIN 4821 7730" near the bottom.
inline ScreenshotStore::IndexResult twoLineIndexResult(const Screenshot &shot)
{
    return indexResultOf(shot,
        { OCRLine(QStringLiteral("INVOICE TOTAL: 12"), Rect { 0.1, 0.8, 0.6, 0.1 }, 0.9f),
            OCRLine(QStringLiteral("PIN 4821 7730"), Rect { 0.1, 0.1, 0.6, 0.1 }, 0.9f) });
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

// A press of the left button sent to a widget of the preview; whether something took it.
inline bool pressTaken(QWidget *view, QPointF at)
{
    QMouseEvent press(
        QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    return press.isAccepted();
}

// A move with the left button held.
inline void moveWithButton(QWidget *view, QPointF at)
{
    QMouseEvent move(
        QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
}

inline void releaseButton(QWidget *view, QPointF at)
{
    QMouseEvent up(
        QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &up);
}

} // namespace tessaly::test

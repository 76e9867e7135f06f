/*
 * Wraps the text, lines and strokes in a temporary RedactionSafeScreenshotSnapshot and returns its
 * safeText.
 */
#include "Intelligence/RedactionSafeText.h"

#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"

#include <QDateTime>
#include <QUuid>

namespace tessaly {

std::optional<QString> redactionSafeText(const std::optional<QString> &ocrText,
    const std::optional<std::vector<OCRLine>> &lines, const std::optional<std::vector<Stroke>> &annotations)
{
    if (!ocrText)
        return std::nullopt;
    RedactionSafeScreenshotSnapshot::Parts parts;
    // The id and creation time are made up afresh on each call and are not handed back to the
    // caller.
    parts.id = QUuid::createUuid();
    parts.createdAt = QDateTime::currentDateTimeUtc();
    parts.ocrText = ocrText;
    parts.ocrLines = lines;
    parts.strokes = annotations;
    return RedactionSafeScreenshotSnapshot(parts).safeText;
}

} // namespace tessaly

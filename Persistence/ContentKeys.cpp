#include "Persistence/ContentKeys.h"

#include "Core/DateText.h"
#include "Core/Json.h"
#include "Core/Sha256.h"
#include "Core/Uuid.h"
#include "Drawing/Stroke.h"

#include <algorithm>

namespace tessaly {

namespace {

int64_t keyOfText(const QString &text)
{
    const QByteArray digest = Sha256::hash(text.toUtf8());
    uint64_t key = 0;
    for (int i = 0; i < 8; ++i)
        key = (key << 8) | uint8_t(digest[i]);
    return int64_t(key);
}

// The edit time as every device writes it: first through the database's date text and back
// (a date that cannot take that form stays as it is), then in milliseconds since 1970. A date
// here holds whole milliseconds, so the product of seconds and 1000 is already an integer;
// finer digits from outside are rounded, half away from zero, where they become a date
// (ScreenshotRow::dateFromValue, dateFromReferenceSeconds). An invalid date counts as none.
QString editComponent(const std::optional<QDateTime> &editedAt)
{
    if (!editedAt || !editedAt->isValid())
        return QStringLiteral("-");
    const QDateTime normalised = parseDatabaseDateText(databaseDateText(*editedAt)).value_or(*editedAt);
    return QString::number(normalised.toMSecsSinceEpoch());
}

} // namespace

QString contentKeyText(const QUuid &id, const QByteArray &sha256)
{
    return uuidText(id) + QLatin1Char(':') + QString::fromLatin1(sha256.toHex());
}

QString indexContentKeyText(const QUuid &id, const QByteArray &sha256,
    const std::optional<QDateTime> &editedAt, const std::optional<QString> &annotationsJSON)
{
    return contentKeyText(id, sha256) + QLatin1Char(':') + editComponent(editedAt) + QLatin1Char(':')
        + redactionAnnotationsJSON(annotationsJSON);
}

int64_t contentKey(const QUuid &id, const QByteArray &sha256)
{
    return keyOfText(contentKeyText(id, sha256));
}

int64_t indexContentKey(const QUuid &id, const QByteArray &sha256, const std::optional<QDateTime> &editedAt,
    const std::optional<QString> &annotationsJSON)
{
    return keyOfText(indexContentKeyText(id, sha256, editedAt, annotationsJSON));
}

int64_t indexContentKey(const Screenshot &shot)
{
    return indexContentKey(shot.id(), shot.sha256, shot.editedAt, annotationsJSONString(shot));
}

QString redactionAnnotationsJSON(const std::optional<QString> &annotationsJSON)
{
    if (!annotationsJSON || annotationsJSON->isEmpty())
        return QString();
    const QString &text = *annotationsJSON;
    // A lone surrogate has no UTF-8 form: the text is hashed as it is rather than lossily.
    if (!text.isValidUtf16())
        return text;
    Result<FailableStrokes> decoded = decodeStrokesJSON(text.toUtf8());
    if (!decoded || decoded->droppedCount > 0)
        return text;
    std::vector<Stroke> kept;
    std::copy_if(
        decoded->strokes.begin(), decoded->strokes.end(), std::back_inserter(kept), [](const Stroke &stroke) {
            return stroke.tool == Stroke::Tool::redact || stroke.decodedUnknownTool();
        });
    if (kept.empty())
        return QString();
    // The stroke encoder writes every key in one fixed order (an unknown-tool stroke in the
    // order it was read), so equal strokes give equal bytes on every device.
    Result<QByteArray> encoded = encodeStrokesJSON(kept);
    if (!encoded)
        return text;
    return QString::fromUtf8(*encoded);
}

std::optional<QString> annotationsJSONString(const Screenshot &shot)
{
    if (!shot.annotations && !shot.annotationsUnreadable)
        return std::nullopt;
    JsonValue::Array elements;
    if (shot.annotations) {
        elements.reserve(shot.annotations->size() + 1);
        for (const Stroke &stroke : *shot.annotations)
            elements.push_back(stroke.toJson());
    }
    if (shot.annotationsUnreadable)
        elements.push_back(JsonValue());
    Result<QByteArray> encoded = writeJson(JsonValue(std::move(elements)), JsonWriteOptions::compact());
    if (!encoded)
        return std::nullopt;
    return QString::fromUtf8(*encoded);
}

} // namespace tessaly

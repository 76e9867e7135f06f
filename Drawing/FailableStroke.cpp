// Reading and writing whole annotation arrays, and the redaction test on stored JSON.

#include "Drawing/Stroke.h"

#include <algorithm>

namespace tessaly {

FailableStroke FailableStroke::fromJson(const JsonValue &json)
{
    // The reason is dropped on purpose: readers only compare counts.
    Result<Stroke> stroke = Stroke::fromJson(json);
    if (!stroke)
        return {};
    return { std::move(*stroke) };
}

Result<FailableStrokes> decodeFailableStrokes(const JsonValue &json)
{
    const JsonValue::Array *elements = json.toArray();
    if (!elements)
        return makeError(QStringLiteral("Annotations: not an array"));
    FailableStrokes result;
    result.strokes.reserve(elements->size());
    for (const JsonValue &element : *elements) {
        FailableStroke failable = FailableStroke::fromJson(element);
        if (failable.stroke)
            result.strokes.push_back(std::move(*failable.stroke));
        else
            ++result.droppedCount;
    }
    return result;
}

Result<FailableStrokes> decodeStrokesJSON(QByteArrayView utf8)
{
    Result<JsonValue> json = parseJson(utf8);
    if (!json)
        return json.error();
    return decodeFailableStrokes(*json);
}

Result<QByteArray> encodeStrokesJSON(const std::vector<Stroke> &strokes)
{
    JsonValue::Array elements;
    elements.reserve(strokes.size());
    for (const Stroke &stroke : strokes)
        elements.push_back(stroke.toJson());
    return writeJson(JsonValue(std::move(elements)), JsonWriteOptions::compact());
}

bool annotationsJSONHasRedactions(const std::optional<QString> &json)
{
    if (!json || json->isEmpty())
        return false;
    // Text that cannot become UTF-8 cannot be checked, so it counts as redacted.
    if (!json->isValidUtf16())
        return true;
    Result<FailableStrokes> decoded = decodeStrokesJSON(json->toUtf8());
    if (!decoded || decoded->droppedCount > 0)
        return true;
    return std::any_of(decoded->strokes.begin(), decoded->strokes.end(), [](const Stroke &stroke) {
        return stroke.tool == Stroke::Tool::redact || stroke.decodedUnknownTool();
    });
}

} // namespace tessaly

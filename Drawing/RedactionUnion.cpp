#include "Drawing/RedactionUnion.h"

#include "Core/Json.h"
#include "Core/Uuid.h"
#include "Drawing/Stroke.h"

#include <QSet>
#include <QUuid>

#include <vector>

namespace tessaly {

namespace {

// The key every element that is no stroke shares: one of them stands for all.
const QString &unreadableKey()
{
    static const QString key = QStringLiteral("unreadable");
    return key;
}

struct Element {
    JsonValue json;
    std::optional<Stroke> stroke;
};

// The elements of an annotations text; none for no text, absent when it is not a JSON array.
std::optional<std::vector<Element>> elementsOf(const std::optional<QString> &text)
{
    std::vector<Element> elements;
    if (!text || text->isEmpty())
        return elements;
    if (!text->isValidUtf16())
        return std::nullopt;
    Result<JsonValue> parsed = parseJson(text->toUtf8());
    if (!parsed || !parsed->isArray())
        return std::nullopt;
    for (const JsonValue &json : *parsed->toArray())
        elements.push_back({ json, FailableStroke::fromJson(json).stroke });
    return elements;
}

// What makes a redaction the same redaction: its kind and where it lies. None for a stroke that
// is no redaction.
std::optional<QString> redactionKey(const Element &element)
{
    if (!element.stroke)
        return unreadableKey();
    const Stroke &stroke = *element.stroke;
    if (stroke.tool != Stroke::Tool::redact && !stroke.decodedUnknownTool())
        return std::nullopt;
    const JsonValue written = stroke.toJson();
    JsonValue::Array points;
    points.reserve(stroke.points.size() * 2);
    for (const StrokePoint &point : stroke.points) {
        points.push_back(JsonValue(point.x));
        points.push_back(JsonValue(point.y));
    }
    const JsonValue *tool = written.find(u"tool");
    const JsonValue *mask = written.find(u"redactMask");
    const JsonValue key(JsonValue::Array {
        tool ? *tool : JsonValue(), JsonValue(std::move(points)), mask ? *mask : JsonValue() });
    const Result<QByteArray> text = writeJson(key, JsonWriteOptions::compact());
    // Points that cannot be written (not finite) name nothing; such a stroke is kept as an
    // unreadable element would be.
    return text ? QString::fromUtf8(*text) : unreadableKey();
}

} // namespace

RedactionUnion RedactionUnion::of(const std::optional<QString> &kept, const std::optional<QString> &other)
{
    RedactionUnion unchanged { kept, 0 };
    const std::optional<std::vector<Element>> keptElements = elementsOf(kept);
    if (!keptElements)
        return unchanged;
    std::vector<Element> otherElements;
    if (std::optional<std::vector<Element>> read = elementsOf(other))
        otherElements = std::move(*read);
    else
        otherElements.push_back({ JsonValue(), std::nullopt });
    if (otherElements.empty())
        return unchanged;

    QSet<QString> held;
    QSet<QUuid> ids;
    JsonValue::Array merged;
    merged.reserve(keptElements->size() + otherElements.size());
    for (const Element &element : *keptElements) {
        if (const std::optional<QString> key = redactionKey(element))
            held.insert(*key);
        if (element.stroke)
            ids.insert(element.stroke->id());
        merged.push_back(element.json);
    }
    int added = 0;
    for (const Element &element : otherElements) {
        const std::optional<QString> key = redactionKey(element);
        if (!key || held.contains(*key))
            continue;
        held.insert(*key);
        ++added;
        if (!element.stroke) {
            merged.push_back(JsonValue());
            continue;
        }
        JsonValue json = element.stroke->toJson();
        QUuid id = element.stroke->id();
        if (ids.contains(id)) {
            id = QUuid::createUuidV5(id, key->toUtf8());
            json.insert(QStringLiteral("id"), JsonValue(uuidText(id)));
        }
        ids.insert(id);
        merged.push_back(std::move(json));
    }
    if (added == 0)
        return unchanged;
    const Result<QByteArray> text = writeJson(JsonValue(std::move(merged)), JsonWriteOptions::compact());
    if (!text)
        return unchanged;
    return { QString::fromUtf8(*text), added };
}

} // namespace tessaly

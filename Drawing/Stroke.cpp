/*
 * Converts annotation strokes to and from JSON objects, and compares and hashes them. fromJson
 * reads the required fields one at a time, stopping at the first that fails, then hands the
 * optional ones to readOptionalFields. A tool string that is not recognised makes the stroke keep
 * the object it was read from; toJson lays the current fields over that object, and
 * unknownToolExtras strips the same fields so that equality sees only the rest. The keys written
 * in toJson and those in editableKeys must therefore stay in step.
 */
#include "Drawing/Stroke.h"

#include "Core/Uuid.h"
#include "Drawing/JsonFieldReading.h"

#include <QHashFunctions>

#include <array>

namespace tessaly {

namespace {

constexpr const char *strokeType = "Stroke";

// Keys whose values come from the stroke's fields when it is written. Everything else of an
// unknown-tool stroke's object, its tool string included, is written back as it was read.
constexpr std::array<const char16_t *, 9> editableKeys {
    u"id",
    u"points",
    u"color",
    u"lineWidth",
    u"text",
    u"redactStyle",
    u"shapeKind",
    u"filled",
    u"redactMask",
};

Result<QUuid> readId(const JsonValue &object)
{
    const JsonValue *value = object.find(u"id");
    if (!value)
        return jsonfield::missing(strokeType, u"id");
    const std::optional<QString> text = value->toString();
    const std::optional<QUuid> id = text ? parseUuid(*text) : std::nullopt;
    if (!id)
        return jsonfield::mistyped(strokeType, u"id", "a UUID");
    return *id;
}

Result<std::vector<StrokePoint>> readPoints(const JsonValue &object)
{
    const JsonValue *value = object.find(u"points");
    if (!value)
        return jsonfield::missing(strokeType, u"points");
    const JsonValue::Array *elements = value->toArray();
    if (!elements)
        return jsonfield::mistyped(strokeType, u"points", "an array");
    std::vector<StrokePoint> points;
    points.reserve(elements->size());
    // One bad point fails the whole stroke with that point's own error, while an empty array is
    // accepted.
    for (const JsonValue &element : *elements) {
        Result<StrokePoint> point = StrokePoint::fromJson(element);
        if (!point)
            return point.error();
        points.push_back(*point);
    }
    return points;
}

Result<CodableColor> readColor(const JsonValue &object)
{
    const JsonValue *value = object.find(u"color");
    if (!value)
        return jsonfield::missing(strokeType, u"color");
    return CodableColor::fromJson(*value);
}

// Removing matters for an unknown-tool stroke, whose object may still hold the value it was read
// with; without it, a cleared field would come back on the next read. T is named at each call
// because it cannot be deduced from a lambda.
template<class T>
void setOrRemove(
    JsonValue &object, const char16_t *key, const std::optional<T> &value, JsonValue (*write)(const T &))
{
    if (value)
        object.insert(QString::fromUtf16(key), write(*value));
    else
        object.remove(QStringView(key));
}

} // namespace

Stroke::Stroke(QUuid id, std::vector<StrokePoint> points, CodableColor color, double lineWidth, Tool tool,
    std::optional<QString> text, std::optional<RedactStyle> redactStyle, std::optional<ShapeKind> shapeKind,
    std::optional<bool> filled, std::optional<RedactMask> redactMask)
    : points(std::move(points))
    , color(color)
    , lineWidth(lineWidth)
    , tool(tool)
    , text(std::move(text))
    , redactStyle(redactStyle)
    , shapeKind(shapeKind)
    , filled(filled)
    , redactMask(std::move(redactMask))
    , m_id(id)
{
}

JsonValue Stroke::toJson() const
{
    // A known stroke is built key by key in the stored order. An unknown-tool stroke starts
    // from its own object, so its original tool and any keys of a newer version survive.
    JsonValue object = m_unknownToolJson.value_or(JsonValue::object());
    JsonValue::Array pointValues;
    pointValues.reserve(points.size());
    for (const StrokePoint &point : points)
        pointValues.push_back(point.toJson());
    object.insert(QStringLiteral("id"), JsonValue(uuidText(m_id)));
    object.insert(QStringLiteral("points"), JsonValue(std::move(pointValues)));
    object.insert(QStringLiteral("color"), color.toJson());
    object.insert(QStringLiteral("lineWidth"), JsonValue(lineWidth));
    // An unknown-tool stroke has its tool set to pen on reading, and writing that would replace
    // the original name and lose the sign that it may be a redaction.
    if (!m_unknownToolJson)
        object.insert(QStringLiteral("tool"), JsonValue(toString(tool)));
    setOrRemove<QString>(object, u"text", text, [](const QString &v) { return JsonValue(v); });
    setOrRemove<RedactStyle>(
        object, u"redactStyle", redactStyle, [](const RedactStyle &v) { return JsonValue(toString(v)); });
    setOrRemove<ShapeKind>(
        object, u"shapeKind", shapeKind, [](const ShapeKind &v) { return JsonValue(toString(v)); });
    setOrRemove<bool>(object, u"filled", filled, [](const bool &v) { return JsonValue(v); });
    setOrRemove<RedactMask>(
        object, u"redactMask", redactMask, [](const RedactMask &v) { return v.toJson(); });
    return object;
}

Result<Stroke> Stroke::fromJson(const JsonValue &json)
{
    if (!json.isObject())
        return makeError(QStringLiteral("Stroke: not an object"));
    const JsonValue *toolValue = json.find(u"tool");
    if (!toolValue)
        return jsonfield::missing(strokeType, u"tool");
    const std::optional<QString> toolText = toolValue->toString();
    if (!toolText)
        return jsonfield::mistyped(strokeType, u"tool", "a string");
    const std::optional<Tool> knownTool = toolFromRawValue(*toolText);

    Result<QUuid> id = readId(json);
    if (!id)
        return id.error();
    Result<std::vector<StrokePoint>> points = readPoints(json);
    if (!points)
        return points.error();
    Result<CodableColor> color = readColor(json);
    if (!color)
        return color.error();
    Result<double> lineWidth = jsonfield::requiredDouble(json, u"lineWidth", strokeType);
    if (!lineWidth)
        return lineWidth.error();

    // An unknown tool may be a newer version's redaction: read as a pen stroke for drawing,
    // but keep the object so that it is written back as it came.
    Stroke stroke(*id, std::move(*points), *color, *lineWidth, knownTool.value_or(Tool::pen));
    if (!knownTool)
        stroke.m_unknownToolJson = json;
    // A mistyped optional field fails the whole stroke, even one of an unknown tool. In a stored
    // array the element then counts as unreadable, which annotationsJSONHasRedactions treats as a
    // redaction.
    if (Result<void> optionals = stroke.readOptionalFields(json); !optionals)
        return optionals.error();
    return stroke;
}

Result<void> Stroke::readOptionalFields(const JsonValue &object)
{
    if (const JsonValue *value = jsonfield::optionalValue(object, u"text")) {
        text = value->toString();
        if (!text)
            return jsonfield::mistyped(strokeType, u"text", "a string");
    }
    // An unknown style string still reads, as blur, so only a value that is no string fails.
    if (const JsonValue *value = jsonfield::optionalValue(object, u"redactStyle")) {
        Result<RedactStyle> style = redactStyleFromJson(*value);
        if (!style)
            return style.error();
        redactStyle = *style;
    }
    if (const JsonValue *value = jsonfield::optionalValue(object, u"shapeKind")) {
        Result<ShapeKind> kind = shapeKindFromJson(*value);
        if (!kind)
            return kind.error();
        shapeKind = *kind;
    }
    if (const JsonValue *value = jsonfield::optionalValue(object, u"filled")) {
        // The test below asks whether a Boolean was read, not what it says, so a stored false
        // passes.
        filled = value->toBool();
        if (!filled)
            return jsonfield::mistyped(strokeType, u"filled", "a Boolean");
    }
    // There is no error path: an unreadable mask is set as an invalid 0 x 0 one, with which
    // applyMask returns the patch whole, so the entire box stays hidden.
    if (const JsonValue *value = jsonfield::optionalValue(object, u"redactMask"))
        redactMask = RedactMask::fromJson(*value);
    return {};
}

// What remains is the tool string and the unrecognised keys: an object with id, points, tool and
// glow leaves tool and glow. The editable keys go because the kept object still has the values
// first read, which may differ from the current fields.
JsonValue Stroke::unknownToolExtras() const
{
    if (!m_unknownToolJson)
        return {};
    JsonValue extras = *m_unknownToolJson;
    for (const char16_t *key : editableKeys)
        extras.remove(QStringView(key));
    return extras;
}

bool operator==(const Stroke &a, const Stroke &b)
{
    // Two known strokes both give an empty extras value. The extras are built last, so && spares
    // their copies when an earlier field differs.
    return a.m_id == b.m_id && a.points == b.points && a.color == b.color && a.lineWidth == b.lineWidth
        && a.tool == b.tool && a.text == b.text && a.redactStyle == b.redactStyle
        && a.shapeKind == b.shapeKind && a.filled == b.filled && a.redactMask == b.redactMask
        && a.decodedUnknownTool() == b.decodedUnknownTool() && a.unknownToolExtras() == b.unknownToolExtras();
}

size_t qHash(const Stroke &stroke, size_t seed) noexcept
{
    const auto optionalHash = [](const auto &value) -> size_t { return value ? qHash(*value, 1) : 0; };
    const double lineWidth = stroke.lineWidth == 0 ? 0.0 : stroke.lineWidth; // -0.0 == +0.0
    // The extras are left out of the hash, so strokes differing only there collide, which is
    // allowed; strokes that are equal still hash alike.
    seed = qHashMulti(seed, stroke.id(), stroke.color, lineWidth, static_cast<int>(stroke.tool),
        stroke.decodedUnknownTool());
    seed = qHashRange(stroke.points.begin(), stroke.points.end(), seed);
    // Adding one keeps a set first value apart from an absent one: absent gives 0, blur 1 and
    // solid 3; filled gives 1 for false and 2 for true.
    const auto enumHash
        = [](const auto &value) -> size_t { return value ? static_cast<size_t>(*value) + 1 : 0; };
    return qHashMulti(seed, optionalHash(stroke.text), enumHash(stroke.redactStyle),
        enumHash(stroke.shapeKind), enumHash(stroke.filled), optionalHash(stroke.redactMask));
}

} // namespace tessaly

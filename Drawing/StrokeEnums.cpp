// Raw strings of the stroke enums and their tolerant JSON readers.

#include "Drawing/Stroke.h"

#include <array>
#include <utility>

namespace tessaly {

namespace {

// Raw values equal the case names; the tables follow the declaration order.
constexpr std::array<std::pair<Stroke::Tool, const char16_t *>, 10> toolNames { {
    { Stroke::Tool::select, u"select" },
    { Stroke::Tool::pen, u"pen" },
    { Stroke::Tool::highlighter, u"highlighter" },
    { Stroke::Tool::arrow, u"arrow" },
    { Stroke::Tool::shape, u"shape" },
    { Stroke::Tool::text, u"text" },
    { Stroke::Tool::redact, u"redact" },
    { Stroke::Tool::crop, u"crop" },
    { Stroke::Tool::number, u"number" },
    { Stroke::Tool::objectRedact, u"objectRedact" },
} };

// Both directions read this table: a style without a row would become an empty string in toString
// and an unknown name when read back.
constexpr std::array<std::pair<Stroke::RedactStyle, const char16_t *>, 3> redactStyleNames { {
    { Stroke::RedactStyle::blur, u"blur" },
    { Stroke::RedactStyle::pixelate, u"pixelate" },
    { Stroke::RedactStyle::solid, u"solid" },
} };

constexpr std::array<std::pair<Stroke::ShapeKind, const char16_t *>, 3> shapeKindNames { {
    { Stroke::ShapeKind::rectangle, u"rectangle" },
    { Stroke::ShapeKind::ellipse, u"ellipse" },
    { Stroke::ShapeKind::line, u"line" },
} };

// Scans the table from the front, and the first match wins. A value with no row gives a null
// QString, not an error.
template<class Enum, size_t N>
QString nameOf(const std::array<std::pair<Enum, const char16_t *>, N> &table, Enum value)
{
    for (const auto &[candidate, name] : table) {
        if (candidate == value)
            return QString::fromUtf16(name);
    }
    return {};
}

// The reverse of nameOf. The comparison is exact and case-sensitive: "pen" gives Tool::pen, while
// "Pen" or "pen " gives nullopt.
template<class Enum, size_t N>
std::optional<Enum> caseNamed(const std::array<std::pair<Enum, const char16_t *>, N> &table, QStringView raw)
{
    for (const auto &[value, name] : table) {
        if (raw == QStringView(name))
            return value;
    }
    return std::nullopt;
}

// Separates two kinds of bad input. JSON that is not a string is an error naming the type, while a
// string that match does not know quietly becomes the fallback. For a redaction style, the number
// 3 fails but "smear" reads as blur.
template<class Enum>
Result<Enum> tolerantRead(
    const JsonValue &json, std::optional<Enum> (*match)(QStringView), Enum fallback, const char *what)
{
    const std::optional<QString> raw = json.toString();
    if (!raw)
        return makeError(QStringLiteral("%1: not a string").arg(QLatin1String(what)));
    return match(*raw).value_or(fallback);
}

} // namespace

QString toString(Stroke::Tool tool)
{
    return nameOf(toolNames, tool);
}

QString toString(Stroke::RedactStyle style)
{
    return nameOf(redactStyleNames, style);
}

QString toString(Stroke::ShapeKind kind)
{
    return nameOf(shapeKindNames, kind);
}

// Unlike toolFromJson, this leaves an unknown name visible as nullopt, so a caller can tell it
// from a real "pen".
std::optional<Stroke::Tool> toolFromRawValue(QStringView raw)
{
    return caseNamed(toolNames, raw);
}

std::optional<Stroke::RedactStyle> redactStyleFromRawValue(QStringView raw)
{
    return caseNamed(redactStyleNames, raw);
}

std::optional<Stroke::ShapeKind> shapeKindFromRawValue(QStringView raw)
{
    return caseNamed(shapeKindNames, raw);
}

Result<Stroke::Tool> toolFromJson(const JsonValue &json)
{
    // Outside a stroke there is nothing to carry the unknown-tool flag.
    return tolerantRead(json, &toolFromRawValue, Stroke::Tool::pen, "Stroke.Tool");
}

// The fallback is the style redactOne also uses for a stroke that has none, so an unknown style
// still hides its pixels.
Result<Stroke::RedactStyle> redactStyleFromJson(const JsonValue &json)
{
    return tolerantRead(json, &redactStyleFromRawValue, Stroke::RedactStyle::blur, "Stroke.RedactStyle");
}

// Falls back to rectangle, which is also what drawShape takes when a stroke has no kind.
Result<Stroke::ShapeKind> shapeKindFromJson(const JsonValue &json)
{
    return tolerantRead(json, &shapeKindFromRawValue, Stroke::ShapeKind::rectangle, "Stroke.ShapeKind");
}

} // namespace tessaly

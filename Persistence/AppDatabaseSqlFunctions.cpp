#include "Persistence/AppDatabaseSqlFunctions.h"

#include "Core/Json.h"
#include "Drawing/Stroke.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "VisionTypes/Screenshot.h"
#include "VisionTypes/UnicodeText.h"

#include <QStringDecoder>

#include <cmath>
#include <cstring>

namespace tessaly {

namespace {

std::optional<QString> validUtf8(const QByteArray &bytes)
{
    // Stateless and keeping a leading byte-order mark: the bytes are read as they are.
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The bytes of a vector argument: a BLOB as is, TEXT as its UTF-8 form, nothing otherwise.
std::optional<QByteArrayView> vectorBytes(const SqlFunctionArguments &arguments, int index)
{
    switch (arguments.type(index)) {
    case SqlValue::Type::Blob:
    case SqlValue::Type::Text:
        return arguments.bytes(index);
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<QString> AppDatabaseSqlFunctions::argumentText(const SqlValue &value)
{
    switch (value.type()) {
    case SqlValue::Type::Text:
        return value.toText();
    case SqlValue::Type::Blob:
        return validUtf8(value.toBlob());
    default:
        return std::nullopt;
    }
}

SqlValue AppDatabaseSqlFunctions::lower(const SqlValue &value)
{
    const std::optional<QString> text = argumentText(value);
    if (!text)
        return {};
    return SqlValue(unicode::lowercased(*text));
}

SqlValue AppDatabaseSqlFunctions::fallbackTitle(const SqlValue &value)
{
    std::optional<QDateTime> when;
    if (value.type() == SqlValue::Type::Blob) {
        if (const std::optional<QString> text = validUtf8(value.toBlob()))
            when = ScreenshotRow::dateFromValue(SqlValue(*text));
    } else {
        when = ScreenshotRow::dateFromValue(value);
    }
    if (!when)
        return {};
    return SqlValue(unicode::lowercased(Screenshot::fallbackTitle(*when)));
}

SqlValue AppDatabaseSqlFunctions::foldTags(const SqlValue &value)
{
    const std::optional<QString> text = argumentText(value);
    if (!text)
        return {};
    const Result<JsonValue> json = parseJson(text->toUtf8());
    if (!json)
        return {};
    const JsonValue::Array *array = json->toArray();
    if (!array)
        return {};
    QStringList tags;
    tags.reserve(qsizetype(array->size()));
    for (const JsonValue &element : *array) {
        std::optional<QString> tag = element.toString();
        if (!tag)
            return {};
        tags.append(std::move(*tag));
    }
    return SqlValue(unicode::lowercased(tags.join(QLatin1Char(' '))));
}

SqlValue AppDatabaseSqlFunctions::hasRedactions(const SqlValue &value)
{
    return SqlValue(int64_t(annotationsJSONHasRedactions(argumentText(value)) ? 1 : 0));
}

namespace {

// Steps 4 and 5 of the similarity over any element access, so that the byte form can read its
// floats in place (SQLite gives no alignment guarantee for a value's bytes) without a copy.
template<class At>
double cosineOf(size_t n, At at)
{
    float dot = 0, p = 0, q = 0;
    for (size_t i = 0; i < n; ++i) {
        const float x = at(0, i);
        const float y = at(1, i);
        const float xy = x * y;
        const float xx = x * x;
        const float yy = y * y;
        dot += xy;
        p += xx;
        q += yy;
    }
    const float m = std::sqrt(p) * std::sqrt(q);
    if (!(m > 0))
        return 0.0;
    const float result = dot / m;
    // SQLite would turn a NaN result into NULL; infinities inside a vector give one here.
    return std::isfinite(result) ? double(result) : 0.0;
}

} // namespace

double AppDatabaseSqlFunctions::cosineSimilarity(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size() || a.isEmpty() || a.size() % 4 != 0)
        return 0.0;
    const char *bytes[2] = { a.data(), b.data() };
    return cosineOf(size_t(a.size() / 4), [&](int which, size_t i) {
        float value;
        std::memcpy(&value, bytes[which] + i * sizeof(float), sizeof(float));
        return value;
    });
}

double AppDatabaseSqlFunctions::cosineSimilarity(std::span<const float> a, std::span<const float> b)
{
    if (a.size() != b.size())
        return 0.0;
    const std::span<const float> vectors[2] = { a, b };
    return cosineOf(a.size(), [&](int which, size_t i) { return vectors[which][i]; });
}

void AppDatabaseSqlFunctions::registerAll(SqlConnection &db)
{
    db.createFunction(QStringLiteral("tessalyLower"), 1,
        [](const SqlFunctionArguments &arguments) { return lower(arguments.value(0)); });
    db.createFunction(QStringLiteral("tessalyFallbackTitle"), 1,
        [](const SqlFunctionArguments &arguments) { return fallbackTitle(arguments.value(0)); });
    db.createFunction(QStringLiteral("tessalyFoldTags"), 1,
        [](const SqlFunctionArguments &arguments) { return foldTags(arguments.value(0)); });
    db.createFunction(QStringLiteral("tessalyHasRedactions"), 1,
        [](const SqlFunctionArguments &arguments) { return hasRedactions(arguments.value(0)); });
    db.createFunction(
        QStringLiteral("tessalyCosineSimilarity"), 2, [](const SqlFunctionArguments &arguments) {
            const std::optional<QByteArrayView> a = vectorBytes(arguments, 0);
            if (!a)
                return SqlValue(0.0);
            const std::optional<QByteArrayView> b = vectorBytes(arguments, 1);
            if (!b)
                return SqlValue(0.0);
            return SqlValue(cosineSimilarity(*a, *b));
        });
}

} // namespace tessaly

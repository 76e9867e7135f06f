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

// Eight floats handled as one value: the compiler turns the loop below into vector instructions
// (two SSE registers or one AVX register), which a plain float loop never gets, since reordering
// its additions would change the result.
using Lanes = float __attribute__((vector_size(8 * sizeof(float))));
constexpr size_t laneCount = sizeof(Lanes) / sizeof(float);

struct DotAndNorm {
    float dot = 0;
    float norm = 0; // the squared length of the row
};

// The dot product of a row of floats (its bytes, read in place: SQLite gives no alignment
// guarantee) with the query, and the row's squared length, in one pass.
DotAndNorm dotAndNorm(const char *row, const float *query, size_t n)
{
    Lanes dot = {};
    Lanes norm = {};
    size_t i = 0;
    for (; i + laneCount <= n; i += laneCount) {
        Lanes x;
        Lanes y;
        std::memcpy(&x, row + i * sizeof(float), sizeof(Lanes));
        std::memcpy(&y, query + i, sizeof(Lanes));
        dot += x * y;
        norm += x * x;
    }
    DotAndNorm sum;
    for (size_t lane = 0; lane < laneCount; ++lane) {
        sum.dot += dot[lane];
        sum.norm += norm[lane];
    }
    for (; i < n; ++i) {
        float x;
        std::memcpy(&x, row + i * sizeof(float), sizeof(float));
        sum.dot += x * query[i];
        sum.norm += x * x;
    }
    return sum;
}

} // namespace

AppDatabaseSqlFunctions::CosineQuery::CosineQuery(QByteArrayView query)
{
    if (query.isEmpty() || query.size() % qsizetype(sizeof(float)) != 0)
        return;
    m_vector.resize(size_t(query.size()) / sizeof(float));
    std::memcpy(m_vector.data(), query.data(), size_t(query.size()));
    m_norm = dotAndNorm(query.data(), m_vector.data(), m_vector.size()).norm;
}

double AppDatabaseSqlFunctions::CosineQuery::similarity(QByteArrayView row) const
{
    if (m_vector.empty() || size_t(row.size()) != m_vector.size() * sizeof(float))
        return 0.0;
    const DotAndNorm sum = dotAndNorm(row.data(), m_vector.data(), m_vector.size());
    const float m = std::sqrt(sum.norm) * std::sqrt(m_norm);
    if (!(m > 0))
        return 0.0;
    const float result = sum.dot / m;
    // SQLite would turn a NaN result into NULL; infinities inside a vector give one here.
    return std::isfinite(result) ? double(result) : 0.0;
}

double AppDatabaseSqlFunctions::cosineSimilarity(QByteArrayView a, QByteArrayView b)
{
    return CosineQuery(b).similarity(a);
}

double AppDatabaseSqlFunctions::cosineSimilarity(std::span<const float> a, std::span<const float> b)
{
    return cosineSimilarity(QByteArrayView(reinterpret_cast<const char *>(a.data()), qsizetype(a.size_bytes())),
        QByteArrayView(reinterpret_cast<const char *>(b.data()), qsizetype(b.size_bytes())));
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

/*
 * Converts a stroke point to and from a JSON object with three numeric fields, and hashes it in
 * step with its equality. Reading uses the same keys as writing, so a new field has to be added to
 * both and to the hash.
 */
#include "Drawing/StrokePoint.h"

#include "Drawing/JsonFieldReading.h"

#include <QHashFunctions>

namespace tessaly {

JsonValue StrokePoint::toJson() const
{
    return JsonValue(JsonValue::Object { { QStringLiteral("x"), JsonValue(x) },
        { QStringLiteral("y"), JsonValue(y) }, { QStringLiteral("pressure"), JsonValue(pressure) } });
}

Result<StrokePoint> StrokePoint::fromJson(const JsonValue &json)
{
    if (!json.isObject())
        return makeError(QStringLiteral("StrokePoint: not an object"));
    StrokePoint point;
    for (auto [key, field] : { std::pair { u"x", &point.x }, std::pair { u"y", &point.y },
             std::pair { u"pressure", &point.pressure } }) {
        // The first field that fails ends the read with its own error, so a partly filled point is
        // never returned.
        Result<double> number = jsonfield::requiredDouble(json, key, "StrokePoint");
        if (!number)
            return number.error();
        *field = *number;
    }
    return point;
}

size_t qHash(const StrokePoint &point, size_t seed) noexcept
{
    // -0.0 == +0.0, so both must hash as +0.0.
    const auto zeroed = [](double v) { return v == 0 ? 0.0 : v; };
    return qHashMulti(seed, zeroed(point.x), zeroed(point.y), zeroed(point.pressure));
}

} // namespace tessaly

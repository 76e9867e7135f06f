/*
 * Turns ink colours into JSON and back, hashes them, and defines the default ink and the palette.
 * Writing widens each float through its decimal text, and reading checks the range before
 * narrowing, so a finite component survives the round trip. Failures travel back as the error of a
 * Result.
 */
#include "Drawing/CodableColor.h"

#include "Drawing/JsonFieldReading.h"

#include <QHashFunctions>

#include <charconv>
#include <cmath>
#include <limits>

namespace tessaly {

namespace {

// The double whose shortest text is the float's shortest text, so that 0.231f is written
// as 0.231 and reads back as the same float.
double shortestDouble(float value)
{
    // Infinities and NaN have no decimal digits to shorten, so they skip the text step.
    if (!std::isfinite(value))
        return value;
    // The shortest text of a float is far below 64 characters, so the conversion cannot run out of
    // room. It is not null-terminated, hence written.ptr as the end when parsing.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double widened = value;
    std::from_chars(buffer, written.ptr, widened);
    return widened;
}

Result<float> requiredFloat(const JsonValue &object, QStringView key)
{
    Result<double> number = jsonfield::requiredDouble(object, key, "CodableColor");
    if (!number)
        return number.error();
    // Must come before the cast: converting a double beyond the float range is undefined behaviour
    // in C++. For example, 1e39 is refused here, as the largest float is about 3.4e38.
    if (std::fabs(*number) > std::numeric_limits<float>::max())
        return jsonfield::mistyped("CodableColor", key, "within the 32-bit float range");
    return static_cast<float>(*number);
}

} // namespace

// These numbers are repeated as the first palette entry, so change both together.
const CodableColor defaultAnnotationColor { 1.0f, 0.231f, 0.188f, 1.0f };

const std::vector<CodableColor> annotationColorPalette {
    { 1.0f, 0.231f, 0.188f, 1.0f }, // red
    { 1.0f, 0.58f, 0.0f, 1.0f }, // orange
    { 1.0f, 0.8f, 0.0f, 1.0f }, // yellow
    { 0.2f, 0.78f, 0.35f, 1.0f }, // green
    { 0.0f, 0.48f, 1.0f, 1.0f }, // blue
    { 0.69f, 0.32f, 0.87f, 1.0f }, // purple
    { 0.0f, 0.0f, 0.0f, 1.0f }, // black
    { 1.0f, 1.0f, 1.0f, 1.0f }, // white
};

// The keys must match those fromJson looks up.
JsonValue CodableColor::toJson() const
{
    return JsonValue(JsonValue::Object { { QStringLiteral("red"), JsonValue(shortestDouble(red)) },
        { QStringLiteral("green"), JsonValue(shortestDouble(green)) },
        { QStringLiteral("blue"), JsonValue(shortestDouble(blue)) },
        { QStringLiteral("alpha"), JsonValue(shortestDouble(alpha)) } });
}

Result<CodableColor> CodableColor::fromJson(const JsonValue &json)
{
    if (!json.isObject())
        return makeError(QStringLiteral("CodableColor: not an object"));
    CodableColor color;
    // Pairs each key with the field it fills. The first component that fails ends the read, and
    // the partly filled local colour is dropped.
    for (auto [key, field] : { std::pair { u"red", &color.red }, std::pair { u"green", &color.green },
             std::pair { u"blue", &color.blue }, std::pair { u"alpha", &color.alpha } }) {
        Result<float> component = requiredFloat(json, key);
        if (!component)
            return component.error();
        *field = *component;
    }
    return color;
}

size_t qHash(const CodableColor &color, size_t seed) noexcept
{
    // -0.0f == +0.0f, so both must hash as +0.0f.
    const auto zeroed = [](float v) { return v == 0 ? 0.0f : v; };
    return qHashMulti(seed, zeroed(color.red), zeroed(color.green), zeroed(color.blue), zeroed(color.alpha));
}

} // namespace tessaly

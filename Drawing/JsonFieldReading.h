#pragma once

// Small readers shared by the annotation types: one keyed value of a JSON object, with the
// messages a log shows when a stored stroke is dropped.

#include "Core/Json.h"
#include "Core/Result.h"

#include <QString>

#include <cmath>
#include <optional>

namespace tessaly::jsonfield {

inline Error missing(const char *type, QStringView key)
{
    return makeError(QStringLiteral("%1: \"%2\" is missing").arg(QLatin1String(type), key));
}

inline Error mistyped(const char *type, QStringView key, const char *expected)
{
    return makeError(
        QStringLiteral("%1: \"%2\" is not %3").arg(QLatin1String(type), key, QLatin1String(expected)));
}

// A required number; integers and decimals alike. Non-finite values (an overflowing literal)
// are refused: nothing of this format can be written back with them.
inline Result<double> requiredDouble(const JsonValue &object, QStringView key, const char *type)
{
    const JsonValue *value = object.find(key);
    if (!value)
        return missing(type, key);
    const std::optional<double> number = value->toDouble();
    if (!number || !std::isfinite(*number))
        return mistyped(type, key, "a finite number");
    return *number;
}

// The value of an optional key; a key holding null counts as absent.
inline const JsonValue *optionalValue(const JsonValue &object, QStringView key)
{
    const JsonValue *value = object.find(key);
    return value && !value->isNull() ? value : nullptr;
}

} // namespace tessaly::jsonfield

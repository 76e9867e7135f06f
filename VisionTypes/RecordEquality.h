#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace tessaly {

// Comparison and hashing helpers shared by the record types.
//
// Text in the records compares by canonical equivalence: the same characters written with
// precomposed or combining code points are equal (a name typed on one machine equals the same
// name synced from another). Hashes go through the same normal form so that equal records hash
// alike.

inline bool textEquivalent(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

inline bool textEquivalent(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || textEquivalent(*a, *b);
}

inline size_t hashCombine(size_t seed, size_t value) noexcept
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

inline size_t hashText(const QString &text) noexcept
{
    return ::qHash(text.normalized(QString::NormalizationForm_D));
}

// -0.0 equals 0.0, so both must hash alike.
inline size_t hashDouble(double value) noexcept
{
    if (value == 0)
        value = 0;
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return ::qHash(quint64(bits));
}

inline size_t hashFloat(float value) noexcept
{
    if (value == 0)
        value = 0;
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return ::qHash(quint32(bits));
}

} // namespace tessaly

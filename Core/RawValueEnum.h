#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace tessaly {

// Enumerations whose cases travel as fixed texts ("raw values"). Each such enumeration
// specialises RawValues with its cases in declaration order:
//   template <> struct RawValues<Foo> { static constexpr std::array values{std::pair{Foo::a, "a"}, ...}; };
template<class E>
struct RawValues;

template<class E>
QString rawValue(E value)
{
    for (const auto &[candidate, text] : RawValues<E>::values) {
        if (candidate == value)
            return QString::fromLatin1(text);
    }
    return {};
}

// Exact, case-sensitive; absent for a text that names no case.
template<class E>
std::optional<E> fromRawValue(QStringView text)
{
    for (const auto &[candidate, raw] : RawValues<E>::values) {
        if (text == QLatin1String(raw))
            return candidate;
    }
    return std::nullopt;
}

// Every case, in declaration order.
template<class E>
std::vector<E> allCases()
{
    std::vector<E> cases;
    for (const auto &entry : RawValues<E>::values)
        cases.push_back(entry.first);
    return cases;
}

} // namespace tessaly

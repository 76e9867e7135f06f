#pragma once

#include "Core/RawValueEnum.h"

#include <QString>

#include <array>
#include <optional>

namespace tessaly {

// One piece of actionable data found in a screenshot's recognised text.
struct DetectedDataItem {
    // In declaration order, which is the order of kinds in every result.
    enum class Kind { code, password, iban, link, email, phone, address };

    Kind kind = Kind::code;
    // What copy and open actions use.
    QString value;
    // What is shown; equal to value for every kind but link.
    QString display;
    // Where the item was first found in the text, in UTF-16 code units. Not part of equality.
    qsizetype start = 0;
    qsizetype length = 0;

    // The kind's raw value, a colon and the value: "code:123456".
    QString id() const;


    friend bool operator==(const DetectedDataItem &a, const DetectedDataItem &b)
    {
        return a.kind == b.kind && a.value == b.value && a.display == b.display;
    }
};

template<>
struct RawValues<DetectedDataItem::Kind> {
    using Kind = DetectedDataItem::Kind;
    static constexpr std::array values { std::pair { Kind::code, "code" }, std::pair { Kind::password, "password" },
        std::pair { Kind::iban, "iban" }, std::pair { Kind::link, "link" }, std::pair { Kind::email, "email" },
        std::pair { Kind::phone, "phone" }, std::pair { Kind::address, "address" } };
};

inline QString DetectedDataItem::id() const
{
    return rawValue(kind) + u':' + value;
}

} // namespace tessaly

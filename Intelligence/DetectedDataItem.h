#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tessaly {

// One piece of actionable data found in a screenshot's recognised text.
struct DetectedDataItem {
    // In declaration order, which is the order of kinds in every result.
    enum class Kind { code, password, iban, link, email, phone, address };
    static constexpr std::array<Kind, 7> allKinds { Kind::code, Kind::password, Kind::iban, Kind::link, Kind::email,
        Kind::phone, Kind::address };

    Kind kind = Kind::code;
    // What copy and open actions use.
    QString value;
    // What is shown; equal to value for every kind but link.
    QString display;
    // Where the item was first found in the text, in UTF-16 code units. Not part of equality.
    qsizetype start = 0;
    qsizetype length = 0;

    // The kind's raw value, a colon and the value: "code:123456".
    QString id() const { return rawValue(kind) + u':' + value; }

    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(QStringView raw);

    friend bool operator==(const DetectedDataItem &a, const DetectedDataItem &b)
    {
        return a.kind == b.kind && a.value == b.value && a.display == b.display;
    }
};

} // namespace tessaly

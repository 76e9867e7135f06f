#pragma once

#include "Core/Json.h"
#include "Core/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

// The format that marks a photo-library adjustment as this program's own, and the data stored
// with it.
namespace tessaly::PhotoLibraryAdjustment {

inline constexpr QStringView formatIdentifier { u"halvrn7.tessaly.edit" };
inline constexpr QStringView formatVersion { u"1" };

// The adjustment data: which screenshot's edit was applied, and when. Stored as the JSON object
// {"screenshotID": upper-case UUID text, "appliedAt": seconds since 2001-01-01 UTC}.
struct Payload {
    QUuid screenshotID;
    QDateTime appliedAt;

    // The JSON bytes; absent when the payload cannot be written (an invalid time).
    std::optional<QByteArray> encoded() const;
    // Absent when the bytes are not such an object or a key is missing or mistyped.
    static std::optional<Payload> decoded(const QByteArray &data);

    JsonValue toJson() const;
    static Result<Payload> fromJson(const JsonValue &json);

    friend bool operator==(const Payload &a, const Payload &b)
    {
        return a.screenshotID == b.screenshotID && a.appliedAt == b.appliedAt;
    }
};

// True when the identifier is present and is ours.
bool isOwnFormat(const std::optional<QString> &identifier);
// True when the identifier is present and is not ours. An absent one is neither own nor foreign.
bool isForeignFormat(const std::optional<QString> &identifier);

} // namespace tessaly::PhotoLibraryAdjustment

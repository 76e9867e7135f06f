/*
 * Writes and reads the data kept with a photo-library adjustment and tells by its identifier whose
 * adjustment it is. The byte-level methods wrap the JSON ones and turn their errors into an absent
 * value.
 */
#include "VisionTypes/PhotoLibraryAdjustment.h"

#include "VisionTypes/KeyedCoding.h"

namespace tessaly::PhotoLibraryAdjustment {

JsonValue Payload::toJson() const
{
    keyed::Encoder out;
    out.write(QStringLiteral("screenshotID"), screenshotID);
    out.write(QStringLiteral("appliedAt"), appliedAt);
    return out.take();
}

Result<Payload> Payload::fromJson(const JsonValue &json)
{
    keyed::Decoder in(json, QStringLiteral("PhotoLibraryAdjustment.Payload"));
    Payload payload;
    in.read(u"screenshotID", payload.screenshotID);
    in.read(u"appliedAt", payload.appliedAt);
    if (!in.ok())
        return in.error();
    return payload;
}

std::optional<QByteArray> Payload::encoded() const
{
    // An invalid time is refused here, before it is turned into a number of seconds.
    if (!appliedAt.isValid())
        return std::nullopt;
    Result<QByteArray> bytes = writeJson(toJson(), JsonWriteOptions::compact());
    if (!bytes)
        return std::nullopt;
    return std::move(bytes).value();
}

// Bytes that are not JSON and JSON that is not a payload give the same absent value; the error
// message is dropped.
std::optional<Payload> Payload::decoded(const QByteArray &data)
{
    const Result<JsonValue> json = parseJson(data);
    if (!json)
        return std::nullopt;
    Result<Payload> payload = fromJson(*json);
    if (!payload)
        return std::nullopt;
    return std::move(payload).value();
}

bool isOwnFormat(const std::optional<QString> &identifier)
{
    return identifier && *identifier == formatIdentifier;
}

// Not the negation of isOwnFormat: both are false for an absent identifier.
bool isForeignFormat(const std::optional<QString> &identifier)
{
    return identifier && *identifier != formatIdentifier;
}

} // namespace tessaly::PhotoLibraryAdjustment

/*
 * Converts an envelope to and from JSON, either as a value tree or as compact bytes. The byte
 * functions wrap the tree ones, so the field rules live in toJson() and fromJson() alone and a key
 * changed in one has to change in the other. Reading stops at the first field that breaks a rule
 * and returns an error, so a partly filled envelope does not get out.
 */
#include "Telemetry/TelemetryEnvelope.h"

#include "Core/DateText.h"

namespace tessaly {

namespace {

Error missing(const char *key)
{
    return makeError(QStringLiteral("telemetry envelope: \"%1\" is missing or of the wrong type")
                         .arg(QString::fromLatin1(key)));
}

// Gives null both for an absent key and for a value of another type, so callers need one check and
// report both through missing().
const JsonValue *field(const JsonValue &json, const char *key, JsonValue::Type type)
{
    const JsonValue *value = json.find(QString::fromLatin1(key));
    return value && value->type() == type ? value : nullptr;
}

} // namespace

JsonValue TelemetryEnvelope::toJson() const
{
    JsonValue props = JsonValue::object();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        props.insert(it.key(), it.value());
    JsonValue files = JsonValue::array();
    for (const TelemetryAttachment &attachment : attachments)
        files.append(attachment.toJson());

    JsonValue json = JsonValue::object();
    json.insert(QStringLiteral("kind"), rawValue(kind));
    json.insert(QStringLiteral("name"), name);
    json.insert(QStringLiteral("level"), rawValue(level));
    json.insert(QStringLiteral("properties"), std::move(props));
    // An absent address leaves the key out instead of writing null, because fromJson() rejects a
    // contactEmail that is present but not a string.
    if (contactEmail)
        json.insert(QStringLiteral("contactEmail"), *contactEmail);
    json.insert(QStringLiteral("attachments"), std::move(files));
    json.insert(QStringLiteral("source"), source);
    json.insert(QStringLiteral("timestamp"), referenceDateSeconds(timestamp));
    return json;
}

Result<TelemetryEnvelope> TelemetryEnvelope::fromJson(const JsonValue &json)
{
    TelemetryEnvelope envelope;
    const JsonValue *kind = field(json, "kind", JsonValue::Type::String);
    // Text that matches no Kind ends up as nullopt just like a missing key, so both fail with the
    // same error about "kind".
    const auto parsedKind = kind ? fromRawValue<Kind>(*kind->toString()) : std::nullopt;
    if (!parsedKind)
        return missing("kind");
    envelope.kind = *parsedKind;
    const JsonValue *name = field(json, "name", JsonValue::Type::String);
    if (!name)
        return missing("name");
    envelope.name = *name->toString();
    const JsonValue *level = field(json, "level", JsonValue::Type::String);
    const auto parsedLevel = level ? fromRawValue<TelemetryLevel>(*level->toString()) : std::nullopt;
    if (!parsedLevel)
        return missing("level");
    envelope.level = *parsedLevel;
    const JsonValue *props = field(json, "properties", JsonValue::Type::Object);
    if (!props)
        return missing("properties");
    // One non-string value rejects the whole envelope, and the error names "properties", not the
    // inner key.
    for (const auto &[key, value] : *props->toObject()) {
        if (!value.isString())
            return missing("properties");
        envelope.properties.insert(key, *value.toString());
    }
    if (const JsonValue *email = json.find(u"contactEmail")) {
        if (!email->isString())
            return missing("contactEmail");
        envelope.contactEmail = *email->toString();
    }
    // The key may be absent, which leaves the list empty. A malformed attachment passes its own
    // error up unchanged.
    if (const JsonValue *files = json.find(u"attachments")) {
        if (!files->isArray())
            return missing("attachments");
        for (const JsonValue &file : *files->toArray()) {
            auto attachment = TelemetryAttachment::fromJson(file);
            if (!attachment)
                return attachment.error();
            envelope.attachments.append(*attachment);
        }
    }
    const JsonValue *source = field(json, "source", JsonValue::Type::String);
    if (!source)
        return missing("source");
    envelope.source = *source->toString();
    const JsonValue *timestamp = json.find(u"timestamp");
    if (!timestamp || !timestamp->isNumber())
        return missing("timestamp");
    envelope.timestamp = dateFromReferenceSeconds(*timestamp->toDouble());
    return envelope;
}

// The fallback "{}" does not read back as an envelope: fromJson() stops at its missing "kind".
QByteArray TelemetryEnvelope::toJsonBytes() const
{
    // Nothing in an envelope is non-finite except a broken timestamp, which writes as 0.
    return writeJson(toJson(), JsonWriteOptions::compact()).valueOr(QByteArray("{}"));
}

Result<TelemetryEnvelope> TelemetryEnvelope::fromJsonBytes(QByteArrayView bytes)
{
    auto json = parseJson(bytes);
    if (!json)
        return json.error();
    return fromJson(*json);
}

} // namespace tessaly

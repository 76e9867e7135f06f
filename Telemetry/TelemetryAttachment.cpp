/*
 * Converts an attachment to and from JSON, carrying the raw bytes as base64 text because JSON
 * strings cannot hold arbitrary binary data.
 */
#include "Telemetry/TelemetryAttachment.h"

namespace tessaly {

JsonValue TelemetryAttachment::toJson() const
{
    JsonValue json = JsonValue::object();
    json.insert(QStringLiteral("data"), QString::fromLatin1(data.toBase64()));
    json.insert(QStringLiteral("filename"), filename);
    json.insert(QStringLiteral("contentType"), contentType);
    return json;
}

Result<TelemetryAttachment> TelemetryAttachment::fromJson(const JsonValue &json)
{
    const JsonValue *data = json.find(u"data");
    const JsonValue *filename = json.find(u"filename");
    const JsonValue *contentType = json.find(u"contentType");
    // Missing keys give null pointers, so each is tested before its type; the dereferences below
    // rely on this check.
    if (!data || !data->isString() || !filename || !filename->isString() || !contentType
        || !contentType->isString())
        return makeError(
            QStringLiteral("an attachment needs \"data\", \"filename\" and \"contentType\" texts"));
    // By default Qt skips invalid base64 characters; aborting instead turns damaged data into an
    // error rather than different bytes.
    const auto decoded = QByteArray::fromBase64Encoding(
        data->toString()->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return makeError(QStringLiteral("attachment \"data\" is not base64"));
    return TelemetryAttachment { *decoded, *filename->toString(), *contentType->toString() };
}

} // namespace tessaly

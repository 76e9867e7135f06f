/*
 * Stores a QSettings map as one JSON object, one member to a line, and reads it back.
 * jsonSettingsFormat registers readDevice and writeDevice with QSettings, and these pass the whole
 * text to readJsonSettings or take it from writeJsonSettings. appendValue and variantOf are the
 * two directions of one mapping, so a change to one needs its match in the other. JSON has no
 * dates or raw bytes, so these travel as an object with a single tagged member. A value outside
 * the mapping fails the whole read or write.
 */
#include "Core/JsonSettingsFormat.h"

#include "Core/Json.h"
#include "Core/JsonString.h"

#include <QDateTime>
#include <QIODevice>
#include <QStringList>

#include <optional>

namespace tessaly {

namespace {

// The tags are part of the stored format: after a rename, variantOf would refuse the members
// already written, and one refused member fails the whole file.
const QString kDateTimeTag = QStringLiteral("@dateTime");
const QString kBytesTag = QStringLiteral("@bytes");
const QString kBase64Tag = QStringLiteral("@base64");

void appendTagged(QByteArray &out, const QString &tag, QByteArrayView utf8)
{
    out.append('{');
    appendJsonString(out, tag);
    out.append(": ");
    appendJsonUtf8(out, utf8);
    out.append('}');
}

// Leaves out untouched when writeJson refuses the number, as it does for NaN and infinity. A
// double of 2.0 is written as 2, so it reads back as a qlonglong.
bool appendNumber(QByteArray &out, const JsonValue &number)
{
    const Result<QByteArray> text = writeJson(number);
    if (!text)
        return false;
    out.append(*text);
    return true;
}

bool appendValue(QByteArray &out, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        out.append("null");
        return true;
    case QMetaType::QString:
        appendJsonString(out, value.toString());
        return true;
    case QMetaType::QStringList: {
        const QStringList list = value.toStringList();
        out.append('[');
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i > 0)
                out.append(", ");
            appendJsonString(out, list.at(i));
        }
        out.append(']');
        return true;
    }
    case QMetaType::Bool:
        out.append(value.toBool() ? "true" : "false");
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return appendNumber(out, JsonValue(int64_t(value.toLongLong())));
    case QMetaType::ULong:
    // Kept apart from the signed cases because toLongLong cannot hold the upper half of this
    // range. JsonValue turns a value above INT64_MAX into a double, so the largest ones are stored
    // rounded.
    case QMetaType::ULongLong:
        return appendNumber(out, JsonValue(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return appendNumber(out, JsonValue(value.toDouble()));
    case QMetaType::QDateTime: {
        const QDateTime time = value.toDateTime();
        if (!time.isValid())
            return false;
        appendTagged(out, kDateTimeTag, time.toString(Qt::ISODateWithMs).toUtf8());
        return true;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // Bytes that form valid UTF-8 stay legible as text. Others cannot be a JSON string as they
        // are, so a single byte 0x80 is stored as gA==.
        if (QByteArrayView(bytes).isValidUtf8())
            appendTagged(out, kBytesTag, bytes);
        else
            appendTagged(out, kBase64Tag, bytes.toBase64());
        return true;
    }
    default:
        return false;
    }
}

// The value a member stands for, or an invalid variant for a shape this format never writes.
std::optional<QVariant> variantOf(const JsonValue &json)
{
    switch (json.type()) {
    case JsonValue::Type::Null:
        // An optional that holds an invalid variant: null is a legal stored value, while nullopt
        // means refusal.
        return QVariant();
    case JsonValue::Type::Bool:
        return QVariant(*json.toBool());
    case JsonValue::Type::Int:
        return QVariant(qlonglong(*json.toInt()));
    case JsonValue::Type::Double:
        return QVariant(*json.toDouble());
    case JsonValue::Type::String:
        return QVariant(*json.toString());
    case JsonValue::Type::Array: {
        QStringList list;
        for (const JsonValue &item : *json.toArray()) {
            // Lists are written only from a QStringList, so one element of another type refuses
            // the whole array.
            if (!item.isString())
                return std::nullopt;
            list.append(*item.toString());
        }
        return QVariant(list);
    }
    case JsonValue::Type::Object: {
        const JsonValue::Object &members = *json.toObject();
        // A tagged value has exactly one member and its value is a string; this also makes the
        // front() calls below valid.
        if (members.size() != 1 || !members.front().second.isString())
            return std::nullopt;
        const QString &tag = members.front().first;
        const QString text = *members.front().second.toString();
        if (tag == kDateTimeTag) {
            const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
            if (!time.isValid())
                return std::nullopt;
            return QVariant(time);
        }
        if (tag == kBytesTag)
            return QVariant(text.toUtf8());
        if (tag == kBase64Tag) {
            // Without the abort option, characters outside the Base64 alphabet would be skipped
            // and damaged text would decode to other bytes.
            auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return std::nullopt;
            return QVariant(*decoded);
        }
        return std::nullopt;
    }
    }
    return std::nullopt;
}

bool readDevice(QIODevice &device, QSettings::SettingsMap &map)
{
    return readJsonSettings(device.readAll(), map);
}

bool writeDevice(QIODevice &device, const QSettings::SettingsMap &map)
{
    bool ok = false;
    const QByteArray bytes = writeJsonSettings(map, &ok);
    // When the map could not be encoded, the device is not written to at all. A short write counts
    // as failure too.
    return ok && device.write(bytes) == bytes.size();
}

} // namespace

// ok must not be null, as it is set on both outcomes. One value that cannot be stored gives an
// empty result, not a partial object.
QByteArray writeJsonSettings(const QSettings::SettingsMap &map, bool *ok)
{
    QByteArray out;
    out.append("{\n");
    bool first = true;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!first)
            out.append(",\n");
        first = false;
        out.append("    ");
        appendJsonString(out, it.key());
        out.append(": ");
        if (!appendValue(out, it.value())) {
            *ok = false;
            return {};
        }
    }
    out.append("\n}\n");
    *ok = true;
    return out;
}

// Adds to map without clearing it. When a later member is refused, those before it have already
// been inserted.
bool readJsonSettings(const QByteArray &bytes, QSettings::SettingsMap &map)
{
    if (bytes.trimmed().isEmpty())
        return true; // a file made but never written
    const Result<JsonValue> parsed = parseJson(bytes);
    if (!parsed || !parsed->isObject())
        return false;
    for (const JsonValue::Member &member : *parsed->toObject()) {
        std::optional<QVariant> value = variantOf(member.second);
        if (!value)
            return false;
        map.insert(member.first, std::move(*value));
    }
    return true;
}

QSettings::Format jsonSettingsFormat()
{
    // The static makes registration happen once, on first use; each registerFormat call would
    // otherwise take another of the few custom format slots QSettings has.
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readDevice, writeDevice);
    return format;
}

} // namespace tessaly

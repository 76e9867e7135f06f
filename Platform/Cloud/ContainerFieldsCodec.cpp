/*
 * Turns a map of record values into one byte string and back, through QDataStream held at a single
 * stream version. encode() writes a header of magic and count, then per field the key, a kind byte
 * and the value. decode() reads everything and refuses the whole on the first thing that does not
 * fit, while valueOf() walks the same layout and stops at the key it wants. writeValue(),
 * readValue() and skipValue() each spell out that layout, so a change to one kind has to be made
 * in all three.
 */
#include "Platform/Cloud/ContainerFieldsCodec.h"

#include "Platform/Cloud/CloudStreamText.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <climits>

namespace tessaly::ContainerFieldsCodec {

namespace {

// "TCF" + version.
constexpr quint32 kMagic = 0x54434601;
// Bounds the loops of decode() and valueOf() before any field is read: a count of 4096 passes
// readHeader(), 4097 does not.
constexpr quint32 kMaxFields = 4096;

void writeValue(QDataStream &out, const CloudFieldValue &value)
{
    // The stored kind is the variant's index, and the readers cast it back to CloudFieldKind, so
    // the two orders must agree. Reordering either would give bytes already stored another
    // meaning.
    out << quint8(value.index());
    switch (kindOf(value)) {
    case CloudFieldKind::string:
        out << std::get<QString>(value).toUtf8();
        break;
    case CloudFieldKind::bytes:
        out << std::get<QByteArray>(value);
        break;
    case CloudFieldKind::date:
        out << qint64(std::get<CloudDate>(value).msSinceEpoch);
        break;
    case CloudFieldKind::int64:
        out << qint64(std::get<int64_t>(value));
        break;
    case CloudFieldKind::doubleValue:
        out << std::get<double>(value);
        break;
    case CloudFieldKind::asset: {
        const auto &asset = std::get<CloudAsset>(value);
        out << asset.sha256 << qint64(asset.size);
        break;
    }
    case CloudFieldKind::reference: {
        const auto &reference = std::get<CloudReference>(value);
        writeCloudText(out, reference.recordID.recordName);
        writeCloudText(out, reference.recordID.zoneID.zoneName);
        writeCloudText(out, reference.recordID.zoneID.ownerName);
        out << reference.deleteSelf;
        break;
    }
    }
}

// A payload cut short is mostly not noticed here: the read leaves a default value and marks the
// stream. That is why decode() and valueOf() look at the stream's status again after each call.
std::optional<CloudFieldValue> readValue(QDataStream &in)
{
    quint8 kind = 0xff;
    in >> kind;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    switch (CloudFieldKind(kind)) {
    case CloudFieldKind::string: {
        QByteArray utf8;
        in >> utf8;
        return CloudFieldValue(QString::fromUtf8(utf8));
    }
    case CloudFieldKind::bytes: {
        QByteArray bytes;
        in >> bytes;
        return CloudFieldValue(bytes);
    }
    case CloudFieldKind::date: {
        qint64 ms = 0;
        in >> ms;
        return CloudFieldValue(CloudDate { ms });
    }
    case CloudFieldKind::int64: {
        qint64 number = 0;
        in >> number;
        return CloudFieldValue(int64_t(number));
    }
    case CloudFieldKind::doubleValue: {
        double number = 0;
        in >> number;
        return CloudFieldValue(number);
    }
    case CloudFieldKind::asset: {
        CloudAsset asset;
        qint64 size = 0;
        in >> asset.sha256 >> size;
        // Packed digests are told apart by their fixed 32 bytes, so no other length gets in. The
        // file path is not part of the form and stays unset here; recordFrom() derives it from the
        // digest.
        if (asset.sha256.size() != 32 || size < 0)
            return std::nullopt;
        asset.size = size;
        return CloudFieldValue(asset);
    }
    case CloudFieldKind::reference: {
        CloudReference reference;
        if (!readCloudText(in, reference.recordID.recordName)
            || !readCloudText(in, reference.recordID.zoneID.zoneName)
            || !readCloudText(in, reference.recordID.zoneID.ownerName))
            return std::nullopt;
        in >> reference.deleteSelf;
        return CloudFieldValue(reference);
    }
    }
    // Reached by a kind byte that no case names.
    return std::nullopt;
}

// Steps over a length-prefixed byte string (a null one has no bytes).
bool skipBytes(QDataStream &in)
{
    quint32 length = 0;
    in >> length;
    if (in.status() != QDataStream::Ok)
        return false;
    if (length == 0xffffffffu)
        return true;
    // A length above INT_MAX cannot match: 0x80000000 is cut to 0x7fffffff for the skip, then
    // compared with a negative int, which gives false.
    return in.skipRawData(int(std::min<quint32>(length, quint32(INT_MAX)))) == int(length);
}

// Steps over one value of the kind already read.
bool skipValue(QDataStream &in, quint8 kind)
{
    switch (CloudFieldKind(kind)) {
    case CloudFieldKind::string:
    case CloudFieldKind::bytes:
        return skipBytes(in);
    case CloudFieldKind::date:
    case CloudFieldKind::int64:
    case CloudFieldKind::doubleValue:
        // A qint64 takes 8 bytes, and so does a double at the stream's default precision.
        return in.skipRawData(8) == 8;
    case CloudFieldKind::asset:
        return skipBytes(in) && in.skipRawData(8) == 8;
    case CloudFieldKind::reference:
        return skipBytes(in) && skipBytes(in) && skipBytes(in) && in.skipRawData(1) == 1;
    }
    return false;
}

} // namespace

QByteArray encode(const CloudFieldMap &fields)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kMagic << quint32(fields.size());
    // The map iterates in key order, so the bytes do not depend on the order in which the values
    // were set.
    for (const auto &[key, value] : fields) {
        writeCloudText(out, key);
        writeValue(out, value);
    }
    return bytes;
}

namespace {

// Reads the stream's header: false unless it is ours and names an acceptable number of fields.
bool readHeader(QDataStream &in, quint32 &count)
{
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    in >> magic >> count;
    return in.status() == QDataStream::Ok && magic == kMagic && count <= kMaxFields;
}

} // namespace

std::optional<CloudFieldMap> decode(const QByteArray &bytes)
{
    QDataStream in(bytes);
    quint32 count = 0;
    if (!readHeader(in, count))
        return std::nullopt;
    CloudFieldMap fields;
    for (quint32 i = 0; i < count; ++i) {
        QString key;
        if (!readCloudText(in, key) || key.isEmpty())
            return std::nullopt;
        auto value = readValue(in);
        if (!value || in.status() != QDataStream::Ok)
            return std::nullopt;
        fields.insert_or_assign(key, std::move(*value));
    }
    // A key that came twice was overwritten above and shows up here: a count of 3 with one key
    // repeated leaves 2 entries. Bytes after the last field are refused as well.
    if (!in.atEnd() || fields.size() != count)
        return std::nullopt;
    return fields;
}

std::optional<CloudFieldValue> valueOf(const QByteArray &bytes, const QString &key)
{
    QDataStream in(bytes);
    quint32 count = 0;
    if (!readHeader(in, count))
        return std::nullopt;
    // Names are compared as UTF-8 bytes, so the ones passed over need no conversion to QString.
    const QByteArray wanted = key.toUtf8();
    for (quint32 i = 0; i < count; ++i) {
        QByteArray name;
        in >> name;
        if (in.status() != QDataStream::Ok || name.isEmpty() || name.size() > kCloudStreamMaxNameBytes)
            return std::nullopt;
        if (name == wanted) {
            auto value = readValue(in);
            if (!value || in.status() != QDataStream::Ok)
                return std::nullopt;
            return value;
        }
        quint8 kind = 0xff;
        in >> kind;
        if (in.status() != QDataStream::Ok || !skipValue(in, kind))
            return std::nullopt;
    }
    return std::nullopt;
}

// A digest named under two keys appears twice, and a map without assets gives an empty array.
QByteArray packedAssetDigests(const CloudFieldMap &fields)
{
    QByteArray digests;
    for (const auto &[key, value] : fields) {
        if (const auto *asset = std::get_if<CloudAsset>(&value))
            digests += asset->sha256;
    }
    return digests;
}

CloudFieldMap valuesOf(const CloudRecord &record)
{
    CloudFieldMap fields;
    for (const QString &key : record.allKeys())
        fields.insert_or_assign(key, *record.value(key));
    return fields;
}

} // namespace tessaly::ContainerFieldsCodec

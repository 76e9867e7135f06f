/*
 * Turns the per-item results of a modify into bytes and back. encode() writes a magic number, the
 * counted saves, then the counted deletes; each item is its identifier, an ok flag and what that
 * outcome needs. decode() reads the same sequence, and since the stream carries no field names, a
 * change of order or type on one side must be made on the other too.
 */
#include "Platform/Cloud/CloudModifyResultsCodec.h"

#include "Platform/Cloud/ContainerFieldsCodec.h"

#include <QDataStream>
#include <QIODevice>

namespace tessaly::CloudModifyResultsCodec {

namespace {

// The stored result of a long-lived operation: our own versioned binary form.
constexpr quint32 kOperationMagic = 0x544f5001; // "TOP" + version

void writeID(QDataStream &out, const CloudRecordID &id)
{
    out << id.recordName.toUtf8() << id.zoneID.zoneName.toUtf8() << id.zoneID.ownerName.toUtf8();
}

CloudRecordID readID(QDataStream &in)
{
    // Same order as writeID() writes. All three are byte arrays, so a swap here would raise no
    // stream error and merely mix up the names.
    QByteArray name, zone, owner;
    in >> name >> zone >> owner;
    return CloudRecordID { QString::fromUtf8(name),
        CloudZoneID { QString::fromUtf8(zone), QString::fromUtf8(owner) } };
}

void writeError(QDataStream &out, const CloudError &failure)
{
    // The closing flag tells readError() whether an underlying domain and code follow.
    out << failure.domain.toUtf8() << qint32(failure.code) << failure.message.toUtf8()
        << bool(failure.underlying.has_value());
    if (failure.underlying)
        out << failure.underlying->domain.toUtf8() << qint32(failure.underlying->code);
}

// Leaves the stream's status unchecked: past a cut the values read are empty or zero, and decode()
// rejects the whole result by its final status check.
CloudError readError(QDataStream &in)
{
    QByteArray domain, message;
    qint32 code = 0;
    bool hasUnderlying = false;
    in >> domain >> code >> message >> hasUnderlying;
    CloudError failure;
    failure.domain = QString::fromUtf8(domain);
    failure.code = code;
    failure.message = QString::fromUtf8(message);
    if (hasUnderlying) {
        QByteArray underlyingDomain;
        qint32 underlyingCode = 0;
        in >> underlyingDomain >> underlyingCode;
        failure.underlying = CloudUnderlyingError { QString::fromUtf8(underlyingDomain), underlyingCode };
    }
    return failure;
}

} // namespace

QByteArray encode(const CloudModifyResults &results)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pins the stream layout whatever Qt version runs the program; decode() must set the same one.
    out.setVersion(QDataStream::Qt_6_0);
    out << kOperationMagic << quint32(results.saveResults.size());
    for (const auto &[id, result] : results.saveResults) {
        writeID(out, id);
        out << result.ok();
        // A saved record goes out as two byte arrays, system fields and values, because the system
        // fields archive holds no values.
        if (result.ok())
            out << result.value().encodeSystemFields()
                << ContainerFieldsCodec::encode(ContainerFieldsCodec::valuesOf(result.value()));
        else
            writeError(out, result.error());
    }
    out << quint32(results.deleteResults.size());
    // A successful delete has no payload: identifier and flag are all there is.
    for (const auto &[id, result] : results.deleteResults) {
        writeID(out, id);
        out << result.ok();
        if (!result.ok())
            writeError(out, result.error());
    }
    return bytes;
}

std::optional<CloudModifyResults> decode(
    const QByteArray &bytes, const std::function<QString(const QByteArray &)> &pathFor)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint32 saves = 0;
    in >> magic >> saves;
    // The count is bounded before it drives the loop; 100000 itself still passes.
    if (in.status() != QDataStream::Ok || magic != kOperationMagic || saves > 100000)
        return std::nullopt;
    CloudModifyResults results;
    for (quint32 i = 0; i < saves && in.status() == QDataStream::Ok; ++i) {
        const CloudRecordID id = readID(in);
        bool ok = false;
        in >> ok;
        if (!ok) {
            results.saveResults.emplace_back(id, readError(in));
            continue;
        }
        QByteArray archive, fieldBytes;
        in >> archive >> fieldBytes;
        auto record = CloudRecord::decodeSystemFields(archive);
        const auto fields = ContainerFieldsCodec::decode(fieldBytes);
        if (!record || !fields)
            return std::nullopt;
        // setValue() rebuilds the values one by one. An asset gets a path from pathFor() for its
        // digest, whatever path it had when encoded.
        for (const auto &[key, value] : *fields) {
            if (const auto *asset = std::get_if<CloudAsset>(&value))
                record->setValue(key, CloudAsset { pathFor(asset->sha256), asset->sha256, asset->size });
            else
                record->setValue(key, value);
        }
        // setValue() listed every key as changed; without this a later changed-keys save would
        // send them all again.
        record->clearChangedKeys();
        results.saveResults.emplace_back(id, std::move(*record));
    }
    quint32 deletes = 0;
    in >> deletes;
    if (deletes > 100000)
        return std::nullopt;
    for (quint32 i = 0; i < deletes && in.status() == QDataStream::Ok; ++i) {
        const CloudRecordID id = readID(in);
        bool ok = false;
        in >> ok;
        // Only the chosen branch runs, so an error is read just when encode() wrote one.
        results.deleteResults.emplace_back(id, ok ? CloudResult<void>() : CloudResult<void>(readError(in)));
    }
    // A stream keeps its first error, so this one check catches a cut anywhere in the deletes or
    // in a failed save.
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return results;
}

} // namespace tessaly::CloudModifyResultsCodec

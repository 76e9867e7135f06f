/*
 * Keeps the fixed table of record types and holds records against it. check() finds the type,
 * first in the built-in table and then in the caller's `extra`, and then tests the record name,
 * the changed keys and finally every key that has a value, returning the first violation as
 * invalidArguments. isSortable() answers from a small table of its own, which performQuery() in
 * the record store consults before it reads anything.
 */
#include "Platform/Cloud/ContainerRecordSchema.h"

#include <map>

namespace tessaly::ContainerRecordSchema {

namespace {

const Types &declaredTypes()
{
    using K = CloudFieldKind;
    // Built on the first call and only read afterwards. Every call returns the same map, which is
    // what lets check() compare an iterator from one call with end() from another.
    static const Types types {
        { QStringLiteral("Screenshot"),
            {
                { QStringLiteral("source"), K::string },
                { QStringLiteral("sha256"), K::bytes },
                { QStringLiteral("createdAt"), K::date },
                { QStringLiteral("width"), K::int64 },
                { QStringLiteral("height"), K::int64 },
                { QStringLiteral("sourceLocalId"), K::string },
                { QStringLiteral("thumbnail"), K::asset },
                { QStringLiteral("original"), K::asset },
                { QStringLiteral("deviceMetadataJSON"), K::string },
                { QStringLiteral("annotationsJSON"), K::string },
                { QStringLiteral("editedAt"), K::date },
                { QStringLiteral("aiSummary"), K::string },
                { QStringLiteral("aiSummaryRevision"), K::int64 },
                { QStringLiteral("generatedName"), K::string },
                { QStringLiteral("generatedNameRevision"), K::int64 },
                { QStringLiteral("indexPayload"), K::bytes },
                { QStringLiteral("indexPayloadAsset"), K::asset },
                { QStringLiteral("indexContentKey"), K::int64 },
                { QStringLiteral("indexComputedAt"), K::int64 },
                { QStringLiteral("indexPayloadVersion"), K::int64 },
                { QStringLiteral("indexQuality"), K::int64 },
            } },
        { QStringLiteral("DevicePresence"),
            {
                { QStringLiteral("platform"), K::string },
                { QStringLiteral("lastSeen"), K::date },
            } },
    };
    return types;
}

CloudError invalid(const QString &message)
{
    return CloudError::make(CloudErrorCode::invalidArguments, message);
}

} // namespace

bool isValidRecordName(const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    // The limit counts bytes, not characters: 128 letters of two bytes each make 256 and are
    // refused. resolveZone() applies the same rule to zone names.
    return !utf8.isEmpty() && utf8.size() <= 255 && !utf8.contains('\0');
}

CloudResult<void> check(const CloudRecord &record, const Types &extra)
{
    auto type = declaredTypes().find(record.recordType());
    if (type == declaredTypes().end()) {
        type = extra.find(record.recordType());
        if (type == extra.end())
            return invalid(QStringLiteral("unknown record type %1").arg(record.recordType()));
    }
    if (!isValidRecordName(record.recordID().recordName))
        return invalid(QStringLiteral("invalid record name"));
    // A key assigned nil has no value whose kind could be compared, so it only has to be declared.
    for (const QString &key : record.changedKeys()) {
        const auto field = type->second.find(key);
        if (field == type->second.end())
            return invalid(QStringLiteral("%1 has no key %2").arg(record.recordType(), key));
        const auto value = record.value(key);
        if (value && kindOf(*value) != field->second)
            return invalid(
                QStringLiteral("%1.%2 holds a value of another kind").arg(record.recordType(), key));
    }
    // This pass also reaches keys that hold a value without being marked as changed, which the
    // loop above does not see.
    for (const QString &key : record.allKeys()) {
        const auto field = type->second.find(key);
        if (field == type->second.end() || kindOf(*record.value(key)) != field->second)
            return invalid(QStringLiteral("%1.%2 is not declared as such").arg(record.recordType(), key));
    }
    return {};
}

bool isSortable(const QString &recordType, const QString &key)
{
    // The keys listed here are dates in declaredTypes(). performQuery() reads its sort key as a
    // CloudDate, so a key of another kind would count as missing in every record.
    static const std::map<QString, QStringList> sortable {
        { QStringLiteral("Screenshot"), { QStringLiteral("createdAt"), QStringLiteral("editedAt") } },
        { QStringLiteral("DevicePresence"), { QStringLiteral("lastSeen") } },
    };
    const auto found = sortable.find(recordType);
    return found != sortable.end() && found->second.contains(key);
}

} // namespace tessaly::ContainerRecordSchema

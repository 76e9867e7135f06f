/*
 * Computes on requests, field maps and results passed in, and touches no storage itself.
 * checkRequest() judges a modify as a whole; valuesAfterSave() gives the field map a save leaves,
 * and assetDigests() and cascadeTargets() extract from such a map the files and records it names.
 * markBatchFailed() works at the other end, on the finished results.
 */
#include "Platform/Cloud/CloudModifyRules.h"

#include "Platform/Cloud/ContainerRecordSchema.h"
#include "Platform/Cloud/ContainerRecordStore.h"

namespace tessaly::CloudModifyRules {

CloudResult<void> checkRequest(const CloudModifyRequest &request, const ContainerLimits &limits)
{
    // Saves and deletes share one limit: with a maximum of 400, 300 saves and 101 deletes make 401
    // and are refused.
    const size_t count = request.recordsToSave.size() + request.recordIDsToDelete.size();
    if (count > size_t(limits.maxRecordsPerModify))
        return CloudError::make(CloudErrorCode::limitExceeded,
            QStringLiteral("%1 records in one request; at most %2")
                .arg(count)
                .arg(limits.maxRecordsPerModify));
    int64_t bytes = 0;
    for (const CloudRecord &record : request.recordsToSave) {
        if (auto checked = ContainerRecordSchema::check(record, limits.extraRecordTypes); !checked)
            return checked.error();
        // Counts the encoded values only, not system fields or deletes. The sum is compared after
        // all other checks, so a schema error or bad name is reported ahead of an oversized
        // request.
        bytes += ContainerFieldsCodec::encode(ContainerFieldsCodec::valuesOf(record)).size();
    }
    for (const CloudRecordID &id : request.recordIDsToDelete) {
        if (!ContainerRecordSchema::isValidRecordName(id.recordName))
            return CloudError::make(CloudErrorCode::invalidArguments, QStringLiteral("invalid record name"));
    }
    if (bytes > limits.maxRequestBytes)
        return CloudError::make(CloudErrorCode::limitExceeded,
            QStringLiteral("the request holds %1 bytes; at most %2").arg(bytes).arg(limits.maxRequestBytes));
    return {};
}

CloudFieldMap valuesAfterSave(const CloudFieldMap &before, const CloudRecord &record, CloudSavePolicy policy)
{
    // With a and b stored and a record that assigns only b, allKeys leaves b alone, while the
    // other policies keep a and replace b.
    CloudFieldMap after = policy == CloudSavePolicy::allKeys ? CloudFieldMap {} : before;
    const QStringList keys = policy == CloudSavePolicy::allKeys ? record.allKeys() : record.changedKeys();
    for (const QString &key : keys) {
        if (const auto value = record.value(key)) {
            CloudFieldValue kept = *value;
            // The path takes part in CloudAsset's comparison, so keeping it would make the same
            // bytes saved from two places look different.
            if (auto *asset = std::get_if<CloudAsset>(&kept))
                asset->filePath.clear();
            after.insert_or_assign(key, std::move(kept));
        } else {
            // Reached for a changed key that was assigned nil; allKeys() lists only keys with a
            // value.
            after.erase(key);
        }
    }
    return after;
}

std::multiset<QByteArray> assetDigests(const CloudFieldMap &fields)
{
    std::multiset<QByteArray> digests;
    for (const auto &[key, value] : fields) {
        if (const auto *asset = std::get_if<CloudAsset>(&value))
            digests.insert(asset->sha256);
    }
    return digests;
}

std::set<QString> cascadeTargets(
    const CloudFieldMap &fields, const QString &zoneOwner, const QString &zoneName, const QString &writerUser)
{
    std::set<QString> targets;
    for (const auto &[key, value] : fields) {
        const auto *reference = std::get_if<CloudReference>(&value);
        if (!reference || !reference->deleteSelf)
            continue;
        const CloudZoneID &zone = reference->recordID.zoneID;
        // Resolves the writer's alias before comparing: if user u1 writes the current-user owner
        // name, the owner is u1 and matches only when zoneOwner is u1.
        const QString owner = zone.ownerName == cloudCurrentUserOwnerName() ? writerUser : zone.ownerName;
        if (zone.zoneName == zoneName && owner == zoneOwner)
            targets.insert(reference->recordID.recordName);
    }
    return targets;
}

void markBatchFailed(CloudModifyResults &results)
{
    const CloudError batch = CloudError::make(
        CloudErrorCode::batchRequestFailed, QStringLiteral("another record of the batch failed"));
    for (auto &[id, result] : results.saveResults) {
        // Items that failed on their own keep their error, so the caller can still tell the cause
        // from the rest.
        if (result.ok())
            result = batch;
    }
    for (auto &[id, result] : results.deleteResults) {
        if (result.ok())
            result = batch;
    }
}

} // namespace tessaly::CloudModifyRules

#include "Sync/ScreenshotRecordBuilder.h"

#include "CloudConfig/CloudConfig.h"
#include "Core/Json.h"
#include "Persistence/AppFileLocations.h"
#include "Sync/SyncLogging.h"

namespace tessaly {

namespace {

CloudDate cloudDate(const QDateTime &when)
{
    return CloudDate { when.toMSecsSinceEpoch() };
}

} // namespace

CloudRecord makeScreenshotRecord(const Screenshot &shot, const CloudZoneID &zone, bool includeOriginal)
{
    const QString name = shot.id().toString(QUuid::WithoutBraces).toUpper();
    CloudRecord record(CloudConfig::recordType(), CloudRecordID { name, zone });
    if (shot.ckSystemFields && !shot.ckSystemFields->isEmpty()) {
        if (std::optional<CloudRecord> stored = CloudRecord::decodeSystemFields(*shot.ckSystemFields);
            stored && stored->recordID().recordName == name)
            record = std::move(*stored);
    }
    record.setValue(QStringLiteral("source"), toString(shot.source));
    record.setValue(QStringLiteral("sha256"), shot.sha256);
    record.setValue(QStringLiteral("createdAt"), cloudDate(shot.createdAt));
    record.setValue(QStringLiteral("width"), shot.width);
    record.setValue(QStringLiteral("height"), shot.height);
    record.setValue(QStringLiteral("sourceLocalId"), shot.sourceLocalId);
    if (shot.editedAt)
        record.setValue(QStringLiteral("editedAt"), cloudDate(*shot.editedAt));
    else
        record.setNil(QStringLiteral("editedAt"));
    if (shot.generatedName)
        record.setValue(QStringLiteral("generatedName"), *shot.generatedName);
    record.setValue(QStringLiteral("generatedNameRevision"), shot.generatedNameRevision);
    if (shot.aiSummary)
        record.setValue(QStringLiteral("aiSummary"), *shot.aiSummary);
    record.setValue(QStringLiteral("aiSummaryRevision"), shot.aiSummaryRevision);
    if (shot.deviceMetadata) {
        if (Result<QByteArray> json = writeJson(shot.deviceMetadata->toJson()); json)
            record.setValue(QStringLiteral("deviceMetadataJSON"), QString::fromUtf8(*json));
        else
            qCWarning(lcSync).noquote() << "makeRecord: deviceMetadata encode failed for" << name.left(8) << ":"
                                        << json.error().message;
    }
    if (shot.annotations && !shot.annotations->empty()) {
        if (Result<QByteArray> json = encodeStrokesJSON(*shot.annotations); json)
            record.setValue(QStringLiteral("annotationsJSON"), QString::fromUtf8(*json));
        else
            qCWarning(lcSync).noquote() << "makeRecord: annotations encode failed for" << name.left(8) << ":"
                                        << json.error().message;
    } else {
        record.setNil(QStringLiteral("annotationsJSON"));
    }

    const bool sealedElsewhere = (shot.isShared || shot.sharedOut) && shot.annotations && !shot.annotations->empty();
    if (sealedElsewhere)
        return record;
    if (shot.thumbnailPath) {
        if (std::optional<QString> thumbnail = AppFileLocations::resolveThumbnailPath(*shot.thumbnailPath))
            record.setValue(QStringLiteral("thumbnail"), CloudAsset { *thumbnail, {}, -1 });
    }
    if (includeOriginal && shot.originalPath) {
        if (std::optional<QString> original = AppFileLocations::resolveOriginalPath(*shot.originalPath))
            record.setValue(QStringLiteral("original"), CloudAsset { *original, {}, -1 });
    }
    return record;
}

CloudRecord makeRecord(const Screenshot &shot, const CloudZoneID &zone, bool includeOriginal,
    const std::optional<SyncEngine::OutgoingIndexPayload> &, std::optional<ScreenshotIndexSync::State>, int64_t)
{
    // [placeholder] the index fields are not written yet.
    return makeScreenshotRecord(shot, zone, includeOriginal);
}

std::optional<SyncEngine::PreparedUpsertItem::IncomingIndex> SyncEngine::incomingIndex(const CloudRecord &)
{
    return std::nullopt; // [placeholder]
}

QCoro::Task<CloudRecord> SyncEngine::makeRecordWithIndexPayload(
    Screenshot, CloudRecord serverRecord, std::shared_ptr<AppDatabase>)
{
    co_return serverRecord; // [placeholder]
}

} // namespace tessaly

/*
 * Turns a record fetched from the cloud into a Screenshot row. RecordScalars::make first checks
 * the fields a row can't do without, and its result is then passed to screenshotFromRecord, which
 * fills in the rest and has no failure result of its own. Optional parts degrade one at a time:
 * device facts that do not decode are logged and left out, while annotations that do not decode
 * also set a flag on the row. Nothing here reads or writes the database.
 */
#include "Sync/SyncEngine.h"
#include "Sync/SyncLogging.h"
#include "Sync/SyncRecordReading.h"

#include "Core/Json.h"
#include "Core/Logging.h"
#include "Drawing/Stroke.h"

namespace tessaly {

namespace {

QDateTime dateOf(const CloudDate &date)
{
    // The count is read as UTC, so the machine's time zone does not shift it: 1500 gives
    // 00:00:01.500 on 1 January 1970.
    return QDateTime::fromMSecsSinceEpoch(date.msSinceEpoch, Qt::UTC);
}

// The device facts of a fetched record; a text that does not decode gives none.
std::optional<DeviceMetadata> decodeDeviceMetadata(const QString &json)
{
    Result<JsonValue> parsed = parseJson(json.toUtf8());
    // A parse error is carried over into the second result, so bad JSON and JSON of the wrong
    // shape both end in the one warning below.
    Result<DeviceMetadata> decoded
        = parsed ? DeviceMetadata::fromJson(*parsed) : Result<DeviceMetadata>(parsed.error());
    if (decoded)
        return std::move(decoded).value();
    qCWarning(lcSync).noquote()
        << QStringLiteral("makeScreenshot: deviceMetadata decode failed: %1").arg(decoded.error().message);
    return std::nullopt;
}

} // namespace

// A stroke that does not read counts as a failure of the whole list: whatever it drew may have
// been a redaction, so the row must come out unreadable (and thereby covered) rather than
// quietly showing the strokes that did read.
std::optional<std::vector<Stroke>> decodeAnnotations(const CloudRecord &record)
{
    // A record without this field gives nullopt with no warning, since having no annotations is
    // not a failure.
    const std::optional<QString> text = record.valueAs<QString>(QStringLiteral("annotationsJSON"));
    if (!text)
        return std::nullopt;
    // With five strokes of which one was dropped, droppedCount is 1 and the four good ones are
    // discarded too.
    Result<FailableStrokes> decoded = decodeStrokesJSON(text->toUtf8());
    QString failure;
    if (!decoded)
        failure = decoded.error().message;
    else if (decoded->droppedCount > 0)
        failure = QStringLiteral("%1 stroke(s) unreadable").arg(qulonglong(decoded->droppedCount));
    else
        return std::move(decoded->strokes);
    qCWarning(lcSync).noquote() << QStringLiteral("decodeAnnotations: JSON decode failed for %1: %2")
                                       .arg(record.recordID().recordName, failure);
    return std::nullopt;
}

// Gives nullopt at the first required field that is missing or not of the requested type, so no
// partly filled scalars reach screenshotFromRecord.
std::optional<SyncEngine::RecordScalars> SyncEngine::RecordScalars::make(const CloudRecord &record)
{
    const std::optional<QString> source = record.valueAs<QString>(QStringLiteral("source"));
    if (!source)
        return std::nullopt;
    const std::optional<QByteArray> sha256 = record.valueAs<QByteArray>(QStringLiteral("sha256"));
    if (!sha256)
        return std::nullopt;
    const std::optional<CloudDate> createdAt = record.valueAs<CloudDate>(QStringLiteral("createdAt"));
    if (!createdAt)
        return std::nullopt;
    const std::optional<int64_t> width = record.valueAs<int64_t>(QStringLiteral("width"));
    if (!width)
        return std::nullopt;
    const std::optional<int64_t> height = record.valueAs<int64_t>(QStringLiteral("height"));
    if (!height)
        return std::nullopt;

    RecordScalars scalars;
    // Only a missing source rejects the record; a raw value this build does not recognise still
    // gives a row, with the source unknown.
    scalars.source = Screenshot::sourceFromRawValue(*source).value_or(Screenshot::Source::unknown);
    scalars.sha256 = *sha256;
    scalars.createdAt = dateOf(*createdAt);
    scalars.width = *width;
    scalars.height = *height;
    return scalars;
}

Screenshot SyncEngine::screenshotFromRecord(const CloudRecord &record, const RecordScalars &scalars,
    std::optional<QString> thumbnailPath, std::optional<QString> originalPath,
    std::optional<QString> hiThumbPath, std::optional<QByteArray> systemFields, bool readsOriginalAsset)
{
    const QString &name = record.recordID().recordName;
    QUuid id = QUuid::fromString(name);
    // A name that is no UUID still gives a row; the name survives in cloudRecordId.
    if (id.isNull())
        id = QUuid::createUuid();

    Screenshot shot(id);
    shot.source = scalars.source;
    // Falls back to the record name, so the field is filled even when the record lacks it.
    shot.sourceLocalId = record.valueAs<QString>(QStringLiteral("sourceLocalId")).value_or(name);
    shot.sha256 = scalars.sha256;
    shot.createdAt = scalars.createdAt;
    shot.width = scalars.width;
    shot.height = scalars.height;
    shot.thumbnailPath = std::move(thumbnailPath);
    shot.originalPath = std::move(originalPath);
    shot.hiThumbPath = std::move(hiThumbPath);
    shot.lastAccessedAt = std::nullopt;
    if (const auto metadata = record.valueAs<QString>(QStringLiteral("deviceMetadataJSON")))
        shot.deviceMetadata = decodeDeviceMetadata(*metadata);
    shot.cloudRecordId = name;
    // The row came from the cloud, so it must not start as pending: the backlog read picks pending
    // rows and would offer it for upload again.
    shot.syncState = Screenshot::SyncState::uploaded;
    shot.trashedAt = std::nullopt;
    shot.syncAttempts = 0;
    shot.syncPermanentlyFailed = false;
    // Markuploaded's sorting relies on this flag: a later save without the original then counts as
    // finished instead of starting a second phase.
    shot.thumbnailSynced = true;
    // The record is checked for its original only when the caller says that asset was read;
    // otherwise its absence would prove nothing, and the original is taken as confirmed.
    shot.originalConfirmedOnServer
        = readsOriginalAsset ? record.valueAs<CloudAsset>(QStringLiteral("original")).has_value() : true;

    shot.annotations = decodeAnnotations(record);
    const std::optional<QString> annotationsText = record.valueAs<QString>(QStringLiteral("annotationsJSON"));
    // decodeAnnotations gives nullopt both for a missing field and for a failed decode, so the
    // text is read again to tell them apart. Missing or empty text leaves the flag false;
    // non-empty text that failed sets it.
    shot.annotationsUnreadable = !shot.annotations && annotationsText && !annotationsText->isEmpty();

    if (const auto editedAt = record.valueAs<CloudDate>(QStringLiteral("editedAt")))
        shot.editedAt = dateOf(*editedAt);
    // From here on, fields not read from the record get starting values, so storing this result
    // whole over an existing row would wipe what that row held in them.
    shot.ocrText = std::nullopt;
    shot.ocrIndexed = false;
    shot.tags = std::nullopt;
    shot.ocrLines = std::nullopt;
    shot.generatedName = record.valueAs<QString>(QStringLiteral("generatedName"));
    // A record without a revision counts as revision 0, as with the summary below.
    shot.generatedNameRevision = record.valueAs<int64_t>(QStringLiteral("generatedNameRevision")).value_or(0);
    shot.isPrivate = false;
    shot.featurePrint = std::nullopt;
    shot.salientRect = std::nullopt;
    shot.sentenceEmbedding = std::nullopt;
    shot.aestheticsScore = std::nullopt;
    shot.isShared = false;
    shot.sharedCanEdit = false;
    shot.shareRecordName = std::nullopt;
    shot.sharedOut = false;
    shot.ckSystemFields = std::move(systemFields);
    shot.contentRevision = 0;
    shot.originalIsPlaceholder = false;
    shot.originalUpgradeAttempts = 0;
    shot.aiSummary = record.valueAs<QString>(QStringLiteral("aiSummary"));
    shot.aiSummaryRevision = record.valueAs<int64_t>(QStringLiteral("aiSummaryRevision")).value_or(0);
    shot.photosEditAppliedAt = std::nullopt;
    return shot;
}

} // namespace tessaly

/*
 * Turns a screenshot row into the cloud record to upload and lays such a record over one the
 * server already holds. makeRecord() starts from the row's stored system fields when they are
 * usable and then sets the picture, text and index fields. makeRecordWithIndexPayload() gathers
 * the row's payload and stash state, builds the local record, merges it with layLocalRecord() and
 * settles the index fields last. Throughout, a nil removes the server's value while a key left
 * unset leaves that value alone. Sharing overrides the rest: index fields are cleared, and an
 * annotated row's pictures stay behind.
 */
#include "Sync/ScreenshotRecordBuilder.h"

#include "CloudConfig/CloudConfig.h"
#include "Core/Json.h"
#include "Core/Sha256.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ContentKeys.h"
#include "Sync/SyncBatchQueries.h"
#include "Sync/SyncLogging.h"
#include "VisionTypes/IndexSyncPayload.h"

#include <QFile>
#include <QHash>

namespace tessaly {

namespace {

// An index payload file larger than this is not one any device uploads; reading it whole would
// only cost memory.
constexpr qint64 largestIndexPayloadFile = 10'485'760;
// Hex digits of the opaque "sourceLocalId" (16 digest bytes).
constexpr qsizetype sourceLocalIdDigits = 32;

CloudDate cloudDate(const QDateTime &when)
{
    return CloudDate { when.toMSecsSinceEpoch() };
}

// Returns an array by value: the constData() taken from it in the log calls is valid only until
// that statement ends.
QByteArray shortName(const QString &name)
{
    return name.left(8).toUtf8();
}

// True for exactly 32 digits 0-9 and a-f. Upper-case hex fails, so recordSourceLocalId() hashes it
// like other text.
bool isLowerHexDigest(const QString &text)
{
    if (text.size() != sourceLocalIdDigits)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// The record as the row's stored system fields describe it, when they decode to this row's
// "Screenshot" record; anything else (garbage, another record's fields) gives none.
std::optional<CloudRecord> storedRecord(const Screenshot &shot, const QString &name)
{
    // A row without stored fields is an ordinary case, so it gives none without a log line.
    if (!shot.ckSystemFields || shot.ckSystemFields->isEmpty())
        return std::nullopt;
    std::optional<CloudRecord> stored = decodeSystemFields(*shot.ckSystemFields);
    if (!stored)
        return std::nullopt;
    // Going on with another record's fields would save this row's values under that record's
    // identity.
    if (stored->recordType() != CloudConfig::recordType() || stored->recordID().recordName != name) {
        qCCritical(lcSync, "decodeSystemFields failed: %s",
            "the archive describes another record");
        return std::nullopt;
    }
    return stored;
}

// Writes a payload's bytes (inline, else as a file) and its four numbers.
void writeIndexPayload(CloudRecord &record, const SyncEngine::OutgoingIndexPayload &payload)
{
    const QString inlineKey = QStringLiteral("indexPayload");
    const QString assetKey = QStringLiteral("indexPayloadAsset");
    // Setting one form clears the other. incomingIndex() looks at the inline bytes first, so a
    // leftover inline payload would be read in place of a new asset.
    if (payload.inlineData) {
        record.setValue(inlineKey, *payload.inlineData);
        record.setNil(assetKey);
    } else if (payload.assetFilePath) {
        record.setValue(assetKey, CloudAsset { *payload.assetFilePath, {}, -1 });
        record.setNil(inlineKey);
    }
    record.setValue(QStringLiteral("indexContentKey"), payload.contentKey);
    record.setValue(QStringLiteral("indexComputedAt"), payload.computedAt);
    record.setValue(QStringLiteral("indexPayloadVersion"), int64_t(payload.version));
    record.setValue(QStringLiteral("indexQuality"), payload.quality);
}

// Whether the server is taken to hold results for the row as it is now. A stash in state local
// does not count, nor does one for older content: a stash with key 7 says nothing about a row
// whose key has become 8.
bool stashDescribesRow(std::optional<ScreenshotIndexSync::State> state, int64_t stashKey, const Screenshot &shot)
{
    if (!state || *state == ScreenshotIndexSync::State::local)
        return false;
    return stashKey == indexContentKey(shot);
}

// The order of the tests matters: sharing is checked first so that neither a waiting payload nor a
// matching stash can put results on a shared record. Next a payload is written, then fields the
// server already has are left unset, and what remains is cleared as out of date.
void assignIndexFields(CloudRecord &record, const Screenshot &shot,
    const std::optional<SyncEngine::OutgoingIndexPayload> &payload,
    std::optional<ScreenshotIndexSync::State> stashState, int64_t stashContentKey)
{
    // Index results never travel on a shared record: the share's participants see the sealed
    // picture, not what recognition read from the unsealed one.
    if (record.shareReference() || shot.isShared || shot.sharedOut) {
        clearIndexFields(record);
        return;
    }
    if (payload) {
        writeIndexPayload(record, *payload);
        return;
    }
    // The server already holds results for exactly this content (sent from here, or received
    // from there): leave them.
    if (stashDescribesRow(stashState, stashContentKey, shot))
        return;
    clearIndexFields(record);
}

// Absent values are treated in two ways. Missing annotations, summary or generated name become
// nil, so that a removal here reaches the server; missing metadata or edit time leaves the key
// unset and the server's value in place.
void assignTexts(CloudRecord &record, const Screenshot &shot, const QString &name)
{
    if (shot.deviceMetadata) {
        Result<QByteArray> json = writeJson(shot.deviceMetadata->toJson());
        if (!json) {
            qCCritical(lcSync, "makeRecord: deviceMetadata encode failed for %s: %s", shortName(name).constData(),
                qPrintable(json.error().message));
        } else if (const QString text = QString::fromUtf8(*json); text.toUtf8() == *json) {
            // Reached only when the bytes survive the trip through QString. Invalid UTF-8 turns
            // into replacement characters, no longer compares equal, and the field is left unset.
            record.setValue(QStringLiteral("deviceMetadataJSON"), text);
        }
    }
    // Annotations this device cannot read are left alone: the server's text may hold redactions
    // that only a newer version understands, and a nil here would remove them everywhere.
    if (!shot.annotationsUnreadable) {
        if (shot.annotations && !shot.annotations->empty()) {
            Result<QByteArray> json = encodeStrokesJSON(*shot.annotations);
            if (!json) {
                qCCritical(lcSync, "makeRecord: annotations encode failed for %s: %s", shortName(name).constData(),
                    qPrintable(json.error().message));
            } else {
                record.setValue(QStringLiteral("annotationsJSON"), QString::fromUtf8(*json));
            }
        } else {
            // An empty stroke list is sent the same way as no list at all.
            record.setNil(QStringLiteral("annotationsJSON"));
        }
    }
    if (shot.editedAt)
        record.setValue(QStringLiteral("editedAt"), cloudDate(*shot.editedAt));
    // Text and revision are set or cleared together, so a revision is not left behind describing a
    // text that is gone. An empty text counts as none.
    if (shot.aiSummary && !shot.aiSummary->isEmpty()) {
        record.setValue(QStringLiteral("aiSummary"), *shot.aiSummary);
        record.setValue(QStringLiteral("aiSummaryRevision"), shot.aiSummaryRevision);
    } else {
        record.setNil(QStringLiteral("aiSummary"));
        record.setNil(QStringLiteral("aiSummaryRevision"));
    }
    if (shot.generatedName && !shot.generatedName->isEmpty()) {
        record.setValue(QStringLiteral("generatedName"), *shot.generatedName);
        record.setValue(QStringLiteral("generatedNameRevision"), shot.generatedNameRevision);
    } else {
        record.setNil(QStringLiteral("generatedName"));
        record.setNil(QStringLiteral("generatedNameRevision"));
    }
}

// The payload a fetched record's asset names, when its file can be read.
std::optional<QByteArray> readPayloadFile(const CloudAsset &asset)
{
    if (asset.filePath.isEmpty())
        return std::nullopt;
    QFile file(asset.filePath);
    // A file of exactly 10,485,760 bytes still passes here; one byte more is refused before it is
    // read.
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestIndexPayloadFile)
        return std::nullopt;
    // Asks for one byte beyond the limit, so a file that grew after the size check is noticed
    // without being read whole.
    QByteArray bytes = file.read(largestIndexPayloadFile + 1);
    if (bytes.size() > largestIndexPayloadFile || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

std::optional<SyncEngine::OutgoingIndexPayload> payloadOf(
    const QHash<QString, SyncEngine::OutgoingIndexPayload> &payloads, const QString &name)
{
    const auto found = payloads.constFind(name);
    if (found == payloads.cend())
        return std::nullopt;
    return *found;
}

} // namespace

// The keys whose absence on this side means something: layLocalRecord() sets them to nil on the
// server's record when the built record has no value for them. Keys not listed, such as
// "editedAt", keep the server's value in that case. The list is made once, on first use, and the
// reference stays valid afterwards.
const QStringList &localOwnedRecordKeys()
{
    static const QStringList keys { QStringLiteral("annotationsJSON"), QStringLiteral("aiSummary"),
        QStringLiteral("aiSummaryRevision"), QStringLiteral("generatedName"), QStringLiteral("generatedNameRevision"),
        QStringLiteral("indexPayload"), QStringLiteral("indexPayloadAsset"), QStringLiteral("indexContentKey"),
        QStringLiteral("indexComputedAt"), QStringLiteral("indexPayloadVersion"), QStringLiteral("indexQuality") };
    return keys;
}

// Applying this twice changes nothing: the first 16 digest bytes give 32 lower-case hex digits,
// which isLowerHexDigest() accepts and the next call returns as they are. An id that already has
// that form is therefore not hashed again.
QString recordSourceLocalId(const QString &sourceLocalId)
{
    if (isLowerHexDigest(sourceLocalId))
        return sourceLocalId;
    return QString::fromLatin1(Sha256::hash(sourceLocalId.toUtf8()).left(16).toHex());
}

// Adds a log line to the archive's decoding. Whether the record belongs to the row at hand is left
// to the caller, as storedRecord() does by type and name.
std::optional<CloudRecord> decodeSystemFields(const QByteArray &archive)
{
    std::optional<CloudRecord> record = CloudRecord::decodeSystemFields(archive);
    if (!record)
        qCCritical(lcSync, "decodeSystemFields failed: %s", "unrecognised system fields archive");
    return record;
}

// False as soon as the server has confirmed the original. Otherwise a usable local file is enough,
// while a placeholder or a path that leads to no file also needs the thumbnail to be synced. True
// promises no asset: makeRecord() attaches one only when the path resolves.
bool includesOriginal(const Screenshot &row)
{
    const bool usableLocalOriginal = !row.originalIsPlaceholder && row.originalPath
        && AppFileLocations::resolveOriginalPath(*row.originalPath).has_value();
    if (usableLocalOriginal)
        return !row.originalConfirmedOnServer;
    return !row.originalConfirmedOnServer && row.thumbnailSynced;
}

CloudRecord makeRecord(const Screenshot &shot, const CloudZoneID &zone, bool includeOriginal,
    const std::optional<SyncEngine::OutgoingIndexPayload> &payload,
    std::optional<ScreenshotIndexSync::State> stashState, int64_t stashContentKey)
{
    const QString name = SyncEngine::recordName(shot.id());
    std::optional<CloudRecord> stored = storedRecord(shot, name);
    // The stored fields carry the change tag of the server's version, and the record then keeps
    // its own zone. The zone passed in counts only for a fresh record, which goes up as an insert.
    CloudRecord record = stored ? std::move(*stored) : CloudRecord(CloudConfig::recordType(), CloudRecordID { name, zone });

    record.setValue(QStringLiteral("source"), toString(shot.source));
    record.setValue(QStringLiteral("sha256"), shot.sha256);
    record.setValue(QStringLiteral("createdAt"), cloudDate(shot.createdAt));
    record.setValue(QStringLiteral("width"), shot.width);
    record.setValue(QStringLiteral("height"), shot.height);
    record.setValue(QStringLiteral("sourceLocalId"), recordSourceLocalId(shot.sourceLocalId));

    // A shared row with annotations sends no picture: sharing seals the pictures first, and the
    // unsealed ones must not replace them.
    if (!(shot.isInShare() && shot.hasAnnotations())) {
        // A path that does not resolve leaves the key unset, so a missing local file does not
        // remove the server's picture.
        if (shot.thumbnailPath) {
            if (std::optional<QString> thumbnail = AppFileLocations::resolveThumbnailPath(*shot.thumbnailPath))
                record.setValue(QStringLiteral("thumbnail"), CloudAsset { *thumbnail, {}, -1 });
        }
        if (includeOriginal && shot.originalPath) {
            // Every writer of the library's originals flushes a file's bytes before a row names
            // it and replaces a file only by renaming a flushed one over it, so the back-end
            // need not flush them again. Thumbnails are written without a flush: not so.
            if (std::optional<QString> original = AppFileLocations::resolveOriginalPath(*shot.originalPath))
                record.setValue(QStringLiteral("original"), CloudAsset { *original, {}, -1, true });
        }
    }

    assignTexts(record, shot, name);
    assignIndexFields(record, shot, payload, stashState, stashContentKey);
    return record;
}

// Only results made for the current content count, and rank matters only when both sides have
// them. With current key 5: server 5 and local 4 keeps the server's, server 4 and local 5 writes
// the local ones, 4 and 4 clears, and 5 and 5 goes to the comparison by quality and time, where
// the local side is written unless the server ranks above it.
IndexFieldsDecision decideIndexFields(
    const IndexSide &server, const IndexSide &local, bool hasLocalPayload, int64_t currentKey)
{
    const bool serverMatches = server.contentKey && *server.contentKey == currentKey;
    const bool localFresh = hasLocalPayload && local.contentKey && *local.contentKey == currentKey;
    if (localFresh && serverMatches) {
        const bool serverRanksAbove
            = compareIndexPayloadKeys(server.quality, server.computedAt, local.quality, local.computedAt);
        return serverRanksAbove ? IndexFieldsDecision::keepServer : IndexFieldsDecision::writeLocal;
    }
    if (localFresh)
        return IndexFieldsDecision::writeLocal;
    if (serverMatches)
        return IndexFieldsDecision::keepServer;
    return IndexFieldsDecision::clear;
}

// Sets nil instead of leaving the keys out, because the server would otherwise keep its old
// results.
void clearIndexFields(CloudRecord &record)
{
    for (const QString &key : SyncEngine::indexRecordKeys())
        record.setNil(key);
}

// Changes serverRecord in place and returns what was done. The record must still carry the
// server's own index fields on entry, since they are one side of the comparison. May block:
// incomingIndex() reads a file when the payload is an asset.
IndexFieldsDecision settleIndexFields(const Screenshot &row, CloudRecord &serverRecord,
    const std::optional<SyncEngine::OutgoingIndexPayload> &localPayload, int64_t expectedKey)
{
    if (row.isShared || row.sharedOut || serverRecord.shareReference()) {
        clearIndexFields(serverRecord);
        return IndexFieldsDecision::clear;
    }
    // When the server's index is incomplete or its payload cannot be read, this side stays without
    // a content key and so cannot match. The same holds for the local side without a payload.
    IndexSide server;
    if (const auto incoming = SyncEngine::incomingIndex(serverRecord))
        server = { incoming->contentKey, incoming->quality, incoming->computedAt };
    IndexSide local;
    if (localPayload)
        local = { localPayload->contentKey, localPayload->quality, localPayload->computedAt };
    const IndexFieldsDecision decision
        = decideIndexFields(server, local, localPayload.has_value(), expectedKey);
    switch (decision) {
    case IndexFieldsDecision::writeLocal:
        // The payload is present here: decideIndexFields() answers writeLocal only when told that
        // there is one.
        writeIndexPayload(serverRecord, *localPayload);
        break;
    case IndexFieldsDecision::clear:
        clearIndexFields(serverRecord);
        break;
    case IndexFieldsDecision::keepServer:
        break;
    }
    return decision;
}

// Goes by the share reference on the server's record, not by the row's own share flags as
// makeRecord() does, so the server's pictures are kept even when the row does not yet say it is
// shared.
bool keepsSharedPictures(const CloudRecord &serverRecord, bool rowAnnotated)
{
    return rowAnnotated && serverRecord.shareReference().has_value();
}

// Makes each listed key equal to the local record's, absence included: a listed key that the local
// record lacks is removed from the server's. Callers must therefore list only keys they mean to
// overwrite.
void copyLocalValues(
    const CloudRecord &local, CloudRecord &serverRecord, const QStringList &keys, bool rowAnnotated)
{
    const bool keepPictures = keepsSharedPictures(serverRecord, rowAnnotated);
    for (const QString &key : keys) {
        if (keepPictures && (key == QLatin1String("original") || key == QLatin1String("thumbnail")))
            continue;
        if (const std::optional<CloudFieldValue> value = local.value(key))
            serverRecord.setValue(key, *value);
        else
            serverRecord.setNil(key);
    }
}

// Fills a gap only: an original the server already has is not replaced. The local thumbnail goes
// along so that both pictures come from the same side. False means serverRecord was left
// untouched.
bool supplyOriginal(const CloudRecord &local, CloudRecord &serverRecord, bool rowAnnotated)
{
    const QString originalKey = QStringLiteral("original");
    const std::optional<CloudFieldValue> original = local.value(originalKey);
    if (!original || !std::holds_alternative<CloudAsset>(*original)
        || serverRecord.valueAs<CloudAsset>(originalKey) || keepsSharedPictures(serverRecord, rowAnnotated))
        return false;
    serverRecord.setValue(originalKey, *original);
    // A local record without a thumbnail leaves the server's in place.
    if (const std::optional<CloudFieldValue> thumbnail = local.value(QStringLiteral("thumbnail")))
        serverRecord.setValue(QStringLiteral("thumbnail"), *thumbnail);
    return true;
}

// Works in two passes. The first copies the keys the built record carries; the second sets to nil
// the locally owned keys it has no value for, so a summary deleted here also goes from the
// server's record. Keys in skippedKeys are touched by neither pass, and those in neither set stay
// as the server has them.
void layLocalRecord(const CloudRecord &built, CloudRecord &serverRecord, const Screenshot &row,
    const QStringList &skippedKeys)
{
    QStringList carried;
    for (const QString &key : built.allKeys()) {
        if (!skippedKeys.contains(key))
            carried.append(key);
    }
    copyLocalValues(built, serverRecord, carried, row.hasAnnotations());
    for (const QString &key : localOwnedRecordKeys()) {
        if (built.hasValue(key) || skippedKeys.contains(key))
            continue;
        // makeRecord() left this key out because the strokes could not be read, not because there
        // are none, so the server's text has to stay.
        if (key == QLatin1String("annotationsJSON") && row.annotationsUnreadable)
            continue;
        serverRecord.setNil(key);
    }
}

// The row and the database pointer are taken by value so that they last through the suspension.
// serverRecord is a reference: the caller has to keep it alive and leave it alone until the task
// has finished.
QCoro::Task<IndexFieldsDecision> resolveIndexFields(
    Screenshot row, CloudRecord &serverRecord, std::shared_ptr<AppDatabase> database)
{
    // The same test as in settleIndexFields(), made early so that no payload is built for a record
    // that may not carry one.
    if (row.isShared || row.sharedOut || serverRecord.shareReference()) {
        clearIndexFields(serverRecord);
        co_return IndexFieldsDecision::clear;
    }
    const QString name = SyncEngine::recordName(row.id());
    auto building = SyncBatchQueries::buildOutgoingIndexPayloads(QHash<QString, Screenshot> { { name, row } }, database);
    const QHash<QString, SyncEngine::OutgoingIndexPayload> payloads = co_await building;
    co_return settleIndexFields(row, serverRecord, payloadOf(payloads, name), indexContentKey(row));
}

// All or nothing: without the content key, the time, the version or a readable payload there is no
// index. Inline bytes are preferred, and the asset's file is opened only when there are none.
std::optional<SyncEngine::PreparedUpsertItem::IncomingIndex> SyncEngine::incomingIndex(const CloudRecord &record)
{
    const std::optional<int64_t> contentKey = record.valueAs<int64_t>(QStringLiteral("indexContentKey"));
    const std::optional<int64_t> computedAt = record.valueAs<int64_t>(QStringLiteral("indexComputedAt"));
    const std::optional<int64_t> version = record.valueAs<int64_t>(QStringLiteral("indexPayloadVersion"));
    if (!contentKey || !computedAt || !version)
        return std::nullopt;
    std::optional<QByteArray> payload = record.valueAs<QByteArray>(QStringLiteral("indexPayload"));
    if (!payload) {
        if (const auto asset = record.valueAs<CloudAsset>(QStringLiteral("indexPayloadAsset")))
            payload = readPayloadFile(*asset);
    }
    if (!payload)
        return std::nullopt;
    PreparedUpsertItem::IncomingIndex index;
    index.contentKey = *contentKey;
    index.computedAt = *computedAt;
    index.version = *version;
    // A missing quality does not void the index; it takes part in the ranking as 0.
    index.quality = record.valueAs<int64_t>(QStringLiteral("indexQuality")).value_or(0);
    index.payload = *std::move(payload);
    return index;
}

// Takes the server's record by value and returns the merged copy, so the caller's own record stays
// as it was while the payload is being built.
QCoro::Task<CloudRecord> SyncEngine::makeRecordWithIndexPayload(
    Screenshot row, CloudRecord serverRecord, std::shared_ptr<AppDatabase> database)
{
    const QString name = recordName(row.id());
    const QHash<QString, SyncBatchQueries::IndexStash> stashes
        = SyncBatchQueries::fetchIndexStashStates(QStringList { name }, *database);
    auto building = SyncBatchQueries::buildOutgoingIndexPayloads(QHash<QString, Screenshot> { { name, row } }, database);
    const QHash<QString, OutgoingIndexPayload> payloads = co_await building;
    const std::optional<OutgoingIndexPayload> payload = payloadOf(payloads, name);
    // Without a stash entry the state stays empty, and stashDescribesRow() then answers false
    // whatever the key is.
    std::optional<ScreenshotIndexSync::State> stashState;
    int64_t stashKey = 0;
    if (const auto stash = stashes.constFind(name); stash != stashes.cend()) {
        stashState = stash->first;
        stashKey = stash->second;
    }

    const CloudRecord built
        = makeRecord(row, serverRecord.recordID().zoneID, includesOriginal(row), payload, stashState, stashKey);
    // The index keys are settled below against the server's own index, which must still be
    // there to be kept (and to be compared with).
    layLocalRecord(built, serverRecord, row, indexRecordKeys());
    // Measured against the row's content key as passed in; an edit stored while the payload was
    // being built is not seen here.
    settleIndexFields(row, serverRecord, payload, indexContentKey(row));
    if (serverRecord.shareReference())
        clearIndexFields(serverRecord);
    co_return serverRecord;
}

} // namespace tessaly

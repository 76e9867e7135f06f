/*
 * Turns a Screenshot record into keyed JSON and back. The two Coder specialisations carry the enum
 * fields as their raw strings; they stand ahead of the record's methods because a specialisation
 * has to be declared before the first use that would instantiate it. toJson() writes the fields
 * one after another and hands the object over at the end, and fromJson() reads the same keys into
 * a new record and looks for failure once, after the last read. The keys are spelled out
 * separately in each direction, so a renamed or added field has to be changed in both lists.
 */
#include "VisionTypes/Screenshot.h"

#include "VisionTypes/KeyedCoding.h"

namespace tessaly::keyed {

// Strict, unlike the source coder below: a state string that names no case is an error, not a
// default, so an unrecognised upload state is never taken for a known one.
template<>
struct Coder<Screenshot::SyncState> {
    static JsonValue encode(Screenshot::SyncState state) { return JsonValue(toString(state)); }
    static Result<Screenshot::SyncState> decode(const JsonValue &json)
    {
        // Absent when the JSON value is not a string; this is reported apart from a string that is
        // present but names no state, which is quoted in the second message.
        const std::optional<QString> raw = json.toString();
        if (!raw)
            return makeError(QStringLiteral("expected a string"));
        if (std::optional<Screenshot::SyncState> state = Screenshot::syncStateFromRawValue(*raw))
            return *state;
        return makeError(QStringLiteral("invalid value \"%1\"").arg(*raw));
    }
};

// A source written by a newer version reads as `unknown` rather than failing the record.
template<>
struct Coder<ScreenshotSource> {
    static JsonValue encode(ScreenshotSource source) { return JsonValue(toString(source)); }
    static Result<ScreenshotSource> decode(const JsonValue &json)
    {
        const std::optional<QString> raw = json.toString();
        if (!raw)
            return makeError(QStringLiteral("expected a string"));
        // Only the wrong JSON type is an error here. A string such as "tablet" matches no name and
        // becomes `unknown`; encoding that record again writes "unknown", so the first string does
        // not survive a round trip.
        return screenshotSourceFromRawValue(*raw).value_or(ScreenshotSource::unknown);
    }
};

} // namespace tessaly::keyed

namespace tessaly {

// Fields that always have a value go through write(), those that may be absent through
// writeOptional(). fromJson() pairs them with read() and readOptional() under the same key, so a
// field that becomes optional, or stops being so, has to change its call on both sides.
JsonValue Screenshot::toJson() const
{
    keyed::Encoder out;
    out.write(QStringLiteral("id"), m_id);
    out.write(QStringLiteral("source"), source);
    out.write(QStringLiteral("sourceLocalId"), sourceLocalId);
    out.write(QStringLiteral("sha256"), sha256);
    out.write(QStringLiteral("createdAt"), createdAt);
    out.write(QStringLiteral("width"), width);
    out.write(QStringLiteral("height"), height);
    out.writeOptional(QStringLiteral("thumbnailPath"), thumbnailPath);
    out.writeOptional(QStringLiteral("originalPath"), originalPath);
    out.writeOptional(QStringLiteral("hiThumbPath"), hiThumbPath);
    out.writeOptional(QStringLiteral("lastAccessedAt"), lastAccessedAt);
    out.writeOptional(QStringLiteral("deviceMetadata"), deviceMetadata);
    out.writeOptional(QStringLiteral("cloudRecordId"), cloudRecordId);
    out.write(QStringLiteral("syncState"), syncState);
    out.writeOptional(QStringLiteral("trashedAt"), trashedAt);
    // The attempt count and the permanent flag are both kept because countsTowardUploadProgress()
    // decides on them: a failed record with 4 attempts still counts, one with 5 does not, and the
    // flag rules it out at any count.
    out.write(QStringLiteral("syncAttempts"), syncAttempts);
    out.write(QStringLiteral("syncPermanentlyFailed"), syncPermanentlyFailed);
    out.write(QStringLiteral("thumbnailSynced"), thumbnailSynced);
    out.write(QStringLiteral("originalConfirmedOnServer"), originalConfirmedOnServer);
    out.writeOptional(QStringLiteral("annotations"), annotations);
    // Stored beside the annotations, not derived from them: hasRedactions() and hasAnnotations()
    // answer true on this flag alone, even when the annotations are absent. Without it a reloaded
    // record could pass as unredacted, and displayName() would show its generated name.
    out.write(QStringLiteral("annotationsUnreadable"), annotationsUnreadable);
    out.writeOptional(QStringLiteral("editedAt"), editedAt);
    out.writeOptional(QStringLiteral("ocrText"), ocrText);
    out.write(QStringLiteral("ocrIndexed"), ocrIndexed);
    out.writeOptional(QStringLiteral("tags"), tags);
    out.writeOptional(QStringLiteral("ocrLines"), ocrLines);
    out.writeOptional(QStringLiteral("generatedName"), generatedName);
    out.write(QStringLiteral("generatedNameRevision"), generatedNameRevision);
    out.write(QStringLiteral("isPrivate"), isPrivate);
    out.writeOptional(QStringLiteral("featurePrint"), featurePrint);
    out.writeOptional(QStringLiteral("salientRect"), salientRect);
    out.writeOptional(QStringLiteral("sentenceEmbedding"), sentenceEmbedding);
    out.writeOptional(QStringLiteral("aestheticsScore"), aestheticsScore);
    out.write(QStringLiteral("isShared"), isShared);
    out.write(QStringLiteral("sharedCanEdit"), sharedCanEdit);
    out.writeOptional(QStringLiteral("shareRecordName"), shareRecordName);
    out.write(QStringLiteral("sharedOut"), sharedOut);
    out.writeOptional(QStringLiteral("ckSystemFields"), ckSystemFields);
    out.write(QStringLiteral("contentRevision"), contentRevision);
    out.write(QStringLiteral("originalIsPlaceholder"), originalIsPlaceholder);
    out.write(QStringLiteral("originalUpgradeAttempts"), originalUpgradeAttempts);
    out.writeOptional(QStringLiteral("aiSummary"), aiSummary);
    out.write(QStringLiteral("aiSummaryRevision"), aiSummaryRevision);
    out.writeOptional(QStringLiteral("photosEditAppliedAt"), photosEditAppliedAt);
    return out.take();
}

// Gives either a complete record or an error, never a half-filled record.
Result<Screenshot> Screenshot::fromJson(const JsonValue &json)
{
    keyed::Decoder in(json, QStringLiteral("Screenshot"));
    // The identifier is read into a local first because the record takes it through its
    // constructor; the remaining fields are assigned to the finished object.
    QUuid id;
    in.read(u"id", id);
    Screenshot s(id);
    in.read(u"source", s.source);
    in.read(u"sourceLocalId", s.sourceLocalId);
    in.read(u"sha256", s.sha256);
    in.read(u"createdAt", s.createdAt);
    in.read(u"width", s.width);
    in.read(u"height", s.height);
    in.readOptional(u"thumbnailPath", s.thumbnailPath);
    in.readOptional(u"originalPath", s.originalPath);
    in.readOptional(u"hiThumbPath", s.hiThumbPath);
    in.readOptional(u"lastAccessedAt", s.lastAccessedAt);
    in.readOptional(u"deviceMetadata", s.deviceMetadata);
    in.readOptional(u"cloudRecordId", s.cloudRecordId);
    in.read(u"syncState", s.syncState);
    in.readOptional(u"trashedAt", s.trashedAt);
    in.read(u"syncAttempts", s.syncAttempts);
    in.read(u"syncPermanentlyFailed", s.syncPermanentlyFailed);
    in.read(u"thumbnailSynced", s.thumbnailSynced);
    in.read(u"originalConfirmedOnServer", s.originalConfirmedOnServer);
    in.readOptional(u"annotations", s.annotations);
    in.read(u"annotationsUnreadable", s.annotationsUnreadable);
    in.readOptional(u"editedAt", s.editedAt);
    in.readOptional(u"ocrText", s.ocrText);
    in.read(u"ocrIndexed", s.ocrIndexed);
    in.readOptional(u"tags", s.tags);
    in.readOptional(u"ocrLines", s.ocrLines);
    in.readOptional(u"generatedName", s.generatedName);
    in.read(u"generatedNameRevision", s.generatedNameRevision);
    in.read(u"isPrivate", s.isPrivate);
    in.readOptional(u"featurePrint", s.featurePrint);
    in.readOptional(u"salientRect", s.salientRect);
    in.readOptional(u"sentenceEmbedding", s.sentenceEmbedding);
    in.readOptional(u"aestheticsScore", s.aestheticsScore);
    in.read(u"isShared", s.isShared);
    in.read(u"sharedCanEdit", s.sharedCanEdit);
    in.readOptional(u"shareRecordName", s.shareRecordName);
    in.read(u"sharedOut", s.sharedOut);
    in.readOptional(u"ckSystemFields", s.ckSystemFields);
    in.read(u"contentRevision", s.contentRevision);
    in.read(u"originalIsPlaceholder", s.originalIsPlaceholder);
    in.read(u"originalUpgradeAttempts", s.originalUpgradeAttempts);
    in.readOptional(u"aiSummary", s.aiSummary);
    in.read(u"aiSummaryRevision", s.aiSummaryRevision);
    in.readOptional(u"photosEditAppliedAt", s.photosEditAppliedAt);
    // The reads above are not checked one by one, so this test has to stay after the last of them.
    // A new field read below it could fail unnoticed.
    if (!in.ok())
        return in.error();
    return s;
}

} // namespace tessaly

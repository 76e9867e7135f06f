#pragma once

#include "Core/Json.h"
#include "Core/Result.h"
#include "Drawing/Stroke.h"
#include "VisionTypes/DeviceMetadata.h"
#include "VisionTypes/OCRLine.h"
#include "VisionTypes/Rect.h"
#include "VisionTypes/SalientCrop.h"
#include "VisionTypes/ScreenshotOrigin.h"
#include "VisionTypes/ScreenshotSource.h"

#include <QByteArray>
#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tessaly {

// The value record of one screenshot of the library, passed between nearly every part of the
// program. A plain value: copies are independent and no invariant between fields is enforced
// here; the code that writes a field keeps it consistent with the others.
//
// Every field but `id` may be assigned after creation. Timestamps are UTC QDateTimes with
// millisecond precision.
class Screenshot {
public:
    using Source = ScreenshotSource;

    // Upload state. The raw strings are stored and exchanged.
    enum class SyncState { pending, uploaded, failed };

    // A record with the given id, an unknown source, empty texts and bytes, zero counters,
    // false flags, `pending` upload state and every optional field absent. Callers set what
    // they know.
    explicit Screenshot(QUuid id);
    // A record with a null id, only for containers that need a default value (QHash::value).
    Screenshot()
        : Screenshot(QUuid())
    {
    }

    const QUuid &id() const { return m_id; }

    Source source = Source::unknown;
    QString sourceLocalId;
    QByteArray sha256;
    QDateTime createdAt;
    int64_t width = 0;
    int64_t height = 0;
    std::optional<QString> thumbnailPath;
    std::optional<QString> originalPath;
    std::optional<QString> hiThumbPath;
    std::optional<QDateTime> lastAccessedAt;
    std::optional<DeviceMetadata> deviceMetadata;
    std::optional<QString> cloudRecordId;
    SyncState syncState = SyncState::pending;
    std::optional<QDateTime> trashedAt;
    int64_t syncAttempts = 0;
    bool syncPermanentlyFailed = false;
    bool thumbnailSynced = false;
    bool originalConfirmedOnServer = false;
    std::optional<std::vector<Stroke>> annotations;
    // Stored annotations exist but could not be read; the screenshot then counts as annotated
    // and as redacted.
    bool annotationsUnreadable = false;
    std::optional<QDateTime> editedAt;
    std::optional<QString> ocrText;
    bool ocrIndexed = false;
    std::optional<std::vector<QString>> tags;
    std::optional<std::vector<OCRLine>> ocrLines;
    std::optional<QString> generatedName;
    int64_t generatedNameRevision = 0;
    bool isPrivate = false;
    std::optional<QByteArray> featurePrint;
    // Normalized to the image, origin at the lower-left corner.
    std::optional<Rect> salientRect;
    std::optional<QByteArray> sentenceEmbedding;
    std::optional<double> aestheticsScore;
    bool isShared = false;
    bool sharedCanEdit = false;
    std::optional<QString> shareRecordName;
    bool sharedOut = false;
    std::optional<QByteArray> ckSystemFields;
    int64_t contentRevision = 0;
    bool originalIsPlaceholder = false;
    int64_t originalUpgradeAttempts = 0;
    std::optional<QString> aiSummary;
    int64_t aiSummaryRevision = 0;
    std::optional<QDateTime> photosEditAppliedAt;

    // Exact, case-sensitive raw-string conversions; absent for a string that names no case.
    static std::optional<Source> sourceFromRawValue(QStringView raw);
    static std::optional<SyncState> syncStateFromRawValue(QStringView raw);

    // The keyed form: keys are the field names in declaration order, absent optionals left
    // out. Decoding requires the 23 non-optional fields, reads an unknown source as `unknown`,
    // fails on an unknown upload state and on any annotation stroke that does not decode.
    JsonValue toJson() const;
    static Result<Screenshot> fromJson(const JsonValue &json);

    // Change detection across the program (observable state, the feed window, clustering)
    // uses this equality, so it compares only the fields whose change must be noticed: 26 of
    // the 44. Analysis results, sync bookkeeping and annotations are left out on purpose.
    friend bool operator==(const Screenshot &a, const Screenshot &b);
    // That equality with the recognised lines compared too. The lines are read only while a
    // search looks for text, so a search that finds the screenshots already loaded brings their
    // lines in records that are otherwise equal; wherever records are handed on for drawing the
    // search highlights, a change of lines alone must count as a change.
    static bool equalWithLines(const Screenshot &a, const Screenshot &b);
    static bool equalWithLines(const std::vector<Screenshot> &a, const std::vector<Screenshot> &b);

    // --- Derived values -----------------------------------------------------------------

    // The model's one answer to "does this screenshot carry redactions?": unreadable
    // annotations, a redact stroke, or a stroke of a tool this version does not know.
    bool hasRedactions() const;
    // Unreadable annotations, or a non-empty annotation list.
    bool hasAnnotations() const;
    // Whether Restore Original applies. The caller supplies the two file facts, read just
    // before asking.
    bool canRestoreOriginal(bool hasBackgroundEdit, bool hasBackup) const;
    bool isReadOnlyShare() const { return isShared && !sharedCanEdit; }
    bool isInShare() const { return isShared || sharedOut; }
    bool canEdit() const { return isShared ? sharedCanEdit : true; }
    bool isOwned() const { return !isShared; }
    // Whether the row belongs to the upload progress total (the rule of the database's upload
    // counters, on a value in memory): live, not private, not shared, a real original, not yet
    // uploaded with a cloud record, and not given up on after failing.
    bool countsTowardUploadProgress() const;
    // The generated name without extension, cleaned; the dated default name when the
    // screenshot has redactions or no usable generated name.
    QString displayName() const;
    // "tessaly_" + yyyyMMdd_HHmm in the system's current time zone. Safe on any thread.
    static QString fallbackTitle(const QDateTime &when);
    SalientCrop::Alignment salientAlignment(SalientCrop::Alignment defaultAlignment) const;

private:
    QUuid m_id;
};

QString toString(Screenshot::SyncState state);

// Identity is the id: records hash by it alone, so equal records hash alike.
inline size_t qHash(const Screenshot &screenshot, size_t seed = 0) noexcept
{
    return qHash(screenshot.id(), seed);
}

inline size_t qHash(Screenshot::SyncState state, size_t seed = 0) noexcept
{
    return ::qHash(int(state), seed);
}

} // namespace tessaly

template<>
struct std::hash<tessaly::Screenshot> {
    size_t operator()(const tessaly::Screenshot &screenshot) const noexcept
    {
        return tessaly::qHash(screenshot);
    }
};

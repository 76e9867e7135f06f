#pragma once

#include "Platform/Cloud/CloudIdentifiers.h"
#include "Platform/Cloud/CloudRecord.h"
#include "Persistence/ScreenshotIndexSync.h"
#include "Sync/SyncEngine.h"
#include "VisionTypes/Screenshot.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace tessaly {

class AppDatabase;

// The "Screenshot" record: how a library row becomes the record every sender saves (the record
// provider, the bulk lane, the shared engine) and how a row is laid onto a record the server
// returned. A save writes only the keys assigned on the record: a key assigned nil removes the
// server's value, a key left unassigned keeps it. Which keys each field assigns, clears or leaves
// alone is part of the record format every device relies on.

// The keys a local-wins merge owns: any of them the row's record does not carry is removed from
// the server's record.
const QStringList &localOwnedRecordKeys();

// The "sourceLocalId" the record carries: an opaque digest (hex of the first 16 bytes of the
// SHA-256) of the row's own, which for an imported screenshot is the path of the file and so
// names the user and the folder. A value that already is such a digest (a row that came from
// another device) goes out unchanged, so the text stays the same on every round trip.
QString recordSourceLocalId(const QString &sourceLocalId);

// The record of a stored system-fields archive; none (logged) when the archive does not decode.
std::optional<CloudRecord> decodeSystemFields(const QByteArray &archive);

// Whether a save of the row carries its original: a usable local original goes up with every save
// until the server confirms it; without one, only once the thumbnail is confirmed and the original
// is not.
bool includesOriginal(const Screenshot &row);

// The record of a row: its stored system fields reused (the save then carries the server's change
// tag), else a fresh record named by the row's id in `zone`. The stash state and key are the row's
// index-sync row (none and 0 without one). Never fails; failures to encode a field leave that key
// unassigned.
CloudRecord makeRecord(const Screenshot &shot, const CloudZoneID &zone, bool includeOriginal,
    const std::optional<SyncEngine::OutgoingIndexPayload> &payload,
    std::optional<ScreenshotIndexSync::State> stashState, int64_t stashContentKey);

// What a merge does with the index fields of a server record.
enum class IndexFieldsDecision {
    keepServer = 0,
    writeLocal = 1,
    clear = 2,
};

// One side's index: its content key and its rank (packed quality, computedAt). A side without an
// index passes no key.
struct IndexSide {
    std::optional<int64_t> contentKey;
    int64_t quality = 0;
    int64_t computedAt = 0;
};

// The index fields of a merged record: the server's index stays when it describes the row's
// current content (`currentKey`) and the local one is not fresher or does not rank strictly
// lower; a fresh local payload is written otherwise; neither fresh: the fields are cleared.
IndexFieldsDecision decideIndexFields(
    const IndexSide &server, const IndexSide &local, bool hasLocalPayload, int64_t currentKey);

// Assigns nil to the six index keys.
void clearIndexFields(CloudRecord &record);

// Settles the index fields of a server record that a local row is merged onto, for the content
// `expectedKey` describes: a shared row or record carries none; otherwise decideIndexFields()
// with the server's readable payload and the row's fresh `localPayload`. Changes `serverRecord`
// in place and returns what was decided.
IndexFieldsDecision settleIndexFields(const Screenshot &row, CloudRecord &serverRecord,
    const std::optional<SyncEngine::OutgoingIndexPayload> &localPayload, int64_t expectedKey);

// Whether a merge must leave the pictures of the server's record alone: a share's pictures are
// sealed copies, which the row's own unsealed ones never replace while the row has annotations
// (whether or not the row knows yet that it is shared).
bool keepsSharedPictures(const CloudRecord &serverRecord, bool rowAnnotated);

// Lays the local record's values under `keys` onto the server's record; a key the local record
// assigns nil is cleared there too. The pictures keepsSharedPictures() protects are skipped.
void copyLocalValues(
    const CloudRecord &local, CloudRecord &serverRecord, const QStringList &keys, bool rowAnnotated);

// When the local record carries an original and the server's record has none: copies the
// original, and the local thumbnail when there is one (else the server's stays). False when
// nothing was copied, also when keepsSharedPictures() protects the record.
bool supplyOriginal(const CloudRecord &local, CloudRecord &serverRecord, bool rowAnnotated);

// Lays a row's freshly built record onto the server's for a merge the local edit wins: every
// value it carries except under `skippedKeys`, then nil for each key of localOwnedRecordKeys()
// (not skipped) it does not carry, so values the row no longer has are removed. Annotations the
// row could not read are never removed: the row does not know them, and they may hold
// redactions.
void layLocalRecord(const CloudRecord &built, CloudRecord &serverRecord, const Screenshot &row,
    const QStringList &skippedKeys = {});

// Settles the index fields of a server record that a local row is merged onto, and returns what
// was decided. `serverRecord` is changed in place and must outlive the await.
QCoro::Task<IndexFieldsDecision> resolveIndexFields(
    Screenshot row, CloudRecord &serverRecord, std::shared_ptr<AppDatabase> database);

} // namespace tessaly

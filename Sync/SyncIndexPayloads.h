#pragma once

#include "Persistence/OutgoingIndexRow.h"
#include "Persistence/ScreenshotIndexSync.h"
#include "Platform/Cloud/CloudRecord.h"
#include "Sync/SyncEngine.h"
#include "VisionTypes/Screenshot.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tessaly {

class AppDatabase;

// The index payloads that ride with sent records: which rows have one ready, how each travels
// (inline up to 64 KiB, as a file up to 10 MiB, not at all above), and what happens once a
// record that carried one was saved. Bound to no actor: each takes the database and touches no
// engine state.

// Payloads up to this size (compressed) ride inside the record; larger ones up to the file
// limit become a file asset; larger still stay on this device.
inline constexpr int64_t inlineIndexPayloadLimit = 65'536;
inline constexpr int64_t indexPayloadFileLimit = 10'485'760;

// "<cache>/Tessaly/IndexPayloadUpload": the files of payloads too large to ride inline, each
// named by a fresh UUID with ".lzfse", kept until their record is saved or they are an hour
// old (sweepIndexPayloadUploads).
QString indexPayloadUploadDirectory();

// How a row's compressed payload travels (the payload's build step): inline up to 64 KiB, else
// as a new file in the upload folder up to 10 MiB; none above that (logged) or when the file
// cannot be written (logged). `id` names the row in the log lines.
std::optional<SyncEngine::OutgoingIndexPayload> buildOutgoingIndexPayload(int64_t contentKey,
    int64_t computedAt, int version, int64_t quality, const QByteArray &compressed, const QUuid &id);

// Removes what the upload folder holds that was last modified more than `maxAgeSeconds` before
// `now` (by the entry's own time; a link is not followed): files of uploads that never
// completed. Independent of the engine; any thread. The program runs it once at launch, off
// the main thread, with one hour.
void sweepIndexPayloadUploads(double maxAgeSeconds, const QDateTime &now);

// The state and content key of a row's index-sync stash.
using IndexStashState = std::pair<ScreenshotIndexSync::State, int64_t>;

// The stash states of the named rows, keyed by record name; names that are not UUIDs and rows
// without a stash are left out. Blocks the calling thread for one read (never call it on the
// main thread or a database thread); a failed read is logged and gives an empty map.
QHash<QString, IndexStashState> fetchIndexStashStates(const QStringList &names, AppDatabase &database);
// The same keyed by record name, from states read by id (AppDatabase::readIndexStashStates).
QHash<QString, IndexStashState> indexStashStatesByName(const QHash<QUuid, IndexStashState> &byId);

// The payloads of the given rows (keyed by record name) whose 'local' stash still describes
// their current content: a stash recorded for other content (its key is not the row's index
// content key now) is dropped with a log line. A failed read is logged and gives no payloads.
QCoro::Task<QHash<QString, SyncEngine::OutgoingIndexPayload>> buildOutgoingIndexPayloads(
    QHash<QString, Screenshot> rows, std::shared_ptr<AppDatabase> database);
// Its build step alone, for a caller that read the stored rows itself
// (AppDatabase::readOutgoingIndexRows), keyed by record name.
QHash<QString, SyncEngine::OutgoingIndexPayload> outgoingIndexPayloadsFrom(
    const QHash<QString, Screenshot> &rows, const QHash<QString, OutgoingIndexRow> &stored);

// After a save: the stash of every saved record that carried "indexComputedAt" goes from
// 'local' to 'sent' while it still holds that computedAt (a payload recomputed meanwhile stays
// 'local'), in one write; a failed write is logged and leaves them 'local'. Then, whether or not
// the write succeeded, the payload files the records carried from the upload folder are
// removed. Never throws.
QCoro::Task<> confirmIndexPayloads(std::vector<CloudRecord> saved, std::shared_ptr<AppDatabase> database);
// The two halves of that, for a caller that writes the marks inside a transaction of its own:
// the (id, computedAt) pairs to mark sent, and the removal of the carried upload files.
std::vector<std::pair<QUuid, int64_t>> sentIndexPayloads(const std::vector<CloudRecord> &saved);
void removeCarriedIndexPayloadFiles(const std::vector<CloudRecord> &saved);

} // namespace tessaly

#pragma once

#include "Core/Result.h"
#include "Platform/Cloud/CloudRecord.h"
#include "Sync/ConflictMergeEntry.h"
#include "Sync/SyncEngine.h"
#include "VisionTypes/Screenshot.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcorotask.h>

#include <optional>
#include <vector>

namespace tessaly {

// The bulk lane's view of the cloud sync engine of the private database: its pending saves.
// The lane calls both on its own executor; an implementation whose engine lives on another
// thread hands the change over in call order, so a removal is never overtaken by a later add.
class BulkLaneEngine {
public:
    virtual ~BulkLaneEngine() = default;
    // Takes the saves of these record names out of the engine's pending changes.
    virtual void removePendingSaves(const QStringList &names) = 0;
    // Adds a pending save for each record name (in the zone "Screenshots").
    virtual void addPendingSaves(const QStringList &names) = 0;
};

// The library rows and record building the lane uploads from; the sync engine's own row
// operations stand behind it.
class BulkLaneStore {
public:
    virtual ~BulkLaneStore() = default;

    struct Rows {
        QHash<QString, Screenshot> rows;
        // Names whose rows could not be read (neither here nor in rows: no live row).
        QSet<QString> unreadable;
    };
    virtual QCoro::Task<Rows> fetchScreenshots(QStringList names) = 0;
    // One "Screenshot" record per row, in the given order, with the row's outgoing index payload
    // and stash state, carrying the original only where asked.
    struct RecordRequest {
        Screenshot row;
        bool includeOriginal = false;
    };
    struct BuiltRecords {
        std::vector<CloudRecord> records;
        // The outgoing index payload of each row that has one, by record name.
        QHash<QString, SyncEngine::OutgoingIndexPayload> payloads;
    };
    virtual QCoro::Task<BuiltRecords> makeRecords(std::vector<RecordRequest> requests) = 0;
    // One write: every named row's thumbnail counts as on the server. The error when the write
    // failed (nothing written).
    virtual QCoro::Task<Result<void>> setThumbnailSynced(QStringList names) = 0;
    virtual QCoro::Task<bool> markUploaded(QStringList names) = 0;
    virtual QCoro::Task<> confirmOriginals(std::vector<CloudRecord> saved) = 0;
    // One write: each saved record's system fields onto its row (a name without a row changes
    // nothing). The error when the write failed (nothing kept).
    virtual QCoro::Task<Result<void>> persistSystemFields(std::vector<CloudRecord> saved) = 0;
    // The saved records' index payloads count as sent; failures are logged, never reported.
    virtual QCoro::Task<> confirmIndexPayloads(std::vector<CloudRecord> saved) = 0;
    // One write: each entry merged into its row as the lane merges (ConflictMergeEntry::Rules
    // with the stale-summary clearing), then the display pictures of the rows whose strokes
    // changed made again. The ids whose incoming index payload was stored, or the error of a
    // failed write, which keeps nothing of the merge.
    virtual QCoro::Task<Result<QSet<QUuid>>> mergeServerWins(std::vector<ConflictMergeEntry> entries) = 0;
    // The conflicts whose two edits hold different redactions: each row takes the later edit
    // with the redactions of both and the server's system fields, and its display pictures are
    // made again (SyncEngine::mergeKeepingRedactions). The names whose rows were written.
    virtual QCoro::Task<QStringList> mergeKeepingRedactions(
        std::vector<SyncEngine::RedactionConflict> conflicts)
        = 0;
    // The rows of the ids, in one read; empty when the read fails.
    virtual QCoro::Task<std::vector<Screenshot>> readScreenshots(QSet<QUuid> ids) = 0;

    // Where a stored original lies, for the first phase's choice (AppFileLocations by default).
    virtual std::optional<QString> resolveOriginalPath(const QString &storedPath) const;
    // The current originals folder, for the second phase's stricter check.
    virtual QString originalsDirectory() const;
};

} // namespace tessaly

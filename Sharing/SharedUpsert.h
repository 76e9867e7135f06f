#pragma once

#include "Platform/Cloud/CloudIdentifiers.h"
#include "Sync/SyncEngine.h"
#include "Sync/SyncMerge.h"
#include "VisionTypes/Screenshot.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace tessaly {

class SqlConnection;

// The writes of records shared with this user into the library: another person's screenshots,
// which become rows marked `isShared`. What another person sends may change only rows that came
// from that same share: the user's own rows, rows they share out and rows of other shares are
// never rewritten, re-permissioned or deleted by it, whatever id or image digest it names.

// One fetched shared screenshot ready to be written. The file paths of `screenshot` are the
// final names of downloads that still wait under their staging names (`stagedFiles`); they go
// into place only when the row takes them.
struct SharedUpsertItem {
    Screenshot screenshot;
    QByteArray sha256;
    std::vector<SyncEngine::PreparedUpsertItem::StagedFile> stagedFiles;
};

// What one batch's transaction did.
struct SharedUpsertOutcome {
    int64_t newRows = 0;
    // Items whose id or digest matched a row this share may not touch (upper-case ids).
    QStringList refused;
    // Rows whose content a newer edit replaced (their intelligence was invalidated).
    int64_t contentUpdates = 0;
    // Run after the commit, in order: staged downloads moved into place or discarded.
    std::vector<MergeFileAction> fileActions;
};

// Whether the share that `incoming` came through may change `row`: only a row shared with this
// user, not one they share out, and of the same share (a row that never learnt its share counts
// as that share's).
bool sharedRowBelongsTo(const Screenshot &row, const Screenshot &incoming);

// The body of the batch's write transaction: each item merged into its row by id, else into the
// row with its digest, else inserted as a new shared row; trashed rows and rows of others are left
// alone. Throws the first database error not handled inside (rolling the whole batch back); a
// content update that collides with another row's digest is rolled back alone and logged.
SharedUpsertOutcome applySharedItems(const std::vector<SharedUpsertItem> &items, SqlConnection &db);

// Deletes the shared row with the record name; a row of the user's own is never deleted (logged).
// The rows deleted (0 or 1).
int deleteSharedRow(SqlConnection &db, const QString &recordName);

// Sets the edit permission of the shared rows of one share; the rows whose permission changed.
int applySharePermissionToRows(SqlConnection &db, const QString &shareRecordName, bool canEdit);

// The shares that cover shared rows of the library (another person's screenshots), each once,
// by the zone their rows' records live in. A row whose stored fields do not decode names none.
std::vector<CloudRecordID> sharesOfSharedRows(SqlConnection &db);

// Stores the archived system fields of saved records on their shared rows (name, archive).
void persistSharedSystemFields(SqlConnection &db, const std::vector<std::pair<QString, QByteArray>> &fields);

} // namespace tessaly

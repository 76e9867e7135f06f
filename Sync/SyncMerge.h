#pragma once

#include "Sync/SyncEngine.h"
#include "VisionTypes/Screenshot.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace tessaly {

class SqlConnection;

// The write of a fetched batch into the library: how each prepared record meets the row with
// its id or its image hash, and the rules that decide what a remote record may change.

// Two edit dates are one edit when both are absent, or both present and less than 1 ms apart.
bool editDatesMatch(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b);

// A remote summary or generated name and the content key it was made for.
struct AcceptedRemoteText {
    QString text;
    int64_t revision = 0;
    friend bool operator==(const AcceptedRemoteText &, const AcceptedRemoteText &) = default;
};
// The remote text to write over the local one, or none. A remote text counts only when it is
// non-empty and made for `contentKey`; it then replaces a missing or empty local text, a local
// text made for other content, and (two valid texts disagreeing) the local one. A local text
// is never cleared here.
std::optional<AcceptedRemoteText> acceptedRemoteText(const std::optional<QString> &remote,
    int64_t remoteRevision, const std::optional<QString> &local, int64_t localRevision, int64_t contentKey);

// The first 8 characters of the id's upper-case text: how log lines name a screenshot.
QString shortID(const QUuid &id);

// Inside a read or write: the rows whose id is one of the ids (in chunks of 900). Throws the
// database's error.
std::vector<Screenshot> screenshotsWithIDs(SqlConnection &db, const QSet<QUuid> &ids);

// A file step the merge decided on inside its transaction, run only after the commit, in the
// order decided: a downloaded file moved onto its final name (the row now refers to it), a
// downloaded file the row did not take, an original a newer remote edit made stale, or a
// thumbnail or hi-thumb made for annotations the row no longer holds.
struct MergeFileAction {
    enum class Kind { adoptStaged, discardStaged, removeStaleOriginal, removeStalePicture };
    Kind kind = Kind::discardStaged;
    QString path; // staging path, or the stale original's or picture's stored path
    QString finalPath; // adoptStaged only
    friend bool operator==(const MergeFileAction &, const MergeFileAction &) = default;
};

// What the transaction of one fetched batch did.
struct PreparedItemsMerge {
    std::vector<Screenshot> shots; // rows inserted as new, in item order, as saved
    QSet<QUuid> revisionChangedIDs; // rows whose content revision a newer remote edit raised
    int64_t count = 0; // shots.size()
    int64_t mergedCount = 0; // existing rows changed by a merge (once per item)
    QStringList staleOriginalPaths; // stored originals a newer remote edit made stale
    QSet<QUuid> stashedIndexIDs; // rows whose incoming index payload was stashed
    std::vector<MergeFileAction> fileActions;
    // Rows an item left to get their hi-thumb after the commit, in item order (each read again
    // then: one that has a hi-thumb by then is left alone).
    std::vector<QUuid> hiThumbsWanted;
    // Rows that took the redactions of both edits: their display pictures are made again after
    // the commit (the ones they hold show one side's only).
    QSet<QUuid> remakeIDs;
    // Rows the server's copy lacks redactions of: they go up again (after their pictures).
    std::vector<QUuid> resendIDs;
    bool rowsWritten = false; // any row of the library changed
};

// The body of the batch's write transaction: every item in order, each inserted, merged by id,
// merged by hash or skipped (a trashed match). Throws the first database error that is not
// handled inside (which rolls the whole batch back).
PreparedItemsMerge applyPreparedItems(
    const std::vector<SyncEngine::PreparedUpsertItem> &items, SqlConnection &db);

// After the commit: runs the file steps in order. A path outside the thumbs and originals
// folders is never touched; failures are logged and the next step still runs.
void runMergeFileActions(const std::vector<MergeFileAction> &actions);
// Before the rows that name them are written: the staged downloads' bytes flushed to disk and
// their names to their folders, so that a row never names a file a power cut could lose. A file
// still under the name it was flushed as (flushedAs) is not flushed again; the others are, and
// record what was flushed. False when any flush failed.
bool makeStagedFilesDurable(std::vector<SyncEngine::PreparedUpsertItem> &items);
// Deletes every staged download of the items (a batch that was not written, or items dropped
// before the write).
void discardStagedFiles(const std::vector<SyncEngine::PreparedUpsertItem> &items);

// A staging file a previous run left in the thumbs or originals folder (it ended between a
// batch's commit and its file steps), with the final name it stands for.
struct LeftoverStagedFile {
    QString stagingPath;
    QString finalPath;
    bool inOriginals = false;
};
// The staging files below the two file folders, oldest run's and this run's alike.
std::vector<LeftoverStagedFile> leftoverStagedFiles();
// Of `leftovers`, those whose final file name a row names (a thumbnail or hi-thumb column for the
// thumbs folder, the original column for the originals folder), inside a running read.
QSet<QString> stagedFilesNamedByRows(SqlConnection &db, const std::vector<LeftoverStagedFile> &leftovers);
// Puts a leftover into place when a row names its final file and that file is missing (the
// commit took the download); deletes it otherwise (the batch did not commit, or the row's
// file is there and may be its own). Returns how many were put into place.
int settleLeftoverStagedFiles(const std::vector<LeftoverStagedFile> &leftovers, const QSet<QString> &named);

} // namespace tessaly

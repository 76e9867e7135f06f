#pragma once

#include "Platform/Cloud/CloudRecord.h"
#include "Sync/SyncEngine.h"
#include "VisionTypes/Screenshot.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace tessaly {

class SqlConnection;

// The server's values of one conflicting "Screenshot" record whose server version won: what the
// local row takes over. The engine's failed-save handling and the bulk lane's conflict re-save
// both write them with mergeIntoRow(), so the two agree on when the annotations count as
// unchanged, which recognition results a new edit voids and which generated texts survive it.
struct ConflictMergeEntry {
    using IncomingIndex = SyncEngine::PreparedUpsertItem::IncomingIndex;

    // The record name: the screenshot's id as upper-case UUID text, as in the row's id column.
    QString name;
    std::optional<QString> annotationsJSON;
    std::optional<QDateTime> editedAt;
    std::optional<QString> aiSummary;
    // The content key the summary was made for; 0 without one.
    int64_t aiSummaryRevision = 0;
    std::optional<QString> generatedName;
    int64_t generatedNameRevision = 0;
    // The server's index payload, when the merge kept it.
    std::optional<IncomingIndex> incomingIndex;
    // The record belongs to a share.
    bool recordIsShared = false;

    // The values of a record as it stands: a value of another type counts as absent (a revision
    // as 0).
    static ConflictMergeEntry fromRecord(
        const CloudRecord &record, std::optional<IncomingIndex> incomingIndex);

    // Where the two writers differ.
    struct Rules {
        // Stored as the row's system fields in the same update: the engine adopts the server's
        // record as it is, while the lane keeps the fields of its own re-save.
        std::optional<QByteArray> systemFields;
        // Without a local row the engine still writes the server's summary and name (an update
        // that finds no row); the lane leaves them.
        bool textsWithoutRow = false;
        // A server summary that is not valid for the merged content: the engine keeps the local
        // one whatever it was made for; the lane keeps it only when it was made for the merged
        // content and clears it otherwise.
        bool clearsStaleSummary = false;
    };

    struct Outcome {
        // The row's annotations or edit time changed: its display pictures show other strokes
        // now and are to be made again.
        bool annotationsChanged = false;
        // How many of the row's redactions the entry lacked and the row kept.
        int redactionsKept = 0;
        // The incoming index payload was stored for the row.
        bool stashed = false;
        // The row has to go up again: its own payload waiting for upload describes the merged
        // content while the server's was not stored, or it kept redactions the server lacks.
        bool reupload = false;
        // Storing the incoming payload failed (nothing of it kept); the rest of the merge went on.
        std::optional<QString> stashError;
    };

    // Inside the caller's write: merges the entry into the row whose id is `name`. `row` is that
    // row as read in the same write (null when there is none), `outgoing` its payload waiting
    // for upload. The merged annotations are the entry's with every redaction of the row they
    // lack (RedactionUnion: a conflict never drops a redaction either side made). They are
    // unchanged when both edit times are absent or less than a millisecond apart and the row's
    // encoded strokes equal the merged text; otherwise the row takes the merged annotations and
    // the entry's edit time, its content revision goes up and its recognition results are
    // voided. The summary and the generated name are taken only when made for the merged content
    // (and the image) and not already the row's; the name is never cleared. A name that is not
    // a UUID changes nothing. Throws on a failed statement.
    Outcome mergeIntoRow(SqlConnection &db, const Screenshot *row,
        const std::optional<SyncEngine::OutgoingIndexPayload> &outgoing, const Rules &rules) const;
};

} // namespace tessaly

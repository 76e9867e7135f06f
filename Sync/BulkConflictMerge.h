#pragma once

#include "Platform/Cloud/CloudRecord.h"
#include "Sync/ConflictMergeEntry.h"
#include "Sync/SyncEngine.h"
#include "VisionTypes/Screenshot.h"

#include <optional>

namespace tessaly {

// How the bulk lane merges a record the server refused because its version changed: the local
// record (built from the row as the phase would send it) against the server's current record.
// Both merges change the server's record in place, which is then saved again with the changed
// keys only.
struct BulkConflictMerge {
    // Whether the local edit is strictly later than the server's (a record without an edit time
    // counts as edited in the distant past): then the local values win, else the server's.
    static bool localIsNewer(const CloudRecord &local, const CloudRecord &server);

    // Whether the winning edit (the local one when `localNewer`) lacks redactions the other
    // holds: then neither merge below may be saved as it is (RedactionUnion).
    static bool winnerLacksRedactions(const CloudRecord &local, const CloudRecord &server, bool localNewer);

    // The local values win on every key they carry, and the keys the row owns but no longer
    // carries (annotations, summary, name, index payload) are removed. A shared record keeps its
    // sealed pictures while the row has annotations, and carries no index payload.
    static void mergeLocalNewer(const CloudRecord &local, CloudRecord &server, const Screenshot &row);

    // The server's values stay; the record only gains the local original it lacks (with the
    // local thumbnail), or the local thumbnail when it has none, and the index payload that
    // describes the row's image with the server's edit. Returns what the row takes over.
    static ConflictMergeEntry mergeServerWins(const CloudRecord &local, CloudRecord &server,
        const Screenshot &row, const std::optional<SyncEngine::OutgoingIndexPayload> &localPayload);
};

} // namespace tessaly

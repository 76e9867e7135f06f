#pragma once

#include "VisionTypes/Screenshot.h"
#include "tessaly/FileStore/IngestStore.h"

#include <vector>

namespace tessaly {

class SqlConnection;

// The database statements of the ingest, shared by every IngestStore so that the library store
// and the database-only store write rows the same way. Each runs inside the caller's write
// transaction and throws SqlError into it, which rolls the whole transaction back.
class IngestStatements {
public:
    IngestStatements() = delete;

    // Saves each row in order (update by id, insert when no row was updated) with the default
    // conflict handling, so a digest that another row holds fails with 2067. Returns the rows
    // that were new, in input order; a second row with the same id counts once.
    static std::vector<Screenshot> upsert(SqlConnection &db, const std::vector<Screenshot> &rows);

    // New content for a known row: the new digest, size, paths and edit date, a raised content
    // revision, cleared index results, generated name and summary, a fresh upload state, and the
    // placeholder flag when one is given. Then the row's redaction-safe copies and search text are
    // withdrawn and its index-sync entry removed.
    static void replaceContent(SqlConnection &db, const IngestStore::ContentReplacement &replacement);

    // The in-memory side of replaceContent: the derived index results that new content makes
    // stale, removed from a loaded copy.
    static void clearIndexResults(Screenshot &screenshot);
};

} // namespace tessaly

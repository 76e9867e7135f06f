#pragma once

namespace tessaly {

class SqlConnection;

// Migration "v5": stored keys moved to the content keys every device shares.
//
// Generated names, summaries and index-sync rows used to carry one key of this program's own
// (id, digest, edit time and the whole annotations text, joined by newlines), which no other
// device computes. A name is now tied to the short content key and a summary or index payload
// to the index content key (Persistence/ContentKeys.h). Each stored `generatedNameRevision`,
// `aiSummaryRevision` and `screenshot_index_sync.contentKey` that equals the retired key of its
// row's current content is rewritten to the new key; any other value described older content
// and is left to be found stale. Runs inside the migrator's savepoint; a row that cannot be
// read is left as it is.
class ContentKeysMigration {
public:
    ContentKeysMigration() = delete;

    static constexpr const char *identifier = "v5";

    static void migrate(SqlConnection &db);
};

} // namespace tessaly

#pragma once

#include <QString>
#include <QStringList>

namespace tessaly {

class SqlConnection;

// The library database's schema. Migration "v1": four tables, the full-text table, ten indexes
// and the three triggers that keep the redaction-safe artifact rows and the search rows in step
// with every screenshot row. Migration "v2": a partial index over the visible rows (live and
// not private) that lets the feed count, walk and search them without reading whole rows.
// Migration "v3": the number of visible rows per source and a version of the visible
// embeddings, both kept by triggers, so that a count of the feed and the in-memory copy of the
// embeddings need not read every row to stay right. Migration "v4": the identity of the
// library's image files, which tells the open-time clean-up of the file folders whether this
// database is the one those files were written with. Migration "v6": the ids of the visible
// rows with an embedding, in place of an index that held the embeddings too. Migration "v7":
// triggers that store the artifact's safe text and lines as a mark where they equal the
// screenshot's own (Persistence/AppDatabaseSafeCopies.h), and the rewrite of the copies stored.
//
// The stored definitions of "v1" are compared with a fresh "v1" (followed by the trigger
// replacement of "v7" where the library has it) on every launch (AppDatabase), so any change to
// its SQL text empties existing libraries: treat it as frozen. "v2" adds
// objects only; a later change of speed-only objects goes into a migration of its own.
class AppDatabaseSchema {
public:
    AppDatabaseSchema() = delete;

    static constexpr const char *migrationIdentifier = "v1";
    static constexpr const char *visibleIndexesIdentifier = "v2";
    // The index of "v2".
    static constexpr const char *visibleRowsIndex = "screenshot_visible";
    static constexpr const char *visibleCountsIdentifier = "v3";
    // The tables of "v3": rows "source", "visible" (the rows of the source that are live and
    // not private), and one row "version", a random number drawn anew by every change to which
    // visible rows hold which embedding.
    static constexpr const char *visibleCountTable = "screenshot_visible_count";
    static constexpr const char *embeddingVersionTable = "screenshot_visible_embedding_version";
    static constexpr const char *fileIdentityIdentifier = "v4";
    // The table of "v4": at most one row (key 1) with the identity's id and generation. An erase
    // empties it with everything else, and a new or empty database has none.
    static constexpr const char *fileIdentityTable = "library_file_identity";
    static constexpr const char *visibleEmbeddedIdentifier = "v6";
    // The index of "v6": the ids of the visible rows with an embedding, in id order.
    static constexpr const char *visibleEmbeddedIndex = "screenshot_visible_embedded";
    // The index that held the visible embeddings themselves, which "v2" made once and "v6" drops.
    static constexpr const char *retiredEmbeddingsIndex = "screenshot_visible_embedding";
    static constexpr const char *safeCopiesIdentifier = "v7";
    // The table of "v7" while the copies stored before it are being rewritten: one row, the
    // rowid of the first artifact row not yet looked at.
    static constexpr const char *safeCopyRewriteTable = "screenshot_safe_copy_rewrite";

    // The library's "PRAGMA user_version" once every search row without a name has been given
    // the dated default name that tessalyFallbackTitle makes of its screenshot's createdAt. From
    // then on the triggers and every other writer of the search rows name them the same way, so
    // the launch need not look again. A change to the dates that function can read must raise
    // this number, so that the rows it could not name before are looked at once more.
    static constexpr int searchNamesCompleteVersion = 1;

    // Creates the whole schema on an empty database, inside the caller's transaction, in the
    // order the objects depend on each other. The triggers call the database's SQL functions,
    // which must be registered on every connection that writes to table "screenshot".
    static void migrateV1(SqlConnection &db);

    // The SQL texts, in the order migrateV1 runs them (the last one holds all three triggers).
    static QStringList v1Statements();

    // Adds the index of "v2" to a "v1" database and gives the planner its statistics.
    static void migrateV2(SqlConnection &db);
    static QStringList v2Statements();

    // Adds the tables and triggers of "v3" and fills the tables from the rows present.
    static void migrateV3(SqlConnection &db);
    static QStringList v3Statements();
    static QStringList v3TableNames();
    static QStringList v3TriggerNames();

    // Adds the table of "v4", empty.
    static void migrateV4(SqlConnection &db);

    // Drops the index of the visible embeddings where "v2" made it and adds the index of their
    // ids, with its statistics.
    static void migrateV6(SqlConnection &db);

    // Replaces the triggers of "v1" by those that store the mark of AppDatabaseSafeCopies.h, and
    // starts the rewrite of the copies stored before (AppDatabase::compactSafeCopies).
    static void migrateV7(SqlConnection &db);
    // The replacement of the triggers alone.
    static QStringList v7Statements();

    // Names of what migrateV1 creates.
    static QStringList tableNames();
    static QStringList indexNames();
    // Names of the indexes of "v2" and "v6".
    static QStringList laterIndexNames();
    static QStringList triggerNames();
    static QString fullTextTableName() { return QStringLiteral("screenshot_fts"); }
};

} // namespace tessaly

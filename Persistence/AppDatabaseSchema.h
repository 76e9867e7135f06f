#pragma once

#include <QString>
#include <QStringList>

namespace tessaly {

class SqlConnection;

// The library database's one schema version, "v1": four tables, the full-text table, ten
// indexes and the three triggers that keep the redaction-safe artifact rows and the search rows
// in step with every screenshot row.
//
// The stored definitions are compared with a fresh migration on every launch (AppDatabase), so
// any change to the SQL text below empties existing libraries: treat it as frozen.
class AppDatabaseSchema {
public:
    AppDatabaseSchema() = delete;

    static constexpr const char *migrationIdentifier = "v1";

    // Creates the whole schema on an empty database, inside the caller's transaction, in the
    // order the objects depend on each other. The triggers call the database's SQL functions,
    // which must be registered on every connection that writes to table "screenshot".
    static void migrateV1(SqlConnection &db);

    // The SQL texts, in the order migrateV1 runs them (the last one holds all three triggers).
    static QStringList v1Statements();

    // Names of what migrateV1 creates.
    static QStringList tableNames();
    static QStringList indexNames();
    static QStringList triggerNames();
    static QString fullTextTableName() { return QStringLiteral("screenshot_fts"); }
};

} // namespace tessaly

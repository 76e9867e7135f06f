#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace tessaly {

class SqlConnection;

// Named schema migrations, applied once each, in the order they were registered.
//
// Each migration runs in a savepoint of its own together with its bookkeeping row in table
// "tessaly_migrations" (column "identifier"), so it is either applied and recorded or not at
// all. Reading the recorded migrations and applying the missing ones is one write transaction
// (BEGIN IMMEDIATE, waiting out the busy timeout): of two connections migrating one new file at
// once, the second waits and then finds the work done. Foreign keys are checked at the end of each migration rather than statement by
// statement: a violation left at the end fails it (SQLITE_CONSTRAINT_FOREIGNKEY).
//
// With eraseDatabaseOnSchemaChange, the database is emptied before anything is applied when
// it records a migration this migrator does not know, or when its schema differs from the
// schema the recorded migrations produce on a fresh in-memory database (only our own
// definitions count, see SqlSchema::definitions). `beforeErase` runs first (to save a copy);
// when it throws, nothing is erased and the error goes to the caller.
class SqlMigrator {
public:
    using Migration = std::function<void(SqlConnection &)>;
    static constexpr const char *bookkeepingTable = "tessaly_migrations";

    void registerMigration(QString identifier, Migration migration);

    struct EraseOnSchemaChange {
        // Prepares the temporary comparison database like a real connection (SQL functions
        // that triggers or indexes use).
        std::function<void(SqlConnection &)> prepare;
        std::function<void(SqlConnection &)> beforeErase;
    };
    void setEraseDatabaseOnSchemaChange(EraseOnSchemaChange options);

    // Applies what is not applied yet. Runs on the writer connection, outside a transaction.
    // Throws SqlError; a failed migration leaves the database as it was before it.
    void migrate(SqlConnection &connection) const;

    QStringList registeredIdentifiers() const;
    // The identifiers recorded in the database, in the order they were applied.
    static QStringList appliedIdentifiers(SqlConnection &connection);

private:
    bool needsErase(SqlConnection &connection) const;
    // Applies the wanted migrations the database has not recorded, in one write transaction.
    void applyPending(SqlConnection &connection, const std::function<bool(const QString &)> &wanted) const;
    // One migration and its bookkeeping row, inside the caller's savepoint.
    void apply(SqlConnection &connection, const QString &identifier, const Migration &migration,
        bool checkForeignKeys) const;

    std::vector<std::pair<QString, Migration>> m_migrations;
    bool m_eraseOnSchemaChange = false;
    EraseOnSchemaChange m_eraseOptions;
};

} // namespace tessaly

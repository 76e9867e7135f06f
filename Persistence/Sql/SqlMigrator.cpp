/*
 * Brings a database's schema up to date by running the registered migrations it has not recorded.
 * migrate() first asks needsErase() whether the schema has diverged, if erasing is enabled, then
 * leaves the rest to applyPending(), which opens the write transaction and runs apply() for one
 * migration at a time. needsErase() uses the same applyPending() to replay the recorded migrations
 * on a reference database, so both follow one path.
 */
#include "Persistence/Sql/SqlMigrator.h"

#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlSchema.h"

#include <sqlite3.h>

namespace tessaly {

void SqlMigrator::registerMigration(QString identifier, Migration migration)
{
    // Identifiers must be unique: the bookkeeping table has them as its primary key, and
    // applyPending() decides by identifier alone what has already run.
    Q_ASSERT(!registeredIdentifiers().contains(identifier));
    m_migrations.emplace_back(std::move(identifier), std::move(migration));
}

void SqlMigrator::setEraseDatabaseOnSchemaChange(EraseOnSchemaChange options)
{
    m_eraseOnSchemaChange = true;
    m_eraseOptions = std::move(options);
}

QStringList SqlMigrator::registeredIdentifiers() const
{
    QStringList identifiers;
    for (const auto &migration : m_migrations)
        identifiers.append(migration.first);
    return identifiers;
}

QStringList SqlMigrator::appliedIdentifiers(SqlConnection &connection)
{
    const bool exists = connection
                            .fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM main.sqlite_master "
                                                              "WHERE type = 'table' AND name = ?"),
                                bookkeepingTable)
                            .value_or(0)
        > 0;
    // A database never migrated has no bookkeeping table, and selecting from it would throw.
    if (!exists)
        return {};
    QStringList identifiers;
    // A TEXT primary key leaves the table its implicit rowid, which follows the order of insertion
    // here.
    for (QString &identifier : connection.fetchColumn<QString>(
             QStringLiteral("SELECT identifier FROM %1 ORDER BY rowid").arg(QLatin1String(bookkeepingTable))))
        identifiers.append(std::move(identifier));
    return identifiers;
}

void SqlMigrator::migrate(SqlConnection &connection) const
{
    if (m_eraseOnSchemaChange && needsErase(connection)) {
        if (m_eraseOptions.beforeErase)
            m_eraseOptions.beforeErase(connection);
        SqlSchema::erase(connection);
    }
    applyPending(connection, [](const QString &) { return true; });
}

void SqlMigrator::applyPending(SqlConnection &connection, const std::function<bool(const QString &)> &wanted) const
{
    // Foreign keys can only be switched outside a transaction; checking them once at the end
    // of each migration lets a migration rebuild tables in any order.
    const bool foreignKeys
        = connection.fetchOne<int64_t>(QStringLiteral("PRAGMA foreign_keys")).value_or(0) != 0;
    if (foreignKeys)
        connection.execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
    // Reading what is applied and applying the rest is one write transaction, taken before the
    // read: a second process opening the same new library waits (busy timeout) and then finds
    // the work done, instead of applying the same migrations again.
    std::exception_ptr failure;
    try {
        connection.inTransaction(
            [&] {
                const QStringList applied = appliedIdentifiers(connection);
                for (const auto &[identifier, migration] : m_migrations) {
                    // With A and B recorded and A, B and C registered, only C gets past this test.
                    if (applied.contains(identifier) || !wanted(identifier))
                        continue;
                    try {
                        connection.inSavepoint([&] { apply(connection, identifier, migration, foreignKeys); });
                    } catch (...) {
                        // The migrations before it stay applied; this one leaves no trace.
                        failure = std::current_exception();
                        // Returning normally lets the transaction commit. If A and B succeed and C
                        // throws, A and B are kept, D is not tried, and C's error is rethrown
                        // below; throwing from here would roll back A and B too.
                        return;
                    }
                }
            },
            SqlConnection::TransactionKind::Immediate);
    } catch (...) {
        // Held back rather than passed on, so that foreign keys are switched on again first.
        failure = std::current_exception();
    }
    if (foreignKeys)
        connection.executeScript(QStringLiteral("PRAGMA foreign_keys = ON"));
    if (failure)
        std::rethrow_exception(failure);
}

bool SqlMigrator::needsErase(SqlConnection &connection) const
{
    const QStringList applied = appliedIdentifiers(connection);
    if (applied.isEmpty())
        return false;
    const QStringList registered = registeredIdentifiers();
    for (const QString &identifier : applied) {
        if (!registered.contains(identifier))
            return true;
    }
    // What the recorded migrations produce from scratch, on a private in-memory database.
    SqlConnection::Options options;
    auto reference = SqlConnection::open(QStringLiteral(":memory:"), options);
    if (m_eraseOptions.prepare)
        m_eraseOptions.prepare(*reference);
    // Only recorded migrations are replayed. A registered one still pending would otherwise show
    // up as a schema difference and cause an erase.
    applyPending(*reference, [&applied](const QString &identifier) { return applied.contains(identifier); });
    return SqlSchema::definitions(connection) != SqlSchema::definitions(*reference);
}

void SqlMigrator::apply(
    SqlConnection &connection, const QString &identifier, const Migration &migration, bool checkForeignKeys) const
{
    // Created inside the savepoint, so a first migration that fails takes the table away with it.
    connection.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (identifier TEXT NOT NULL PRIMARY KEY)")
                           .arg(QLatin1String(bookkeepingTable)));
    migration(connection);
    if (checkForeignKeys) {
        SqlStatement check = connection.prepare(QStringLiteral("PRAGMA foreign_key_check"));
        if (check.step()) {
            throw SqlError(SQLITE_CONSTRAINT_FOREIGNKEY,
                QStringLiteral("migration %1 leaves a foreign key violation in table %2")
                    .arg(identifier, check.text(0)));
        }
    }
    connection.execute(
        QStringLiteral("INSERT INTO %1 (identifier) VALUES (?)").arg(QLatin1String(bookkeepingTable)), identifier);
}

} // namespace tessaly

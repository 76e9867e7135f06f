/*
 * Reads the stored definitions from sqlite_master, and empties a database in place by a reset
 * followed by VACUUM.
 */
#include "Persistence/Sql/SqlSchema.h"

#include "Persistence/Sql/SqlConnection.h"

#include <sqlite3.h>

namespace tessaly {

std::vector<SqlSchema::Definition> SqlSchema::definitions(SqlConnection &connection)
{
    // The underscore is a LIKE wildcard, so it is escaped; otherwise a name such as "sqlitex1"
    // would be left out too.
    SqlStatement statement = connection.prepare(
        QStringLiteral("SELECT type, name, tbl_name, sql FROM main.sqlite_master "
                       "WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY type, name"));
    std::vector<Definition> result;
    while (statement.step()) {
        result.push_back(
            Definition { statement.text(0), statement.text(1), statement.text(2), statement.text(3) });
    }
    return result;
}

void SqlSchema::erase(SqlConnection &connection)
{
    // Read before the reset, because the mode is needed at the end to decide whether to turn WAL
    // on again.
    const QString journalMode
        = connection.fetchOne<QString>(QStringLiteral("PRAGMA journal_mode")).value_or(QString());
    sqlite3 *db = connection.handle();
    // SQLite's documented way to empty a database in place, whatever it holds.
    int rc = sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr);
    if (rc != SQLITE_OK)
        throw SqlError::fromConnection(db, rc, QStringLiteral("reset database"));
    try {
        connection.executeScript(QStringLiteral("VACUUM"));
    } catch (...) {
        // The reset flag stays on the connection until cleared, so the failure path must clear it
        // as well.
        sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
        throw;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
    if (journalMode.compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0)
        connection.fetchOne<QString>(QStringLiteral("PRAGMA journal_mode = WAL"));
}

} // namespace tessaly

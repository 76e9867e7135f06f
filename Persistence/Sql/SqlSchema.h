#pragma once

#include <QString>

#include <vector>

namespace tessaly {

class SqlConnection;

// The stored schema of a database, as the program defines it.
class SqlSchema {
public:
    // One row of sqlite_master: a table, index, view or trigger with its SQL text.
    struct Definition {
        QString type;
        QString name;
        QString table;
        QString sql;
        friend bool operator==(const Definition &, const Definition &) = default;
    };

    // Every definition in the main database, ordered by type and name, leaving out SQLite's
    // own objects (names starting with "sqlite_": statistics tables written by ANALYZE and
    // "PRAGMA optimize", the sequence table, automatic indexes). Those change without any
    // schema change of ours, so comparing schemas must not see them.
    static std::vector<Definition> definitions(SqlConnection &connection);

    // Empties the database: every table, index, view, trigger and row goes, SQLite's own
    // tables included; the file stays and keeps write-ahead logging when it had it. Runs
    // outside a transaction, with no other connection in the middle of a read.
    static void erase(SqlConnection &connection);
};

} // namespace tessaly

#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <utility>
#include <vector>

#include "Persistence/Sql/SqlValue.h"

namespace tessaly {

class SqlConnection;

// Row writes shared by the private engine and the shared-database engine; each runs inside the
// caller's write transaction.

// Deletes the rows whose id is the record name; returns how many. Touches no file; throws the
// database's error unchanged.
int64_t deleteScreenshotRow(SqlConnection &db, const QString &recordName);

// The row a fetched deletion of the private zone's record removes: none when the row is private
// here (it stays on this machine alone, whatever becomes of the record), or when it holds neither
// the record's name nor its system fields (it is not, or no longer, that record's copy: its first
// upload has not been confirmed, or its record was taken off the cloud and it waits to go up as a
// new one). Returns how many rows went; touches no file.
int64_t deleteRowOfDeletedRecord(SqlConnection &db, const QString &recordName);

// One column assignment of a row update: a value, or an amount the database adds to the stored
// value (a content revision is raised on what is stored, not on what a caller read earlier).
// Column names come from the code, never from outside.
struct RowAssignment {
    QString column;
    SqlValue value;
    bool addsToStoredValue = false;

    static RowAssignment set(QString column, SqlValue value)
    {
        return { std::move(column), std::move(value), false };
    }
    static RowAssignment increment(QString column, int64_t by = 1)
    {
        return { std::move(column), SqlValue(by), true };
    }
};
using RowAssignments = std::vector<RowAssignment>;

// Updates the row of `id` with the assignments, in order; returns the rows changed (0 or 1).
// An empty list writes nothing. Throws the first database error.
int64_t updateScreenshotRow(const QUuid &id, const RowAssignments &assignments, SqlConnection &db);

// Updates the row of `id` with the assignments, in order, then invalidates its derived
// intelligence. Throws the first database error; callers run it in a savepoint so a throw undoes
// both steps.
void updateRowInvalidatingIntelligence(const QUuid &id, const RowAssignments &assignments, SqlConnection &db);
// The same with plain values (column name, value).
void updateRowInvalidatingIntelligence(
    const QUuid &id, const std::vector<std::pair<QString, SqlValue>> &assignments, SqlConnection &db);

} // namespace tessaly

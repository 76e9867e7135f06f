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

// Updates the row of `id` with the assignments (column name, value), in order, then invalidates
// its derived intelligence. Throws the first database error; callers run it in a savepoint so a
// throw undoes both steps.
void updateRowInvalidatingIntelligence(
    const QUuid &id, const std::vector<std::pair<QString, SqlValue>> &assignments, SqlConnection &db);

} // namespace tessaly

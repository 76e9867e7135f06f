/*
 * Builds one UPDATE from a list of column assignments and runs it for a single screenshot row.
 * Column names are checked and written into the SQL text, while values are bound as parameters.
 * The invalidating overloads end in that same update and then invalidate the row's intelligence on
 * the same connection.
 */
#include "Sync/ScreenshotRowWrites.h"

#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"

#include <QStringList>

namespace tessaly {

namespace {

// A column name is written into the statement's text, so only plain identifiers pass.
bool isPlainIdentifier(const QString &name)
{
    if (name.isEmpty() || name.front().isDigit())
        return false;
    for (QChar c : name) {
        // isLetterOrNumber() accepts letters of other scripts too, so the bound of 128 narrows it
        // to ASCII. A double quote fails here and so cannot end the quoted name early.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_'))
            return false;
    }
    return true;
}

} // namespace

int64_t updateScreenshotRow(const QUuid &id, const RowAssignments &assignments, SqlConnection &db)
{
    // An UPDATE with an empty SET list is not valid SQL.
    if (assignments.empty())
        return 0;
    QStringList parts;
    parts.reserve(qsizetype(assignments.size()));
    for (const RowAssignment &assignment : assignments) {
        if (!isPlainIdentifier(assignment.column))
            throw SqlError(21 /* SQLITE_MISUSE */,
                QStringLiteral("updateScreenshotRow: not a column name: %1").arg(assignment.column));
        const QString column = QLatin1Char('"') + assignment.column + QLatin1Char('"');
        // arg() fills both places: an increment of `n` becomes "n" = "n" + ?. A stored NULL stays
        // NULL under the addition.
        parts.append(assignment.addsToStoredValue ? QStringLiteral("%1 = %1 + ?").arg(column)
                                                  : QStringLiteral("%1 = ?").arg(column));
    }
    SqlStatement statement = db.prepare(QStringLiteral("UPDATE \"screenshot\" SET %1 WHERE \"id\" = ?")
                                            .arg(parts.join(QStringLiteral(", "))));
    // Parameters count from 1 in the order of `parts`; with two assignments the id is parameter 3.
    int index = 0;
    for (const RowAssignment &assignment : assignments)
        statement.bind(++index, assignment.value);
    statement.bind(++index, SqlValue(uuidText(id)));
    return statement.execute();
}

void updateRowInvalidatingIntelligence(const QUuid &id, const RowAssignments &assignments, SqlConnection &db)
{
    // The row count is ignored, so invalidation also runs after an empty list.
    updateScreenshotRow(id, assignments, db);
    AppDatabase::invalidateIntelligence(db, id);
}

void updateRowInvalidatingIntelligence(
    const QUuid &id, const std::vector<std::pair<QString, SqlValue>> &assignments, SqlConnection &db)
{
    RowAssignments converted;
    converted.reserve(assignments.size());
    for (const auto &[column, value] : assignments)
        converted.push_back(RowAssignment::set(column, value));
    updateRowInvalidatingIntelligence(id, converted, db);
}

} // namespace tessaly

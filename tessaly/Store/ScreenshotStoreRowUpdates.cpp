// The store's short statements on table "screenshot": each runs inside the caller's read or
// write transaction and throws SqlError into it. Ids are bound as upper-case UUID text, dates as
// the database's date text, and id lists in chunks.

#include "tessaly/Store/ScreenshotStore.h"

#include "Core/DateText.h"
#include "Core/Uuid.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/SqlChunks.h"

namespace tessaly {

namespace {

// Runs the individual SQL statements that read, trash, restore, requeue, delete and export
// screenshot rows. Methods that return rows take both the column list and the decoding from
// ScreenshotRow, so the two stay in step. Methods given an id list split it into chunks and gather
// the results; only the caller's transaction makes those chunks one unit. Updates of a single row
// return the number of rows changed, so 0 means that no row met the whole WHERE condition.
std::vector<Screenshot> selectRows(SqlConnection &db, const QString &where)
{
    // The condition is spliced in as SQL text and nothing is bound, so callers must pass fixed
    // conditions, not values.
    SqlStatement statement = db.prepare(
        QStringLiteral("SELECT %1 FROM \"screenshot\" WHERE %2").arg(ScreenshotRow::selectList(), where));
    return ScreenshotRow::fetchAll(statement);
}

// Runs a statement that ends in "id IN (<list>) RETURNING id" once per chunk; the ids returned.
std::vector<QString> returningIds(SqlConnection &db, const std::vector<QString> &ids, const QString &head,
    const std::optional<QString> &leadingValue)
{
    // Holds only ids whose row met the conditions in head. Callers learn from the gaps which rows
    // were left alone, and must not expect the order of the input.
    std::vector<QString> returned;
    forEachSqlChunk(ids, [&](std::span<const QString> chunk) {
        // The head must end in WHERE or AND, because the id test follows it directly.
        SqlStatement statement = db.prepare(QStringLiteral("%1 \"id\" IN (%2) RETURNING \"id\"")
                                                .arg(head, SqlStatement::placeholders(int(chunk.size()))));
        // The leading value belongs to a placeholder in head, which comes before the list. With
        // it, a chunk of three ids is bound at 2 to 4; without it, at 1 to 3. It is bound again
        // for each chunk because each prepares its own statement.
        int first = 1;
        if (leadingValue)
            statement.bind(first++, *leadingValue);
        statement.bindRange(first, chunk);
        while (statement.step())
            returned.push_back(statement.column<QString>(0));
    });
    return returned;
}

} // namespace

std::vector<Screenshot> ScreenshotStore::expiredTrashRows(SqlConnection &db, const QDateTime &before)
{
    // The comparison is strict: a row trashed exactly at the cutoff is not yet expired.
    SqlStatement statement
        = db.query(QStringLiteral("SELECT %1 FROM \"screenshot\" WHERE \"trashedAt\" IS NOT NULL "
                                  "AND \"trashedAt\" < ?")
                       .arg(ScreenshotRow::selectList()),
            databaseDateText(before));
    return ScreenshotRow::fetchAll(statement);
}

int64_t ScreenshotStore::deleteRows(SqlConnection &db, const std::vector<QString> &ids)
{
    // Deletes the rows whatever their state, in the Trash or not; deleteTrashedRows is the variant
    // that tests this. Ids without a row add nothing to the sum.
    int64_t deleted = 0;
    forEachSqlChunk(ids, [&](std::span<const QString> chunk) {
        SqlStatement statement = db.prepare(QStringLiteral("DELETE FROM \"screenshot\" WHERE \"id\" IN (%1)")
                                                .arg(SqlStatement::placeholders(int(chunk.size()))));
        statement.bindRange(1, chunk);
        deleted += statement.execute();
    });
    return deleted;
}

std::vector<QString> ScreenshotStore::deleteTrashedRows(
    SqlConnection &db, const std::vector<QString> &ids, const std::optional<QDateTime> &trashedBefore)
{
    // A screenshot restored while the deletion was being handed to the sync layer is no longer
    // in the Trash and must survive.
    if (trashedBefore) {
        // The cutoff is tested again at deletion. A screenshot that was restored and trashed anew
        // in the meantime carries a later date and so survives as well.
        return returningIds(db, ids,
            QStringLiteral(
                "DELETE FROM \"screenshot\" WHERE \"trashedAt\" IS NOT NULL AND \"trashedAt\" < ? AND"),
            databaseDateText(*trashedBefore));
    }
    return returningIds(db, ids,
        QStringLiteral("DELETE FROM \"screenshot\" WHERE \"trashedAt\" IS NOT NULL AND"), std::nullopt);
}

// Has no condition on the earlier state: even a permanently failed row becomes pending with its
// attempts at 0, which resetFailedSync refuses to do.
std::vector<QString> ScreenshotStore::requeueUploads(SqlConnection &db, const std::vector<QString> &ids)
{
    // The cloud record is being deleted, so the original is no longer confirmed there either.
    return returningIds(db, ids,
        QStringLiteral("UPDATE \"screenshot\" SET \"syncState\" = 'pending', \"syncAttempts\" = 0, "
                       "\"syncPermanentlyFailed\" = 0, \"originalConfirmedOnServer\" = 0 WHERE"),
        std::nullopt);
}

int64_t ScreenshotStore::setDate(
    SqlConnection &db, const std::optional<QDateTime> &date, DateColumn column, const QUuid &id)
{
    // A column name cannot be bound as a parameter, so it is picked from two literals here.
    const QString name = column == DateColumn::lastAccessedAt ? QStringLiteral("lastAccessedAt")
                                                              : QStringLiteral("editedAt");
    // A missing date stays an empty optional instead of becoming empty text.
    const std::optional<QString> text = date ? std::optional<QString>(databaseDateText(*date)) : std::nullopt;
    return db.execute(QStringLiteral("UPDATE \"screenshot\" SET \"%1\" = ? WHERE \"id\" = ?").arg(name), text,
        uuidText(id));
}

int64_t ScreenshotStore::resetFailedSync(SqlConnection &db, const QUuid &id)
{
    // State test and update are one statement, so a row that is not failed, or has failed
    // permanently, stays as it is and the result is 0.
    return db.execute(
        QStringLiteral("UPDATE \"screenshot\" SET \"syncState\" = 'pending', \"syncAttempts\" = 0 "
                       "WHERE \"id\" = ? AND \"syncState\" = 'failed' AND \"syncPermanentlyFailed\" = 0"),
        uuidText(id));
}

std::vector<Screenshot> ScreenshotStore::safeToDeleteRows(SqlConnection &db)
{
    // The upload state alone is not enough; the original must also be confirmed on the server, a
    // flag that requeueUploads clears.
    return selectRows(db,
        QStringLiteral(
            "\"syncState\" = 'uploaded' AND \"originalConfirmedOnServer\" = 1 AND \"trashedAt\" IS NULL"));
}

std::vector<Screenshot> ScreenshotStore::liveRows(SqlConnection &db)
{
    return selectRows(db, QStringLiteral("\"trashedAt\" IS NULL"));
}

bool ScreenshotStore::hasUnscoredLiveRows(SqlConnection &db)
{
    return db.fetchOne<int64_t>(
                 QStringLiteral("SELECT COUNT(*) FROM \"screenshot\" WHERE \"trashedAt\" IS NULL "
                                "AND \"aestheticsScore\" IS NULL"))
               .value_or(0)
        > 0;
}

int64_t ScreenshotStore::moveToTrash(SqlConnection &db, const QUuid &id, const QDateTime &now)
{
    // A shared screenshot that may only be viewed stays where it is: isShared 1 with sharedCanEdit
    // 0 changes 0 rows, which trash() reports as false.
    return db.execute(QStringLiteral("UPDATE \"screenshot\" SET \"trashedAt\" = ? WHERE \"id\" = ? "
                                     "AND (\"isShared\" = 0 OR \"sharedCanEdit\" = 1)"),
        databaseDateText(now), uuidText(id));
}

int64_t ScreenshotStore::moveOutOfTrash(SqlConnection &db, const QUuid &id)
{
    // The second test makes restoring a live row count as 0 changes, so restoreFromTrash stops
    // before analytics and donation.
    return db.execute(
        QStringLiteral("UPDATE \"screenshot\" SET \"trashedAt\" = NULL WHERE \"id\" = ? AND \"trashedAt\" IS NOT NULL"),
        uuidText(id));
}

int64_t ScreenshotStore::recentLiveRowCount(SqlConnection &db, const QDateTime &from)
{
    return db
        .fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM \"screenshot\" WHERE \"trashedAt\" IS NULL "
                                          "AND \"isPrivate\" = 0 AND \"createdAt\" >= ?"),
            databaseDateText(from))
        .value_or(0);
}

ScreenshotStore::ExportSelection ScreenshotStore::readAllForExport(SqlConnection &db)
{
    // There is no WHERE clause, so private screenshots and those in the Trash are exported too.
    SqlStatement statement
        = db.prepare(QStringLiteral("SELECT %1 FROM \"screenshot\" ORDER BY \"createdAt\" ASC")
                         .arg(ScreenshotRow::selectList()));
    ExportSelection selection;
    for (Screenshot &screenshot : ScreenshotRow::fetchAll(statement)) {
        // View-only shared screenshots are left out but counted, so the caller can tell how many
        // are absent.
        if (screenshot.isShared && !screenshot.sharedCanEdit)
            ++selection.skippedViewOnlyShared;
        else
            selection.screenshots.push_back(std::move(screenshot));
    }
    return selection;
}

} // namespace tessaly

/*
 * Writes screenshot rows for the ingest and resets what was derived from a row's earlier content.
 * New and known rows pass through upsert, which reports the ones that were not stored before; a
 * known row whose picture changes goes through replaceContent instead. The loaded copies are not
 * touched by that statement, so clearIndexResults does the matching reset on an object in memory.
 * The two lists of derived values have to stay in step.
 */
#include "tessaly/FileStore/IngestStatements.h"

#include "Core/DateText.h"

#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlStatement.h"
#include "Persistence/SqlChunks.h"

#include <QSet>
#include <QStringList>

namespace tessaly {

namespace {

// Returns the subset of the given ids that have a row. Each id takes one bound parameter and
// SQLite limits those per statement, so the query runs chunk by chunk and the results are merged.
QSet<QString> storedIDs(SqlConnection &db, const QStringList &ids)
{
    QSet<QString> found;
    const std::vector<QString> list(ids.begin(), ids.end());
    forEachSqlChunk(list, [&](std::span<const QString> chunk) {
        SqlStatement statement
            = db.prepare(QStringLiteral("SELECT \"id\" FROM \"screenshot\" WHERE \"id\" IN (%1)")
                             .arg(SqlStatement::placeholders(int(chunk.size()))));
        statement.bindRange(1, chunk);
        while (statement.step())
            found.insert(statement.text(0));
    });
    return found;
}

} // namespace

std::vector<Screenshot> IngestStatements::upsert(SqlConnection &db, const std::vector<Screenshot> &rows)
{
    QStringList ids;
    ids.reserve(qsizetype(rows.size()));
    for (const Screenshot &row : rows)
        ids.append(uuidText(row.id()));
    // Asked before the first save, because afterwards the new rows would be found as well.
    QSet<QString> seen = storedIDs(db, ids);
    std::vector<Screenshot> inserted;
    for (size_t i = 0; i < rows.size(); ++i) {
        const bool isNew = !seen.contains(ids[qsizetype(i)]);
        // Remembering the id makes a repeat in the same batch count as known. With B stored and
        // the input A, B, A, all three are saved but only the first A is returned, with the values
        // of its first occurrence.
        if (isNew)
            seen.insert(ids[qsizetype(i)]);
        ScreenshotRow::save(db, rows[i]);
        if (isNew)
            inserted.push_back(rows[i]);
    }
    return inserted;
}

void IngestStatements::replaceContent(SqlConnection &db, const IngestStore::ContentReplacement &r)
{
    // Paths are stored as their last component, as the row mapping writes them.
    const auto name = [](const std::optional<QString> &path) -> SqlValue {
        // An absent path writes NULL, so the row does not keep the path of the old content's
        // thumbnail.
        if (!path)
            return SqlValue();
        return SqlValue(AppFileLocations::fileName(*path));
    };
    // The revision is raised from the stored value inside the statement, so 4 becomes 5 whatever a
    // loaded copy says. The placeholders are filled by position, which ties their order to the
    // argument list of execute below.
    const QString sql = QStringLiteral(
        "UPDATE \"screenshot\" SET \"sha256\" = ?, \"width\" = ?, \"height\" = ?, \"originalPath\" = ?, "
        "\"thumbnailPath\" = ?, \"hiThumbPath\" = ?, \"editedAt\" = ?, "
        "\"contentRevision\" = \"contentRevision\" + 1, \"ocrText\" = NULL, \"ocrIndexed\" = 0, "
        "\"tagsJSON\" = NULL, \"ocrLinesJSON\" = NULL, \"salientRectJSON\" = NULL, \"generatedName\" = NULL, "
        "\"generatedNameRevision\" = 0, \"featurePrint\" = NULL, \"sentenceEmbedding\" = NULL, "
        "\"syncState\" = ?, \"originalConfirmedOnServer\" = 0, \"syncPermanentlyFailed\" = 0, "
        "\"originalUpgradeAttempts\" = 0, \"aiSummary\" = NULL, \"aiSummaryRevision\" = 0, "
        "\"originalIsPlaceholder\" = COALESCE(?, \"originalIsPlaceholder\") WHERE \"id\" = ?");
    const SqlValue editedAt = r.editedAt.isValid() ? SqlValue(databaseDateText(r.editedAt)) : SqlValue();
    // NULL here makes COALESCE keep the flag the row already has; 0 or 1 overwrites it.
    const SqlValue placeholder
        = r.originalIsPlaceholder ? SqlValue(int64_t(*r.originalIsPlaceholder ? 1 : 0)) : SqlValue();
    db.execute(sql, r.sha256, r.width, r.height, AppFileLocations::fileName(r.originalPath),
        name(r.thumbnailPath), name(r.hiThumbPath), editedAt, toString(r.syncState), placeholder,
        uuidText(r.id));
    // The old content's safe copies, search text and index-sync row must not outlive it.
    AppDatabase::invalidateIntelligence(db, r.id);
    AppDatabase::deleteIndexSync(db, r.id);
}

// Resets the same index results, names and summaries that the UPDATE in replaceContent clears. The
// digest, size, paths, content revision and sync state stay as they are, so the caller has to set
// those itself.
void IngestStatements::clearIndexResults(Screenshot &screenshot)
{
    screenshot.ocrText.reset();
    screenshot.tags.reset();
    screenshot.ocrLines.reset();
    screenshot.salientRect.reset();
    screenshot.generatedName.reset();
    screenshot.featurePrint.reset();
    screenshot.sentenceEmbedding.reset();
    screenshot.aiSummary.reset();
    screenshot.ocrIndexed = false;
    screenshot.generatedNameRevision = 0;
    screenshot.aiSummaryRevision = 0;
}

} // namespace tessaly

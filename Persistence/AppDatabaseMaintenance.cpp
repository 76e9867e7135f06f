// AppDatabase: the small writes that keep a screenshot's artifact row in step with it.
#include "Persistence/AppDatabase.h"

#include "Core/Uuid.h"
#include "Persistence/Sql/SqlConnection.h"

namespace tessaly {

namespace {

// The row stays, but status 'invalidated' and needsReindexing = 1 each fail the conditions of
// outgoingIndexRows, so nothing is uploaded for the screenshot until both are set back.
const char *const invalidateArtifact
    = "UPDATE screenshot_intelligence_artifact SET safeSearchText = NULL, safeTagsJSON = NULL, "
      "safeOcrLinesJSON = "
      "NULL, safeBarcodesJSON = NULL, safeGeneratedName = NULL, safeFeaturePrint = NULL, safeTablesJSON = "
      "NULL, "
      "tablesPending = 0, status = 'invalidated', needsReindexing = 1, updatedAt = CURRENT_TIMESTAMP WHERE "
      "screenshotId = ?";

// The search row shares its rowid with the screenshot, so the id finds it through a lookup. The
// first parameter supplies createdAt for the title, the second picks the row. The name becomes the
// title made from the date, as fillSearchNames does for unnamed rows.
const char *const invalidateSearchRow
    = "UPDATE screenshot_fts SET ocrText = NULL, tagsText = NULL, generatedName = "
      "tessalyFallbackTitle((SELECT "
      "createdAt FROM screenshot WHERE id = ?)) WHERE rowid = (SELECT rowid FROM screenshot WHERE id = ?)";

// Comparing tablesPending with the new value makes a repeated write match no row. The EXISTS test
// drops a late caller: one that worked on content revision 4 changes nothing once the screenshot
// is at 5 or in the Trash.
const char *const tablesPendingUpdate
    = "UPDATE screenshot_intelligence_artifact SET tablesPending = ? WHERE screenshotId = ? AND "
      "tablesPending != ? "
      "AND EXISTS ( SELECT 1 FROM screenshot WHERE id = ? AND contentRevision = ? AND trashedAt IS NULL )";

// Result and flag change in one statement, so a stored result is not seen while still marked
// pending. A null result clears the flag too.
const char *const tablesBackfillUpdate
    = "UPDATE screenshot_intelligence_artifact SET safeTablesJSON = ?, tablesPending = 0 WHERE screenshotId "
      "= ? AND "
      "EXISTS ( SELECT 1 FROM screenshot WHERE id = ? AND contentRevision = ? AND trashedAt IS NULL )";

} // namespace

// Opens no transaction itself: the two updates land together only if the caller already runs
// inside one. Otherwise a failure of the second would leave the old text searchable beside an
// invalidated artifact.
void AppDatabase::invalidateIntelligence(SqlConnection &db, const QUuid &screenshotId)
{
    const QString id = uuidText(screenshotId);
    db.execute(QString::fromLatin1(invalidateArtifact), id);
    db.execute(QString::fromLatin1(invalidateSearchRow), id, id);
}

QCoro::Task<void> AppDatabase::setTablesPending(QUuid screenshotId, int64_t contentRevision, bool pending)
{
    auto step = [id = uuidText(screenshotId), contentRevision, pending](SqlConnection &db) {
        db.execute(QString::fromLatin1(tablesPendingUpdate), pending, id, pending, id, contentRevision);
    };
    QCoro::Task<void> writing = m_dbWriter->write(std::move(step));
    co_await std::move(writing);
}

QCoro::Task<void> AppDatabase::writeTablesBackfillResult(
    QUuid screenshotId, int64_t contentRevision, std::optional<QString> tablesJSON)
{
    auto step = [id = uuidText(screenshotId), contentRevision, tablesJSON](SqlConnection &db) {
        db.execute(QString::fromLatin1(tablesBackfillUpdate), tablesJSON, id, id, contentRevision);
    };
    QCoro::Task<void> writing = m_dbWriter->write(std::move(step));
    co_await std::move(writing);
}

QCoro::Task<bool> AppDatabase::setGeneratedName(
    QUuid screenshotId, std::optional<int64_t> contentRevision, std::optional<QString> name, int64_t revision)
{
    // generatedName is watched by the update trigger: every stored name re-derives the
    // artifact and search rows, which keeps a redacted screenshot's name out of both.
    auto step = [id = uuidText(screenshotId), contentRevision, name, revision](SqlConnection &db) {
        // With a content revision, a name computed for older content matches no row and the result
        // is false. Without one, the name is stored whatever the revision is, and false means that
        // no screenshot has this id.
        if (contentRevision) {
            return db.execute(
                       QStringLiteral(
                           "UPDATE \"screenshot\" SET \"generatedName\" = ?, "
                           "\"generatedNameRevision\" = ? WHERE \"id\" = ? AND \"contentRevision\" = ?"),
                       name, revision, id, *contentRevision)
                > 0;
        }
        return db.execute(
                   QStringLiteral(
                       "UPDATE \"screenshot\" SET \"generatedName\" = ?, \"generatedNameRevision\" = ? "
                       "WHERE \"id\" = ?"),
                   name, revision, id)
            > 0;
    };
    QCoro::Task<bool> writing = m_dbWriter->write(std::move(step));
    co_return co_await std::move(writing);
}

QCoro::Task<bool> AppDatabase::setAISummary(
    QUuid screenshotId, int64_t contentRevision, std::optional<QString> summary, int64_t revision)
{
    auto step = [id = uuidText(screenshotId), contentRevision, summary, revision](SqlConnection &db) {
        // Only id and revision are tested, so a screenshot in the Trash is updated too, unlike in
        // the tables writes above. False means that the screenshot is gone or its content has
        // moved on.
        return db.execute(
                   QStringLiteral("UPDATE \"screenshot\" SET \"aiSummary\" = ?, \"aiSummaryRevision\" = ? "
                                  "WHERE \"id\" = ? AND \"contentRevision\" = ?"),
                   summary, revision, id, contentRevision)
            > 0;
    };
    QCoro::Task<bool> writing = m_dbWriter->write(std::move(step));
    co_return co_await std::move(writing);
}

} // namespace tessaly

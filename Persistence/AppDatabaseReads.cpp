// Single-row and cluster-input reads: one screenshot, or one set of ids, at a time.

#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppDatabaseFeedQuery.h"
#include "Persistence/AppDatabaseSafeCopies.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/SqlChunks.h"

#include <algorithm>

namespace tessaly {

namespace {

// A missing, zero or negative cap means no cap at all: 0 leaves a lookup unrestricted, while 1 is
// the smallest value that adds the cap condition.
bool hasCap(const std::optional<int64_t> &cap)
{
    return cap && *cap >= 1;
}

// A keyset page of live, non-private rows with every column (recognised text and lines
// included): rows before the cursor (after, afterID) in feed order, narrowed by the source and
// the feed filter, at most limit.
std::vector<Screenshot> livePage(SqlConnection &db, const AppDatabaseFeedQuery::Filter &filter,
    const QDateTime &after, const std::optional<QString> &afterID,
    const std::optional<Screenshot::Source> &source, int64_t limit)
{
    AppDatabaseFeedQuery request;
    request.add(QStringLiteral("trashedAt IS NULL"));
    request.add(QStringLiteral("NOT isPrivate"));
    // The cursor date goes through the same conversion for both forms of the condition, so it is
    // compared in one representation whether or not an id comes with it.
    const SqlValue cursor = AppDatabaseFeedQuery::dateValue(after);
    if (afterID) {
        // Ties on createdAt are broken by ascending id, matching the ORDER BY below. With rows
        // (10:00, a), (10:00, b) and (09:00, c), a cursor of (10:00, a) gives b through the second
        // branch and c through the first. The date is bound twice because it fills two
        // placeholders.
        request.add(QStringLiteral("(createdAt < ? OR (createdAt = ? AND id > ?))"),
            QStringList { cursor.toText(), cursor.toText(), *afterID });
    } else {
        // Without an id the date alone is the bound, and it is exclusive: rows sharing exactly
        // that createdAt are left out.
        request.add(QStringLiteral("createdAt < ?"), cursor);
    }
    if (source)
        request.add(QStringLiteral("source = ?"), SqlValue(toString(*source)));
    request.addFilterConditions(filter);
    // SQLite treats a negative LIMIT as no limit, so the clamp turns -1 into an empty page instead
    // of the whole library. The sort must stay in step with the cursor condition above, or pages
    // would skip or repeat rows.
    SqlStatement statement = request.prepare(db,
        QStringLiteral("SELECT ") + ScreenshotRow::selectList() + QStringLiteral(" FROM screenshot"),
        QStringLiteral(" ORDER BY createdAt DESC, id ASC LIMIT ?"),
        { SqlValue(std::max<int64_t>(limit, 0)) });
    return ScreenshotRow::fetchAll(statement);
}

} // namespace

QCoro::Task<std::optional<Screenshot>> AppDatabase::screenshot(
    QUuid id, std::optional<int64_t> withinLibraryCap)
{
    auto read = m_dbWriter->read([id, withinLibraryCap](SqlConnection &db) -> std::optional<Screenshot> {
        // Unlike livePage(), this adds no condition on trashedAt or isPrivate, so a trashed or
        // private row can be returned too.
        AppDatabaseFeedQuery query;
        query.add(QStringLiteral("id = ?"), SqlValue(uuidText(id)));
        if (hasCap(withinLibraryCap))
            query.add(AppDatabaseFeedQuery::libraryCapCondition(), SqlValue(*withinLibraryCap));
        SqlStatement statement = query.prepare(db,
            QStringLiteral("SELECT ") + ScreenshotRow::selectList() + QStringLiteral(" FROM screenshot"),
            QStringLiteral(" LIMIT 1"));
        // No row means either that the id is unknown or that its row fails the cap condition; the
        // caller can't tell the two apart.
        if (!statement.step())
            return std::nullopt;
        return ScreenshotRow::decode(statement);
    });
    co_return co_await read;
}

QCoro::Task<QSet<QUuid>> AppDatabase::existingIDs(
    std::vector<QUuid> ids, std::optional<int64_t> withinLibraryCap)
{
    if (ids.empty())
        co_return QSet<QUuid>();
    auto read = m_dbWriter->read([ids = std::move(ids), withinLibraryCap](SqlConnection &db) {
        QSet<QUuid> existing;
        // Each chunk is a statement of its own, with the cap condition added and bound afresh, and
        // all of them feed one set. The order of the ids is lost and duplicates collapse.
        forEachSqlChunk(ids, [&](std::span<const QUuid> chunk) {
            AppDatabaseFeedQuery query;
            query.addIds(chunk);
            if (hasCap(withinLibraryCap))
                query.add(AppDatabaseFeedQuery::libraryCapCondition(), SqlValue(*withinLibraryCap));
            SqlStatement statement = query.prepare(db, QStringLiteral("SELECT id FROM screenshot"), {});
            while (statement.step()) {
                if (auto id = parseUuid(statement.text(0)))
                    existing.insert(*id);
            }
        });
        return existing;
    });
    co_return co_await read;
}

QCoro::Task<QHash<QUuid, ScreenshotClusterContentInputs>> AppDatabase::clusterContentInputs(
    std::vector<QUuid> ids, ReusingTokens reusingTokens)
{
    using Inputs = QHash<QUuid, ScreenshotClusterContentInputs>;
    if (ids.empty())
        co_return Inputs();
    auto read = m_dbWriter->read(
        [ids = std::move(ids), reusingTokens = std::move(reusingTokens)](SqlConnection &db) {
            Inputs inputs;
            forEachSqlChunk(ids, [&](std::span<const QUuid> chunk) {
                // Where safeSearchText holds the blob mark, the CASE returns the screenshot's
                // ocrText: a stored x'' beside "Invoice 42" reads as "Invoice 42", while NULL
                // stays NULL. The join supplies that text, so selecting the bare column would hand
                // the empty blob to the tokens. Ids without an artifact row are simply absent from
                // the result.
                SqlStatement statement
                    = db.prepare(QStringLiteral("SELECT a.screenshotId, " TESSALY_SAFE_SEARCH_TEXT("a", "s")
                                                ", a.safeFeaturePrint FROM screenshot_intelligence_artifact AS a "
                                                "LEFT JOIN screenshot AS s ON s.id = a.screenshotId WHERE "
                                                "a.screenshotId IN (%1)")
                                     .arg(SqlStatement::placeholders(int(chunk.size()))));
                // SQLite numbers parameters from 1, and the loop must bind exactly as many ids as
                // placeholders() was asked for.
                int index = 1;
                for (const QUuid &id : chunk)
                    statement.bind(index++, uuidText(id));
                while (statement.step()) {
                    const std::optional<QUuid> id = parseUuid(statement.text(0));
                    if (!id)
                        continue;
                    auto safeText = statement.column<std::optional<QString>>(1);
                    auto safeFeaturePrint = statement.column<std::optional<QByteArray>>(2);
                    std::optional<QSet<QString>> tokens;
                    // The callback is optional and may decline a row by returning nullopt. It runs
                    // inside the read, once per decoded row, and sees the text and feature print
                    // before they are moved away below.
                    if (reusingTokens)
                        tokens = reusingTokens(*id, safeText, safeFeaturePrint);
                    // Tokens are computed from the text only when none were reused, which also
                    // guarantees that the dereference below has a value.
                    if (!tokens)
                        tokens = ScreenshotClusterContentInputs::tokens(safeText);
                    inputs.insert(*id,
                        ScreenshotClusterContentInputs(
                            *id, std::move(safeText), std::move(safeFeaturePrint), std::move(*tokens)));
                }
            });
            return inputs;
        });
    co_return co_await read;
}

QCoro::Task<std::vector<Screenshot>> AppDatabase::screenshotsPage(QDateTime afterCreatedAt,
    std::optional<QString> afterID, std::optional<ScreenshotOrigin> origin, std::optional<QString> query,
    std::optional<QDateTime> createdFrom, std::optional<QDateTime> createdTo,
    std::optional<int64_t> libraryCap, int64_t limit)
{
    // The initialiser is positional, so its order must follow the fields of Filter;
    // searchScreenshots() fills the same struct.
    AppDatabaseFeedQuery::Filter filter { origin, std::move(query), std::move(createdFrom),
        std::move(createdTo), libraryCap };
    // To continue, pass the createdAt and id of the last row received. Narrowing is left to the
    // filter's origin here, hence the empty source.
    auto read = m_dbWriter->read([filter, afterCreatedAt, afterID, limit](SqlConnection &db) {
        return livePage(db, filter, afterCreatedAt, afterID, std::nullopt, limit);
    });
    co_return co_await read;
}

QCoro::Task<std::vector<Screenshot>> AppDatabase::searchScreenshots(QDateTime before,
    std::optional<QString> afterID, std::optional<Screenshot::Source> source, std::optional<QString> text,
    std::optional<QDateTime> createdFrom, std::optional<QDateTime> createdTo,
    std::optional<int64_t> libraryCap, int64_t pageSize)
{
    // An empty text filters nothing; textCondition() splits it and escapes LIKE's wildcards.
    AppDatabaseFeedQuery::Filter filter { std::nullopt, std::move(text), std::move(createdFrom),
        std::move(createdTo), libraryCap };
    // The reverse of screenshotsPage(): the origin stays unset and the exact source narrows the
    // rows, under the same cursor rules.
    auto read = m_dbWriter->read([filter, before, afterID, source, pageSize](SqlConnection &db) {
        return livePage(db, filter, before, afterID, source, pageSize);
    });
    co_return co_await read;
}

} // namespace tessaly

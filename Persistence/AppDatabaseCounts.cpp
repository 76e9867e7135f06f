// Counts and progress queries: the library store's counters and side lists, the plain live-rows
// observation, and the two whole-row writes that go with them.

#include "Persistence/AppDatabase.h"
#include "Persistence/AppDatabaseFeedQuery.h"
#include "Persistence/AppDatabaseOCRProgressObservation.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"

#include <algorithm>

namespace tessaly {

namespace {

// Private lists never hold more rows than this.
constexpr int64_t privateListLimit = 5000;
// The smallest window of the capped counts.
constexpr int64_t smallestCountWindow = 200;

// The region the Trash and private lists follow: the columns a list row shows, plus rows that
// come and go. Index results, names and sync bookkeeping written to such rows do not refetch.
SqlObservationOptions listOptions()
{
    SqlRegion region;
    // Whatever decides which rows a list holds, or their order, has to be named here: trashedAt,
    // isPrivate and createdAt do that for the two lists. A list that starts to filter or sort by
    // another column needs that column added, or a change to it alone brings no refetch.
    for (const char *column : { "id", "source", "createdAt", "width", "height", "thumbnailPath", "editedAt",
             "annotationsJSON", "trashedAt", "isPrivate" })
        region.insertColumn(QStringLiteral("screenshot"), QString::fromLatin1(column));
    SqlObservationOptions options;
    options.fixedRegion = region;
    return options;
}

// One row of the per-source query.
struct SourceRow {
    // The text as stored, not yet mapped to a Screenshot::Source, so two rows of the query can end
    // up under the same enum value.
    QString source;
    int64_t count = 0;
};

// Lets SQLite group the live, non-private rows and then maps each group's text to the enum. The
// cap condition picks its window from live rows without looking at isPrivate, so private rows take
// up places in it: if 30 of the newest 200 live rows are private, a window of 200 gives counts
// that add up to 170. A source without rows gets no entry.
AppDatabase::SourceCounts fetchSourceCounts(SqlConnection &db, const std::optional<int64_t> &libraryCap)
{
    QString sql = QStringLiteral(
        "SELECT source, COUNT(id) AS cnt FROM screenshot WHERE trashedAt IS NULL AND isPrivate = 0");
    if (libraryCap)
        sql += QStringLiteral(" AND ") + AppDatabaseFeedQuery::libraryCapCondition();
    sql += QStringLiteral(" GROUP BY source");
    SqlStatement statement = db.prepare(sql);
    // The placeholder exists only when the cap condition was appended, so both tests must stay the
    // same. A cap of 50 binds 200 and a cap of 1000 binds 1000; zero and negative caps also become
    // 200, which keeps a negative LIMIT, meaning no limit to SQLite, out of the query.
    if (libraryCap)
        statement.bind(1, std::max(*libraryCap, smallestCountWindow));
    AppDatabase::SourceCounts counts;
    while (statement.step()) {
        const SourceRow row { statement.column<QString>(QStringLiteral("source")),
            statement.column<int64_t>(QStringLiteral("cnt")) };
        // Unrecognised source strings add up with "unknown".
        const Screenshot::Source source
            = Screenshot::sourceFromRawValue(row.source).value_or(Screenshot::Source::unknown);
        // Adding rather than assigning matters: groups of 3 and 2 rows that both map to unknown
        // must give 5, not the size of the last one.
        counts[source] += row.count;
    }
    return counts;
}

// Groups by a computed value instead of a column. The first matching branch of the expression
// wins, so a row from 'ipad' counts as imported even when its metadata names a capturing device.
// The cap works as in fetchSourceCounts.
AppDatabase::OriginCounts fetchOriginCounts(SqlConnection &db, const std::optional<int64_t> &libraryCap)
{
    QString sql = QStringLiteral("SELECT ") + AppDatabaseFeedQuery::originExpression()
        + QStringLiteral(
            " AS origin, COUNT(id) AS cnt FROM screenshot WHERE trashedAt IS NULL AND isPrivate = 0");
    if (libraryCap)
        sql += QStringLiteral(" AND ") + AppDatabaseFeedQuery::libraryCapCondition();
    sql += QStringLiteral(" GROUP BY origin");
    SqlStatement statement = db.prepare(sql);
    if (libraryCap)
        statement.bind(1, std::max(*libraryCap, smallestCountWindow));
    AppDatabase::OriginCounts counts;
    while (statement.step()) {
        // An origin text the parser does not know is left out of the counts, unlike an unknown
        // source. A new branch in originExpression therefore needs a matching raw value.
        const auto origin = screenshotOriginFromRawValue(statement.column<QString>(QStringLiteral("origin")));
        if (origin)
            counts[*origin] += statement.column<int64_t>(QStringLiteral("cnt"));
    }
    return counts;
}

std::vector<Screenshot> fetchPrivateList(SqlConnection &db, const std::optional<int64_t> &libraryCap)
{
    // Built by hand because feedFilter adds NOT isPrivate, which would empty this list.
    AppDatabaseFeedQuery query;
    query.add(QStringLiteral("isPrivate"));
    query.add(QStringLiteral("trashedAt IS NULL"));
    int64_t limit = privateListLimit;
    if (libraryCap) {
        // The cap acts twice. A cap of 50 gives a limit of 200, but the condition below still
        // holds the list to the newest 50 private rows. A cap of 0 skips that condition and leaves
        // the limit of 200, and a cap of 10000 is cut to 5000.
        limit = std::min(std::max(*libraryCap, smallestCountWindow), privateListLimit);
        if (*libraryCap >= 1) {
            query.add(
                QStringLiteral("id IN (SELECT id FROM screenshot WHERE trashedAt IS NULL AND isPrivate = 1 "
                               "ORDER BY createdAt DESC, id ASC LIMIT ?)"),
                SqlValue(*libraryCap));
        }
    }
    // The limit goes in as an extra value because prepare binds those after the arguments of the
    // conditions, matching the place of the last placeholder.
    SqlStatement statement = query.prepare(db,
        QStringLiteral("SELECT ") + AppDatabaseFeedQuery::listProjection(false, false)
            + QStringLiteral(" FROM screenshot"),
        QStringLiteral(" ORDER BY createdAt DESC LIMIT ?"), { SqlValue(limit) });
    return ScreenshotRow::fetchAll(statement);
}

} // namespace

std::unique_ptr<SqlObservation> AppDatabase::observeSourceCounts(std::optional<int64_t> libraryCap,
    std::function<void(const SourceCounts &)> onValue, std::function<void(std::exception_ptr)> onError)
{
    // The cap is captured by value since the fetch can run again after this call has returned. It
    // stays fixed for that observation, so a different cap needs a new one.
    return m_dbWriter->observe<SourceCounts>(
        [libraryCap](SqlConnection &db) { return fetchSourceCounts(db, libraryCap); }, std::move(onValue),
        std::move(onError));
}

std::unique_ptr<SqlObservation> AppDatabase::observeOriginCounts(std::optional<int64_t> libraryCap,
    std::function<void(const OriginCounts &)> onValue, std::function<void(std::exception_ptr)> onError)
{
    return m_dbWriter->observe<OriginCounts>(
        [libraryCap](SqlConnection &db) { return fetchOriginCounts(db, libraryCap); }, std::move(onValue),
        std::move(onError));
}

std::unique_ptr<SqlObservation> AppDatabase::observeOCRProgress(std::optional<int64_t> libraryCap,
    std::function<void(const OCRProgress &)> onValue, std::function<void(std::exception_ptr)> onError)
{
    return std::make_unique<SqlObservation>(AppDatabaseOCRProgressObservation::start(
        m_dbWriter, m_clock, libraryCap, std::move(onValue), std::move(onError)));
}

std::unique_ptr<SqlObservation> AppDatabase::observeTrashedScreenshots(
    std::function<void(const std::vector<Screenshot> &)> onValue,
    std::function<void(std::exception_ptr)> onError)
{
    return m_dbWriter->observe<std::vector<Screenshot>>(
        [](SqlConnection &db) {
            // There is no isPrivate test, so private rows in the Trash are listed too, and no
            // limit on the number of rows.
            SqlStatement statement
                = db.prepare(QStringLiteral("SELECT ") + AppDatabaseFeedQuery::listProjection(false, false)
                    + QStringLiteral(" FROM screenshot WHERE trashedAt IS NOT NULL ORDER BY trashedAt DESC"));
            return ScreenshotRow::fetchAll(statement);
        },
        std::move(onValue), std::move(onError), listOptions());
}

std::unique_ptr<SqlObservation> AppDatabase::observePrivateScreenshots(std::optional<int64_t> libraryCap,
    std::function<void(const std::vector<Screenshot> &)> onValue,
    std::function<void(std::exception_ptr)> onError)
{
    return m_dbWriter->observe<std::vector<Screenshot>>(
        [libraryCap](SqlConnection &db) { return fetchPrivateList(db, libraryCap); }, std::move(onValue),
        std::move(onError), listOptions());
}

QCoro::Task<std::vector<Screenshot>> AppDatabase::trashedScreenshots()
{
    auto read = m_dbWriter->read([](SqlConnection &db) {
        // Same rows and order as observeTrashedScreenshots, but with the columns of selectList
        // instead of the list projection.
        SqlStatement statement = db.prepare(QStringLiteral("SELECT ") + ScreenshotRow::selectList()
            + QStringLiteral(" FROM screenshot WHERE trashedAt IS NOT NULL ORDER BY trashedAt DESC"));
        return ScreenshotRow::fetchAll(statement);
    });
    co_return co_await read;
}

std::unique_ptr<SqlObservation> AppDatabase::observeLiveScreenshots(
    std::function<void(const std::vector<Screenshot> &)> onValue,
    std::function<void(std::exception_ptr)> onError)
{
    SqlObservationOptions options;
    options.removeDuplicates = false;
    return m_dbWriter->observe<std::vector<Screenshot>>(
        [](SqlConnection &db) {
            // Private rows are included here, unlike in the feed and the counts, which leave them
            // out.
            SqlStatement statement = db.prepare(QStringLiteral("SELECT ") + ScreenshotRow::selectList()
                + QStringLiteral(" FROM screenshot WHERE trashedAt IS NULL ORDER BY createdAt DESC"));
            return ScreenshotRow::fetchAll(statement);
        },
        std::move(onValue), std::move(onError), std::move(options));
}

QCoro::Task<> AppDatabase::save(Screenshot screenshot)
{
    // The row is taken by value and moved into the lambda, so the write owns its copy and does not
    // depend on the caller's object while the coroutine is suspended.
    auto write = m_dbWriter->write(
        [screenshot = std::move(screenshot)](SqlConnection &db) { ScreenshotRow::save(db, screenshot); });
    co_await write;
}

QCoro::Task<int64_t> AppDatabase::deleteAllScreenshots()
{
    // Without a WHERE clause this takes live, trashed and private rows alike. Nothing here acts on
    // the paths those rows hold.
    auto write = m_dbWriter->write(
        [](SqlConnection &db) { return int64_t(db.execute(QStringLiteral("DELETE FROM screenshot"))); });
    co_return co_await write;
}

} // namespace tessaly

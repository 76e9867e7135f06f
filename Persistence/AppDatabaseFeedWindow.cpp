// Feed window and search observation: the database side of the library store's feed.

#include "Persistence/AppDatabase.h"
#include "Persistence/AppDatabaseFeedQuery.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlFetchMemo.h"
#include "Persistence/SqlChunks.h"

#include <algorithm>

namespace tessaly {

namespace {

using Filter = AppDatabaseFeedQuery::Filter;

constexpr double minimumSimilarity = 0.7;
// Similar ids considered when the window counts the similarity fallback.
constexpr int64_t fallbackCountIds = 1000;

// The similar rows that pass the filter's other conditions, in similarity order, at most n.
std::vector<Screenshot> similarRows(SqlConnection &db, const Filter &filter, const QByteArray &embedding,
    const QString &projection, int64_t n)
{
    const std::vector<QUuid> ids = AppDatabase::similarScreenshotIDs(db, embedding, minimumSimilarity, n);
    if (ids.empty())
        return {};
    std::vector<Screenshot> rows = AppDatabaseFeedQuery::fetchRestrictedInOrder(db, filter, ids, projection);
    if (int64_t(rows.size()) > n)
        rows.resize(size_t(n));
    return rows;
}

int64_t windowCount(SqlConnection &db, const Filter &filter, const std::optional<QByteArray> &embedding)
{
    const int64_t count = AppDatabaseFeedQuery::countRows(db, filter);
    if (!embedding || count != 0)
        return count;
    // The filter matched nothing, so none of the similar ids is removed as already counted.
    const std::vector<QUuid> ids
        = AppDatabase::similarScreenshotIDs(db, *embedding, minimumSimilarity, fallbackCountIds);
    int64_t similar = 0;
    forEachSqlChunk(ids, [&](std::span<const QUuid> chunk) {
        similar += AppDatabaseFeedQuery::count(db, AppDatabaseFeedQuery::restricted(filter, chunk));
    });
    return similar;
}

AppDatabase::ScreenshotWindow fetchWindowIn(
    SqlConnection &db, const Filter &filter, const std::optional<QByteArray> &embedding, int64_t limit)
{
    int64_t effectiveLimit = limit;
    if (filter.libraryCap)
        effectiveLimit = std::min(limit, *filter.libraryCap);
    effectiveLimit = std::max<int64_t>(effectiveLimit, 1);

    const QString projection = AppDatabaseFeedQuery::listProjection(true, filter.query.has_value());
    std::vector<Screenshot> rows = AppDatabaseFeedQuery::fetchRows(db, filter, projection, effectiveLimit);
    if (embedding && rows.empty())
        rows = similarRows(db, filter, *embedding, projection, effectiveLimit);
    // The count reads every matching row but only the few columns the filter names; an
    // observed window keeps it across the commits that change none of them (a rename, new
    // recognised lines), and then refetches just its rows.
    const int64_t count = sqlReusedAcrossFetches<int64_t>(db, QStringLiteral("windowCount"),
        [&](SqlConnection &connection) { return windowCount(connection, filter, embedding); });
    return AppDatabase::ScreenshotWindow(std::move(rows), count);
}

std::vector<Screenshot> fetchSearchRowsIn(
    SqlConnection &db, const Filter &filter, const std::optional<QByteArray> &embedding)
{
    const int64_t searchLimit = filter.libraryCap
        ? std::clamp(*filter.libraryCap, AppDatabase::firstPageSize, AppDatabase::maxSearchRows)
        : AppDatabase::maxSearchRows;
    const QString projection = AppDatabaseFeedQuery::listProjection(true, true);
    std::vector<Screenshot> rows = AppDatabaseFeedQuery::fetchRows(db, filter, projection, searchLimit);
    if (embedding && rows.empty())
        rows = similarRows(db, filter, *embedding, projection, searchLimit);
    return rows;
}

Filter makeFilter(std::optional<ScreenshotOrigin> origin, std::optional<QString> query,
    std::optional<QDateTime> createdFrom, std::optional<QDateTime> createdTo,
    std::optional<int64_t> libraryCap)
{
    return Filter { origin, std::move(query), std::move(createdFrom), std::move(createdTo), libraryCap };
}

} // namespace

std::unique_ptr<SqlObservation> AppDatabase::observeWindow(std::optional<ScreenshotOrigin> origin,
    std::optional<QString> query, std::optional<QByteArray> embedding, std::optional<QDateTime> createdFrom,
    std::optional<QDateTime> createdTo, std::optional<int64_t> libraryCap, int64_t limit,
    std::function<void(const ScreenshotWindow &)> onValue, std::function<void(std::exception_ptr)> onError)
{
    const Filter filter
        = makeFilter(origin, std::move(query), std::move(createdFrom), std::move(createdTo), libraryCap);
    return m_dbWriter->observe<ScreenshotWindow>(
        [filter, embedding, limit](SqlConnection &db) { return fetchWindowIn(db, filter, embedding, limit); },
        std::move(onValue), std::move(onError));
}

QCoro::Task<AppDatabase::ScreenshotWindow> AppDatabase::fetchWindow(std::optional<ScreenshotOrigin> origin,
    std::optional<QString> query, std::optional<QByteArray> embedding, std::optional<QDateTime> createdFrom,
    std::optional<QDateTime> createdTo, std::optional<int64_t> libraryCap, int64_t limit)
{
    const Filter filter
        = makeFilter(origin, std::move(query), std::move(createdFrom), std::move(createdTo), libraryCap);
    auto read = m_dbWriter->read([filter, embedding, limit](SqlConnection &db) {
        return fetchWindowIn(db, filter, embedding, limit);
    });
    co_return co_await read;
}

std::unique_ptr<SqlObservation> AppDatabase::observeSearchRows(std::optional<ScreenshotOrigin> origin,
    std::optional<QString> query, std::optional<QByteArray> embedding, std::optional<QDateTime> createdFrom,
    std::optional<QDateTime> createdTo, std::optional<int64_t> libraryCap,
    std::function<void(const std::vector<Screenshot> &)> onValue,
    std::function<void(std::exception_ptr)> onError)
{
    const Filter filter
        = makeFilter(origin, std::move(query), std::move(createdFrom), std::move(createdTo), libraryCap);
    SqlObservationOptions options;
    options.removeDuplicates = false;
    return m_dbWriter->observe<std::vector<Screenshot>>(
        [filter, embedding](SqlConnection &db) { return fetchSearchRowsIn(db, filter, embedding); },
        std::move(onValue), std::move(onError), std::move(options));
}

std::unique_ptr<SqlObservation> AppDatabase::observeMatchCount(std::optional<ScreenshotOrigin> origin,
    std::optional<QString> query, std::optional<QByteArray> embedding, std::optional<QDateTime> createdFrom,
    std::optional<QDateTime> createdTo, std::optional<int64_t> libraryCap,
    std::function<void(const int64_t &)> onValue, std::function<void(std::exception_ptr)> onError)
{
    const Filter filter
        = makeFilter(origin, std::move(query), std::move(createdFrom), std::move(createdTo), libraryCap);
    return m_dbWriter->observe<int64_t>(
        [filter, embedding](SqlConnection &db) { return windowCount(db, filter, embedding); },
        std::move(onValue), std::move(onError));
}

QCoro::Task<std::vector<Screenshot>> AppDatabase::firstPage(std::optional<ScreenshotOrigin> origin,
    std::optional<QString> query, std::optional<QDateTime> createdFrom, std::optional<QDateTime> createdTo,
    std::optional<int64_t> libraryCap)
{
    const Filter filter
        = makeFilter(origin, std::move(query), std::move(createdFrom), std::move(createdTo), libraryCap);
    auto read = m_dbWriter->read([filter](SqlConnection &db) {
        const QString projection = AppDatabaseFeedQuery::listProjection(true, filter.query.has_value());
        return AppDatabaseFeedQuery::fetchRows(db, filter, projection, firstPageSize);
    });
    co_return co_await read;
}

} // namespace tessaly

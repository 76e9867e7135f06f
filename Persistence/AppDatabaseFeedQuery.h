#pragma once

#include "Persistence/AppDatabaseTextCondition.h"
#include "Persistence/Sql/SqlValue.h"
#include "VisionTypes/Screenshot.h"
#include "VisionTypes/ScreenshotOrigin.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessaly {

class SqlConnection;
class SqlStatement;

// A request on table "screenshot" being assembled from conditions and their bound arguments,
// and the feed filter that most reads of the library database share. Used only inside
// AppDatabase; nothing from outside is ever written into the SQL text.
class AppDatabaseFeedQuery {
public:
    // The parameters of the feed filter, copied into every fetch that uses them.
    struct Filter {
        std::optional<ScreenshotOrigin> origin;
        std::optional<QString> query;
        std::optional<QDateTime> createdFrom;
        std::optional<QDateTime> createdTo;
        std::optional<int64_t> libraryCap;
    };

    // The 37 columns of a feed row (no recognised text, feature print, embedding or system
    // fields), then "ocrIndexed" and "ocrLinesJSON" when asked for.
    static QString listProjection(bool ocrIndexed, bool ocrLines);
    // The condition that keeps a row among the newest `cap` rows not in the trash.
    static QString libraryCapCondition();
    // A row's origin as its raw string: originOf() over the stored columns.
    static QString originExpression();
    // The condition that keeps the rows of one origin, and its argument.
    static QString originCondition();

    void add(const QString &condition);
    void add(const QString &condition, SqlValue argument);
    void add(const QString &condition, const QStringList &arguments);
    // "id IN (?, ...)" over the ids' stored text.
    void addIds(std::span<const QUuid> ids);

    // The feed filter's conditions after "live" and "not private": origin, text condition,
    // dates and cap, in this order. Only for requests that hold those two conditions: the text
    // condition is written for the index of visible rows (visibleTextCondition).
    void addFilterConditions(const Filter &filter);
    // The text condition as a request over visible rows states it: the same rows, checked
    // against the index of visible rows instead of being looked up one by one.
    static QString visibleTextCondition(const AppDatabaseTextCondition &condition);
    // The feed filter in its order: live, not private, origin, text condition, dates, cap.
    static AppDatabaseFeedQuery feedFilter(const Filter &filter);
    // The feed filter without its text condition, restricted to the ids (in the order: live,
    // not private, ids, origin, dates, cap).
    static AppDatabaseFeedQuery restricted(const Filter &filter, std::span<const QUuid> ids);

    // " WHERE a AND b ..." (empty without conditions).
    QString whereClause() const;
    const std::vector<SqlValue> &arguments() const { return m_arguments; }

    // head + WHERE clause + tail, prepared, with the conditions' arguments bound first and the
    // extra ones after them. A request of the feed filter reads table "screenshot" (which head
    // must end with) through the index of visible rows.
    SqlStatement prepare(SqlConnection &db, const QString &head, const QString &tail,
        const std::vector<SqlValue> &extra = {}) const;

    // `preferred`, which names an index of the later migration (INDEXED BY); `plain` when that
    // cannot be prepared because the index is missing or was changed. The planner's statistics
    // make it pass over these indexes: the index on trashedAt counts a few rows per value,
    // since NULL is one value among the trash dates, while nearly every row holds NULL.
    static SqlStatement prepareEither(SqlConnection &db, const QString &preferred, const QString &plain);

    // The rows of the feed filter in feed order with the given projection, at most limit.
    static std::vector<Screenshot> fetchRows(
        SqlConnection &db, const Filter &filter, const QString &projection, int64_t limit);
    // The same rows. A search whose text matches at most shortListLength rows has its
    // matches listed first and sorted (fetchRowsAmong); a larger one, or any search when
    // shortListLength is 0, walks the feed and keeps the rows that match.
    static std::vector<Screenshot> fetchRows(SqlConnection &db, const Filter &filter,
        const QString &projection, int64_t limit, int64_t shortListLength);
    // The rows of the feed filter without its text condition among the rowids, in feed
    // order, at most limit.
    static std::vector<Screenshot> fetchRowsAmong(SqlConnection &db, const Filter &filter,
        const std::vector<int64_t> &rowids, const QString &projection, int64_t limit);
    // The rows of the restricted request for the ids (batched), in the order of the ids; ids
    // without a row are dropped.
    static std::vector<Screenshot> fetchRestrictedInOrder(
        SqlConnection &db, const Filter &filter, const std::vector<QUuid> &ids, const QString &projection);
    static int64_t count(SqlConnection &db, const AppDatabaseFeedQuery &query);
    // The number of rows of the feed filter: count(feedFilter(filter)), found the way fetchRows
    // finds its rows (a short list of matches is looked up).
    static int64_t countRows(SqlConnection &db, const Filter &filter);

    static SqlValue dateValue(const QDateTime &when);

private:
    void addDatesAndCap(const Filter &filter);

    QStringList m_conditions;
    std::vector<SqlValue> m_arguments;
    bool m_visibleRows = false; // holds the feed filter's "live" and "not private"
};

} // namespace tessaly

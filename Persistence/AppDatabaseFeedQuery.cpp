#include "Persistence/AppDatabaseFeedQuery.h"

#include "Core/DateText.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppDatabaseSchema.h"
#include "Persistence/PersistenceLogging.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/SqlChunks.h"

#include <QHash>

#include <mutex>

namespace tessaly {

QString AppDatabaseFeedQuery::listProjection(bool ocrIndexed, bool ocrLines)
{
    static const QString columns = QStringLiteral(
        "\"id\", \"source\", \"sourceLocalId\", \"sha256\", \"createdAt\", \"width\", \"height\", "
        "\"thumbnailPath\", \"originalPath\", \"hiThumbPath\", \"lastAccessedAt\", \"deviceMetadataJSON\", "
        "\"cloudRecordId\", \"syncState\", \"trashedAt\", \"thumbnailSynced\", "
        "\"originalConfirmedOnServer\", "
        "\"annotationsJSON\", \"editedAt\", \"tagsJSON\", \"generatedName\", \"generatedNameRevision\", "
        "\"isPrivate\", \"salientRectJSON\", \"isShared\", \"aestheticsScore\", \"sharedCanEdit\", "
        "\"shareRecordName\", \"sharedOut\", \"contentRevision\", \"syncAttempts\", "
        "\"syncPermanentlyFailed\", "
        "\"originalIsPlaceholder\", \"originalUpgradeAttempts\", \"photosEditAppliedAt\", \"aiSummary\", "
        "\"aiSummaryRevision\"");
    QString projection = columns;
    if (ocrIndexed)
        projection += QStringLiteral(", \"ocrIndexed\"");
    if (ocrLines)
        projection += QStringLiteral(", \"ocrLinesJSON\"");
    return projection;
}

QString AppDatabaseFeedQuery::libraryCapCondition()
{
    return QStringLiteral(
        "id IN (SELECT id FROM screenshot WHERE trashedAt IS NULL ORDER BY createdAt DESC, id ASC LIMIT ?)");
}

QString AppDatabaseFeedQuery::originExpression()
{
    // A device metadata text that is not JSON reads as no metadata, as the row reader does.
    return QStringLiteral(
        "(CASE WHEN \"source\" IN ('iphone', 'ipad', 'watch', 'carplay') "
        "OR substr(\"sourceLocalId\", 1, 5) = 'file:' THEN 'imported' "
        "WHEN json_valid(\"deviceMetadataJSON\") "
        "AND COALESCE(json_extract(\"deviceMetadataJSON\", '$.capturedOnDevice'), '') <> '' "
        "THEN 'otherComputers' ELSE 'thisComputer' END)");
}

QString AppDatabaseFeedQuery::originCondition()
{
    return originExpression() + QStringLiteral(" = ?");
}

SqlValue AppDatabaseFeedQuery::dateValue(const QDateTime &when)
{
    return SqlValue(databaseDateText(when));
}

void AppDatabaseFeedQuery::add(const QString &condition)
{
    m_conditions.append(condition);
}

void AppDatabaseFeedQuery::add(const QString &condition, SqlValue argument)
{
    m_conditions.append(condition);
    m_arguments.push_back(std::move(argument));
}

void AppDatabaseFeedQuery::add(const QString &condition, const QStringList &arguments)
{
    m_conditions.append(condition);
    for (const QString &argument : arguments)
        m_arguments.emplace_back(argument);
}

void AppDatabaseFeedQuery::addIds(std::span<const QUuid> ids)
{
    m_conditions.append(QStringLiteral("id IN (%1)").arg(SqlStatement::placeholders(int(ids.size()))));
    for (const QUuid &id : ids)
        m_arguments.emplace_back(uuidText(id));
}

void AppDatabaseFeedQuery::addDatesAndCap(const Filter &filter)
{
    if (filter.createdFrom)
        add(QStringLiteral("createdAt >= ?"), dateValue(*filter.createdFrom));
    if (filter.createdTo)
        add(QStringLiteral("createdAt < ?"), dateValue(*filter.createdTo));
    if (filter.libraryCap && *filter.libraryCap >= 1)
        add(libraryCapCondition(), SqlValue(*filter.libraryCap));
}

QString AppDatabaseFeedQuery::visibleTextCondition(const AppDatabaseTextCondition &condition)
{
    if (condition.matchingRowids.isEmpty())
        return condition.sql;
    // The unary plus keeps SQLite from looking each match up in the table, which reads the
    // match's whole row to learn whether it is visible. The matches are gathered once and each
    // entry of the visible-rows index is checked against them instead: in feed order, so a page
    // stops after its last row, and without reading a row that is not shown.
    return QStringLiteral("+rowid IN (\n    ") + condition.matchingRowids + QStringLiteral("\n)");
}

AppDatabaseFeedQuery AppDatabaseFeedQuery::feedFilter(const Filter &filter)
{
    AppDatabaseFeedQuery query;
    query.add(QStringLiteral("trashedAt IS NULL"));
    query.add(QStringLiteral("NOT isPrivate"));
    query.addFilterConditions(filter);
    query.m_visibleRows = true;
    return query;
}

void AppDatabaseFeedQuery::addFilterConditions(const Filter &filter)
{
    if (filter.origin)
        add(originCondition(), SqlValue(toString(*filter.origin)));
    if (filter.query) {
        if (auto condition = AppDatabase::indexedTextCondition(*filter.query))
            add(visibleTextCondition(*condition), condition->arguments);
    }
    addDatesAndCap(filter);
}

AppDatabaseFeedQuery AppDatabaseFeedQuery::restricted(const Filter &filter, std::span<const QUuid> ids)
{
    AppDatabaseFeedQuery query;
    query.add(QStringLiteral("trashedAt IS NULL"));
    query.add(QStringLiteral("NOT isPrivate"));
    query.addIds(ids);
    if (filter.origin)
        query.add(originCondition(), SqlValue(toString(*filter.origin)));
    query.addDatesAndCap(filter);
    return query;
}

QString AppDatabaseFeedQuery::whereClause() const
{
    if (m_conditions.isEmpty())
        return {};
    return QStringLiteral(" WHERE ") + m_conditions.join(QStringLiteral(" AND "));
}

SqlStatement AppDatabaseFeedQuery::prepareEither(SqlConnection &db, const QString &preferred, const QString &plain)
{
    try {
        return db.prepare(preferred);
    } catch (const SqlError &error) {
        static std::once_flag logged;
        std::call_once(logged, [&error] {
            qCWarning(lcPersistence).noquote()
                << QStringLiteral("an index of the library's later migration is not usable (%1); "
                                  "reading without it")
                       .arg(error.message());
        });
        return db.prepare(plain);
    }
}

SqlStatement AppDatabaseFeedQuery::prepare(
    SqlConnection &db, const QString &head, const QString &tail, const std::vector<SqlValue> &extra) const
{
    const QString plain = head + whereClause() + tail;
    SqlStatement statement = m_visibleRows
        ? prepareEither(db,
              head + QStringLiteral(" INDEXED BY ") + QLatin1String(AppDatabaseSchema::visibleRowsIndex) + whereClause() + tail, plain)
        : db.prepare(plain);
    statement.bindRange(1, m_arguments);
    statement.bindRange(int(m_arguments.size()) + 1, extra);
    return statement;
}

namespace {

// Up to how many matches of a search its rows are found by sorting the matches rather than by
// walking the feed. Walking the feed index newest first costs little per row but passes over
// every non-matching row until `limit` matches turned up; sorting reads each match's row, most of
// which spill onto overflow pages before isPrivate. On a library of 100,000 rows the two meet
// near a thousand matches for a page of 200; a larger page only moves the meeting point up.
constexpr int64_t shortMatchList = 1000;

// The rowids the text condition matches when there are at most `most` of them.
std::optional<std::vector<int64_t>> shortListOfMatches(
    SqlConnection &db, const AppDatabase::TextCondition &condition, int64_t most)
{
    SqlStatement statement = db.prepare(condition.matchingRowids + QStringLiteral(" LIMIT ?"));
    statement.bindRange(1, condition.arguments);
    statement.bind(int(condition.arguments.size()) + 1, most + 1);
    std::vector<int64_t> rowids;
    while (statement.step()) {
        if (int64_t(rowids.size()) == most)
            return std::nullopt;
        rowids.push_back(statement.int64(0));
    }
    return rowids;
}

} // namespace

std::vector<Screenshot> AppDatabaseFeedQuery::fetchRows(
    SqlConnection &db, const Filter &filter, const QString &projection, int64_t limit)
{
    return fetchRows(db, filter, projection, limit, std::max(limit, shortMatchList));
}

std::vector<Screenshot> AppDatabaseFeedQuery::fetchRows(SqlConnection &db, const Filter &filter,
    const QString &projection, int64_t limit, int64_t shortListLength)
{
    if (filter.query && shortListLength > 0) {
        const auto condition = AppDatabase::indexedTextCondition(*filter.query);
        if (condition && !condition->matchingRowids.isEmpty()) {
            if (auto rowids = shortListOfMatches(db, *condition, shortListLength))
                return fetchRowsAmong(db, filter, *rowids, projection, limit);
        }
    }
    SqlStatement statement = feedFilter(filter).prepare(db,
        QStringLiteral("SELECT ") + projection + QStringLiteral(" FROM screenshot"),
        QStringLiteral(" ORDER BY createdAt DESC, id ASC LIMIT ?"), { SqlValue(limit) });
    return ScreenshotRow::fetchAll(statement);
}

namespace {

// The rowids as a JSON array, for json_each.
QString rowidList(const std::vector<int64_t> &rowids)
{
    QByteArray list = "[";
    for (size_t i = 0; i < rowids.size(); ++i) {
        if (i)
            list += ',';
        list += QByteArray::number(qlonglong(rowids[i]));
    }
    list += ']';
    return QString::fromLatin1(list);
}

} // namespace

namespace {

bool isBlank(const std::optional<QString> &query)
{
    return !query || !AppDatabase::indexedTextCondition(*query);
}

// Every visible row, as the triggers of "v3" keep the number; absent on a database without that
// table (opened, not yet migrated).
std::optional<int64_t> keptVisibleCount(SqlConnection &db)
{
    const QString sql = QStringLiteral("SELECT COALESCE(SUM(\"visible\"), 0) FROM \"%1\"")
                            .arg(QLatin1String(AppDatabaseSchema::visibleCountTable));
    std::optional<SqlStatement> statement;
    try {
        statement.emplace(db.prepare(sql));
    } catch (const SqlError &) {
        return std::nullopt;
    }
    // The number stands for the columns it counts by: a reused count is dropped by any change
    // to them, whether or not the change of the triggers' table reaches the observation.
    if (SqlRegion *reads = db.recordingReads()) {
        for (const char *column : { "source", "trashedAt", "isPrivate" })
            reads->insertColumn(QStringLiteral("screenshot"), QString::fromLatin1(column));
    }
    return statement->step() ? statement->int64(0) : 0;
}

} // namespace

int64_t AppDatabaseFeedQuery::countRows(SqlConnection &db, const Filter &filter)
{
    // The whole feed: kept by the triggers, nothing to count. The triggers keep it per device
    // family, which no origin is made of alone.
    if (!filter.origin && isBlank(filter.query) && !filter.createdFrom && !filter.createdTo
        && !(filter.libraryCap && *filter.libraryCap >= 1)) {
        if (const std::optional<int64_t> kept = keptVisibleCount(db))
            return *kept;
    }
    if (filter.query) {
        const auto condition = AppDatabase::indexedTextCondition(*filter.query);
        if (condition && !condition->matchingRowids.isEmpty()) {
            // A short list of matches is counted by looking each one up, as its rows are
            // found; a long one by the walk over the visible rows.
            if (auto rowids = shortListOfMatches(db, *condition, shortMatchList)) {
                if (rowids->empty())
                    return 0;
                Filter others = filter;
                others.query.reset();
                AppDatabaseFeedQuery request;
                request.add(QStringLiteral("rowid IN (SELECT value FROM json_each(?))"), SqlValue(rowidList(*rowids)));
                request.add(QStringLiteral("trashedAt IS NULL"));
                request.add(QStringLiteral("NOT isPrivate"));
                request.addFilterConditions(others);
                return count(db, request);
            }
        }
    }
    return count(db, feedFilter(filter));
}

std::vector<Screenshot> AppDatabaseFeedQuery::fetchRowsAmong(SqlConnection &db, const Filter &filter,
    const std::vector<int64_t> &rowids, const QString &projection, int64_t limit)
{
    if (rowids.empty())
        return {};
    // The matches drive the inner select (CROSS JOIN keeps them the outer loop), which orders
    // only their keys; the projection, large columns included, is read for the page alone.
    Filter others = filter;
    others.query.reset();
    const AppDatabaseFeedQuery conditions = feedFilter(others);
    SqlStatement statement = db.prepare(QStringLiteral("SELECT ") + projection
        + QStringLiteral(" FROM screenshot WHERE rowid IN (\n"
                         "    SELECT screenshot.rowid\n"
                         "    FROM (SELECT value AS matchRowid FROM json_each(?)) AS matches\n"
                         "    CROSS JOIN screenshot ON screenshot.rowid = matches.matchRowid")
        + conditions.whereClause()
        + QStringLiteral(
            "\n    ORDER BY createdAt DESC, id ASC LIMIT ?\n)\nORDER BY createdAt DESC, id ASC"));
    statement.bind(1, rowidList(rowids));
    statement.bindRange(2, conditions.arguments());
    statement.bind(2 + int(conditions.arguments().size()), limit);
    return ScreenshotRow::fetchAll(statement);
}

std::vector<Screenshot> AppDatabaseFeedQuery::fetchRestrictedInOrder(
    SqlConnection &db, const Filter &filter, const std::vector<QUuid> &ids, const QString &projection)
{
    QHash<QUuid, Screenshot> fetched;
    forEachSqlChunk(ids, [&](std::span<const QUuid> chunk) {
        SqlStatement statement
            = restricted(filter, chunk)
                  .prepare(
                      db, QStringLiteral("SELECT ") + projection + QStringLiteral(" FROM screenshot"), {});
        for (Screenshot &row : ScreenshotRow::fetchAll(statement))
            fetched.insert(row.id(), std::move(row));
    });
    std::vector<Screenshot> rows;
    rows.reserve(size_t(fetched.size()));
    for (const QUuid &id : ids) {
        auto found = fetched.find(id);
        if (found != fetched.end()) {
            rows.push_back(std::move(found.value()));
            fetched.erase(found); // a repeated id yields its row once
        }
    }
    return rows;
}

int64_t AppDatabaseFeedQuery::count(SqlConnection &db, const AppDatabaseFeedQuery &query)
{
    SqlStatement statement = query.prepare(db, QStringLiteral("SELECT COUNT(*) FROM screenshot"), {});
    return statement.step() ? statement.int64(0) : 0;
}

} // namespace tessaly

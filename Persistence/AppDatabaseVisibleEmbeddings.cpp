#include "Persistence/AppDatabaseVisibleEmbeddings.h"

#include "Core/Uuid.h"
#include "Persistence/AppDatabaseFeedQuery.h"
#include "Persistence/AppDatabaseSchema.h"
#include "Persistence/AppDatabaseSqlFunctions.h"
#include "Persistence/Sql/SqlConnection.h"

#include <sqlite3.h>

#include <QHash>

#include <algorithm>

namespace tessaly {

namespace {

std::optional<int64_t> storedVersion(SqlConnection &db)
{
    std::optional<SqlStatement> statement;
    try {
        statement.emplace(db.prepare(QStringLiteral("SELECT \"version\" FROM \"%1\" LIMIT 1")
                                         .arg(QLatin1String(AppDatabaseSchema::embeddingVersionTable))));
    } catch (const SqlError &) {
        return std::nullopt;
    }
    if (!statement->step())
        return std::nullopt;
    return statement->int64(0);
}

// The copies attached to open connections. A function registered with the connection ends
// its entry: SQLite drops the function, and calls detach, when the connection closes.
// Both live until the process ends and are never destroyed: a pool's reader thread that is still
// opening or closing a connection while the process exits must not meet a destroyed table.
std::mutex &attachedMutex()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}

QHash<void *, std::shared_ptr<AppDatabaseVisibleEmbeddings>> &attached()
{
    static auto *connections = new QHash<void *, std::shared_ptr<AppDatabaseVisibleEmbeddings>>;
    return *connections;
}

// The visible rows with their embeddings, in id order (the order of the index they come from):
// the id as stored and the bytes the similarity compares (a BLOB as is, TEXT as its UTF-8 form,
// nothing, which compares as 0, otherwise).
template<class Each>
void forEachVisibleRow(SqlConnection &db, Each each)
{
    const QString select = QStringLiteral("SELECT id, sentenceEmbedding\nFROM screenshot");
    const QString rest = QStringLiteral("\nWHERE trashedAt IS NULL AND isPrivate = 0 AND sentenceEmbedding IS NOT NULL\n"
                                        "ORDER BY id");
    SqlStatement statement = AppDatabaseFeedQuery::prepareEither(db,
        select + QStringLiteral(" INDEXED BY ") + QLatin1String(AppDatabaseSchema::visibleEmbeddingsIndex) + rest,
        select + rest);
    sqlite3_stmt *row = statement.handle();
    while (statement.step()) {
        const int type = sqlite3_column_type(row, 1);
        QByteArrayView bytes;
        if (type == SQLITE_BLOB || type == SQLITE_TEXT) {
            const void *data = sqlite3_column_blob(row, 1);
            bytes = QByteArrayView(static_cast<const char *>(data), sqlite3_column_bytes(row, 1));
        }
        each(parseUuid(statement.text(0)), bytes);
    }
}

using Hit = std::pair<double, size_t>; // similarity, row in id order

// The hits' rows in search order: most similar first, equal ones in id order, at most limit
// (none below 0 means all).
std::vector<size_t> ranked(std::vector<Hit> hits, int64_t limit)
{
    const auto before = [](const Hit &a, const Hit &b) {
        return a.first > b.first || (a.first == b.first && a.second < b.second);
    };
    const size_t kept = limit < 0 ? hits.size() : std::min(hits.size(), size_t(limit));
    std::partial_sort(hits.begin(), hits.begin() + std::ptrdiff_t(kept), hits.end(), before);
    std::vector<size_t> rows;
    rows.reserve(kept);
    for (size_t n = 0; n < kept; ++n)
        rows.push_back(hits[n].second);
    return rows;
}

// The limit counts rows, and an id that is no UUID is then left out.
std::vector<QUuid> idsOf(const std::vector<size_t> &rows, const std::vector<std::optional<QUuid>> &ids)
{
    std::vector<QUuid> found;
    found.reserve(rows.size());
    for (const size_t row : rows) {
        if (const std::optional<QUuid> &id = ids[row])
            found.push_back(*id);
    }
    return found;
}

void unused(sqlite3_context *context, int, sqlite3_value **)
{
    sqlite3_result_null(context);
}

} // namespace

void AppDatabaseVisibleEmbeddings::attach(SqlConnection &db, std::shared_ptr<AppDatabaseVisibleEmbeddings> embeddings)
{
    sqlite3 *handle = db.handle();
    // Replacing an earlier registration detaches what it attached first.
    const int status = sqlite3_create_function_v2(handle, "tessalyVisibleEmbeddingsAttached", 0, SQLITE_UTF8,
        handle, &unused, nullptr, nullptr, &AppDatabaseVisibleEmbeddings::detach);
    if (status != SQLITE_OK)
        return; // searches on this connection use SQL
    std::lock_guard lock(attachedMutex());
    attached().insert(handle, std::move(embeddings));
}

void AppDatabaseVisibleEmbeddings::detach(void *handle)
{
    std::lock_guard lock(attachedMutex());
    attached().remove(handle);
}

std::shared_ptr<AppDatabaseVisibleEmbeddings> AppDatabaseVisibleEmbeddings::of(SqlConnection &db)
{
    std::lock_guard lock(attachedMutex());
    return attached().value(db.handle());
}

size_t AppDatabaseVisibleEmbeddings::Copy::memoryBytes() const
{
    return size_t(bytes.capacity()) + ends.capacity() * sizeof(qsizetype)
        + ids.capacity() * sizeof(std::optional<QUuid>) + sizeof(Copy);
}

std::shared_ptr<const AppDatabaseVisibleEmbeddings::Copy> AppDatabaseVisibleEmbeddings::read(
    SqlConnection &db, int64_t version)
{
    auto copy = std::make_shared<Copy>();
    copy->version = version;
    forEachVisibleRow(db, [&](std::optional<QUuid> id, QByteArrayView bytes) {
        copy->ids.push_back(id);
        copy->bytes.append(bytes);
        copy->ends.push_back(copy->bytes.size());
    });
    copy->bytes.squeeze();
    copy->ids.shrink_to_fit();
    copy->ends.shrink_to_fit();
    return copy;
}

std::optional<std::vector<QUuid>> AppDatabaseVisibleEmbeddings::similarIDs(
    SqlConnection &db, const QByteArray &embedding, double minimumSimilarity, int64_t limit)
{
    const auto inSnapshot = [&]() -> std::shared_ptr<const Copy> {
        const std::optional<int64_t> version = storedVersion(db);
        if (!version)
            return nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (m_copy && m_copy->version == *version)
                return m_copy;
        }
        std::shared_ptr<const Copy> copy = read(db, *version);
        std::lock_guard lock(m_mutex);
        m_copy = copy;
        ++m_copiesMade;
        return copy;
    };
    // The version and the rows come from one snapshot.
    const std::shared_ptr<const Copy> copy = db.isInTransaction()
        ? inSnapshot()
        : db.inTransaction(inSnapshot, SqlConnection::TransactionKind::Deferred);
    if (!copy)
        return std::nullopt;
    // A fetch that reused the copy read only the version row; it stands for these columns, so
    // an observation of the result fetches again when they change.
    if (SqlRegion *reads = db.recordingReads()) {
        for (const char *column : { "id", "trashedAt", "isPrivate", "sentenceEmbedding" })
            reads->insertColumn(QStringLiteral("screenshot"), QString::fromLatin1(column));
    }

    const std::shared_ptr<const Scores> scores = scoresFor(copy, embedding);
    std::vector<Hit> hits;
    for (size_t row = 0; row < scores->similarities.size(); ++row) {
        if (scores->similarities[row] >= minimumSimilarity)
            hits.emplace_back(scores->similarities[row], row);
    }
    return idsOf(ranked(std::move(hits), limit), copy->ids);
}

std::shared_ptr<const AppDatabaseVisibleEmbeddings::Scores> AppDatabaseVisibleEmbeddings::scoresFor(
    const std::shared_ptr<const Copy> &copy, const QByteArray &query)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_scores && m_scores->copy == copy && m_scores->query == query)
            return m_scores;
    }
    auto scores = std::make_shared<Scores>();
    scores->copy = copy;
    scores->query = query;
    scores->similarities.reserve(copy->ends.size());
    const AppDatabaseSqlFunctions::CosineQuery compared(query);
    qsizetype start = 0;
    for (const qsizetype end : copy->ends) {
        scores->similarities.push_back(
            compared.similarity(QByteArrayView(copy->bytes.constData() + start, end - start)));
        start = end;
    }
    std::lock_guard lock(m_mutex);
    m_scores = scores;
    ++m_scoringPasses;
    return scores;
}

std::vector<QUuid> AppDatabaseVisibleEmbeddings::similarIDsBySql(
    SqlConnection &db, const QByteArray &embedding, double minimumSimilarity, int64_t limit)
{
    const AppDatabaseSqlFunctions::CosineQuery compared(embedding);
    std::vector<std::optional<QUuid>> ids;
    std::vector<Hit> hits;
    forEachVisibleRow(db, [&](std::optional<QUuid> id, QByteArrayView bytes) {
        const double similarity = compared.similarity(bytes);
        if (similarity >= minimumSimilarity)
            hits.emplace_back(similarity, ids.size());
        ids.push_back(id);
    });
    return idsOf(ranked(std::move(hits), limit), ids);
}

AppDatabaseVisibleEmbeddings::Usage AppDatabaseVisibleEmbeddings::usage() const
{
    std::lock_guard lock(m_mutex);
    if (!m_copy)
        return {};
    return { m_copy->ids.size(), m_copy->memoryBytes() };
}

int AppDatabaseVisibleEmbeddings::copiesMade() const
{
    std::lock_guard lock(m_mutex);
    return m_copiesMade;
}

int AppDatabaseVisibleEmbeddings::scoringPasses() const
{
    std::lock_guard lock(m_mutex);
    return m_scoringPasses;
}

} // namespace tessaly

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
    // The rows and the order of the index the SQL search reads.
    const QString select = QStringLiteral("SELECT id, sentenceEmbedding\nFROM screenshot");
    const QString rest = QStringLiteral("\nWHERE trashedAt IS NULL AND isPrivate = 0 AND sentenceEmbedding IS NOT NULL\n"
                                        "ORDER BY id");
    SqlStatement statement = AppDatabaseFeedQuery::prepareEither(db,
        select + QStringLiteral(" INDEXED BY ") + QLatin1String(AppDatabaseSchema::visibleEmbeddingsIndex) + rest,
        select + rest);
    sqlite3_stmt *row = statement.handle();
    while (statement.step()) {
        copy->ids.push_back(parseUuid(statement.text(0)));
        // The bytes the SQL function compares: a BLOB as is, TEXT as its UTF-8 form, nothing
        // (similarity 0) otherwise.
        const int type = sqlite3_column_type(row, 1);
        if (type == SQLITE_BLOB || type == SQLITE_TEXT) {
            const void *data = sqlite3_column_blob(row, 1);
            const int size = sqlite3_column_bytes(row, 1);
            copy->bytes.append(static_cast<const char *>(data), size);
        }
        copy->ends.push_back(copy->bytes.size());
    }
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

    // The SQL function itself, row by row, so that every similarity is the very number the
    // SQL search compares and sorts.
    const QByteArrayView query(embedding);
    std::vector<std::pair<double, size_t>> hits;
    qsizetype start = 0;
    for (size_t index = 0; index < copy->ends.size(); ++index) {
        const qsizetype end = copy->ends[index];
        const double similarity = AppDatabaseSqlFunctions::cosineSimilarity(
            QByteArrayView(copy->bytes.constData() + start, end - start), query);
        if (similarity >= minimumSimilarity)
            hits.emplace_back(similarity, index);
        start = end;
    }
    const auto before = [](const std::pair<double, size_t> &a, const std::pair<double, size_t> &b) {
        return a.first > b.first || (a.first == b.first && a.second < b.second);
    };
    const size_t kept = limit < 0 ? hits.size() : std::min(hits.size(), size_t(limit));
    std::partial_sort(hits.begin(), hits.begin() + std::ptrdiff_t(kept), hits.end(), before);
    // As the SQL search does: the limit counts rows, and an id that is no UUID is then left out.
    std::vector<QUuid> ids;
    ids.reserve(kept);
    for (size_t n = 0; n < kept; ++n) {
        if (const std::optional<QUuid> &id = copy->ids[hits[n].second])
            ids.push_back(*id);
    }
    return ids;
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

} // namespace tessaly

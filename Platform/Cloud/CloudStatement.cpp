/*
 * Runs SQL through SQLite, with a statement either prepared for one object and finalized with it,
 * or borrowed from a cache that keeps it for the next use. Binds, steps and column reads all act
 * on that one handle, and the latest prepare or step leaves its result code behind for callers to
 * read. Binds come before the first step, and columns are read only while a row is available.
 */
#include "Platform/Cloud/CloudStatement.h"

#include <sqlite3.h>

namespace tessaly {

CloudStatement::CloudStatement(sqlite3 *db, const char *sql)
{
    m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    if (m_rc != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

CloudStatement::CloudStatement(CloudStatementCache &cache, const char *sql)
{
    CloudStatementCache::Entry &entry = cache.m_entries[sql];
    // The same statement still running further up the stack gets a statement of its own.
    if (entry.inUse) {
        m_rc = sqlite3_prepare_v2(cache.m_db, sql, -1, &m_stmt, nullptr);
    } else {
        m_rc = entry.stmt
            ? SQLITE_OK
            : sqlite3_prepare_v3(cache.m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &entry.stmt, nullptr);
        if (m_rc == SQLITE_OK) {
            m_stmt = entry.stmt;
            entry.inUse = true;
            // Points into the map's entry; unordered_map keeps references valid when later
            // statements add entries.
            m_borrowed = &entry.inUse;
            return;
        }
        sqlite3_finalize(entry.stmt);
        // A null entry is prepared afresh by the next use of the same sql.
        entry.stmt = nullptr;
    }
    if (m_rc != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

CloudStatement::~CloudStatement()
{
    if (!m_borrowed) {
        sqlite3_finalize(m_stmt);
        return;
    }
    // Reset keeps bound values, so they are cleared separately; otherwise a parameter left unbound
    // next time would reuse this one's.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    *m_borrowed = false;
}

CloudStatementCache::CloudStatementCache(sqlite3 *db)
    : m_db(db)
{
}

// Borrowing statements must end first: their destructors still touch the handle and the entry.
CloudStatementCache::~CloudStatementCache()
{
    for (auto &[sql, entry] : m_entries)
        sqlite3_finalize(entry.stmt);
}

void CloudStatement::bind(int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is gone when this returns.
    sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void CloudStatement::bind(int index, int64_t number)
{
    sqlite3_bind_int64(m_stmt, index, sqlite3_int64(number));
}

void CloudStatement::bindBlob(int index, const QByteArray &bytes)
{
    // A zero-length blob must still be a blob, not NULL: bind an empty buffer explicitly.
    sqlite3_bind_blob(
        m_stmt, index, bytes.isEmpty() ? "" : bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

void CloudStatement::bindNull(int index)
{
    sqlite3_bind_null(m_stmt, index);
}

bool CloudStatement::step()
{
    if (!m_stmt)
        return false;
    m_rc = sqlite3_step(m_stmt);
    return m_rc == SQLITE_ROW;
}

bool CloudStatement::run()
{
    while (step()) { }
    return m_rc == SQLITE_DONE;
}

bool CloudStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

int64_t CloudStatement::int64(int column) const
{
    return int64_t(sqlite3_column_int64(m_stmt, column));
}

QString CloudStatement::text(int column) const
{
    // Text is fetched before its length because the fetch may convert the value to UTF-8 and
    // change the byte count.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

QByteArray CloudStatement::blob(int column) const
{
    const void *data = sqlite3_column_blob(m_stmt, column);
    return QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(m_stmt, column));
}

} // namespace tessaly

/*
 * Wraps one sqlite3_stmt from preparation to finalization. The constructor accepts exactly one
 * statement; the bind overloads fill its parameters, step() advances it, and the column readers
 * convert the current row. Result codes from binding and stepping pass through check() or fail(),
 * which throw with the SQL text attached. m_stmt is the owned handle, null after a move, while
 * m_db is only borrowed and must outlive the statement.
 */
#include "Persistence/Sql/SqlStatement.h"

#include "Core/Uuid.h"
#include "Persistence/Sql/SqlError.h"

#include <sqlite3.h>

namespace tessaly {

SqlStatement::SqlStatement(sqlite3 *db, const QString &sql)
    : m_db(db)
    , m_sql(sql)
{
    // Kept in a local because tail points into this buffer and is read again below.
    const QByteArray utf8 = sql.toUtf8();
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &m_stmt, &tail);
    if (rc != SQLITE_OK) {
        // The destructor does not run when a constructor throws, so the handle is finalized here
        // by hand.
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        fail(rc);
    }
    // SQLite reports success with a null handle for text that is empty or holds only comments.
    if (!m_stmt)
        throw SqlError(SQLITE_MISUSE, QStringLiteral("no statement in the SQL text"), sql);
    // A second statement in the text would be silently ignored; refuse it instead (a trailing
    // comment or semicolon prepares to no statement and is fine).
    if (tail && *tail) {
        sqlite3_stmt *next = nullptr;
        sqlite3_prepare_v2(db, tail, -1, &next, nullptr);
        if (next) {
            sqlite3_finalize(next);
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            throw SqlError(SQLITE_MISUSE, QStringLiteral("more than one statement in the SQL text"), sql);
        }
    }
}

SqlStatement::SqlStatement(SqlStatement &&other) noexcept
    : m_db(other.m_db)
    , m_stmt(std::exchange(other.m_stmt, nullptr))
    , m_sql(std::move(other.m_sql))
    , m_columnIndexes(std::move(other.m_columnIndexes))
{
}

SqlStatement &SqlStatement::operator=(SqlStatement &&other) noexcept
{
    if (this != &other) {
        // The old handle must go before it is overwritten, and the self-assignment test above
        // keeps this from destroying the statement being moved.
        sqlite3_finalize(m_stmt);
        m_db = other.m_db;
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_sql = std::move(other.m_sql);
        m_columnIndexes = std::move(other.m_columnIndexes);
    }
    return *this;
}

SqlStatement::~SqlStatement()
{
    sqlite3_finalize(m_stmt);
}

bool SqlStatement::isReadOnly() const
{
    return sqlite3_stmt_readonly(m_stmt) != 0;
}

void SqlStatement::fail(int resultCode) const
{
    throw SqlError::fromConnection(m_db, resultCode, m_sql);
}

void SqlStatement::check(int resultCode) const
{
    if (resultCode != SQLITE_OK)
        fail(resultCode);
}

void SqlStatement::bindNull(int index)
{
    check(sqlite3_bind_null(m_stmt, index));
}

void SqlStatement::bind(int index, int64_t value)
{
    check(sqlite3_bind_int64(m_stmt, index, value));
}

void SqlStatement::bind(int index, double value)
{
    check(sqlite3_bind_double(m_stmt, index, value));
}

void SqlStatement::bind(int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy, needed because utf8 is gone when this
    // returns. The explicit length keeps text after an embedded NUL.
    check(sqlite3_bind_text64(
        m_stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void SqlStatement::bind(int index, const char *utf8Text)
{
    // A null pointer binds NULL, while "" binds empty text.
    if (!utf8Text)
        return bindNull(index);
    check(sqlite3_bind_text(m_stmt, index, utf8Text, -1, SQLITE_TRANSIENT));
}

void SqlStatement::bind(int index, const QByteArray &blob)
{
    // A null QByteArray still binds an empty BLOB: only std::nullopt stands for NULL.
    check(sqlite3_bind_blob64(m_stmt, index, blob.constData() ? blob.constData() : "",
        sqlite3_uint64(blob.size()), SQLITE_TRANSIENT));
}

void SqlStatement::bind(int index, const QUuid &id)
{
    bind(index, uuidText(id));
}

void SqlStatement::bind(int index, const SqlValue &value)
{
    // The SqlValue getters throw if asked for another storage class, so each case calls only the
    // one that matches.
    switch (value.type()) {
    case SqlValue::Type::Null:
        return bindNull(index);
    case SqlValue::Type::Integer:
        return bind(index, value.toInt64());
    case SqlValue::Type::Real:
        return bind(index, value.toDouble());
    case SqlValue::Type::Text:
        return bind(index, value.toText());
    case SqlValue::Type::Blob:
        return bind(index, value.toBlob());
    }
}

QString SqlStatement::placeholders(int count)
{
    QString text;
    // Up to three characters per parameter: count 3 gives "?, ?, ?", seven characters within the
    // nine reserved. A count of 0 gives an empty string.
    text.reserve(count * 3);
    for (int i = 0; i < count; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    return text;
}

int SqlStatement::parameterIndex(const char *name) const
{
    // Parameters count from 1, so SQLite uses 0 to say that the name is unknown.
    const int index = sqlite3_bind_parameter_index(m_stmt, name);
    if (index == 0)
        throw SqlError(
            SQLITE_RANGE, QStringLiteral("no parameter named %1").arg(QString::fromUtf8(name)), m_sql);
    return index;
}

int SqlStatement::parameterCount() const
{
    return sqlite3_bind_parameter_count(m_stmt);
}

void SqlStatement::reset()
{
    // reset() repeats the last step's error, which was already thrown when it happened.
    sqlite3_reset(m_stmt);
    // sqlite3_reset() keeps the bound values; without this call a parameter not bound again would
    // carry its old value into the next run instead of reading as NULL.
    sqlite3_clear_bindings(m_stmt);
}

bool SqlStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Leave the statement ready to run again (and its read transaction closed) before throwing.
    sqlite3_reset(m_stmt);
    fail(rc);
}

int SqlStatement::execute()
{
    while (step()) { }
    const int changes = sqlite3_changes(m_db);
    // Only rewinds: unlike reset(), the bindings stay, so a caller may change some parameters and
    // execute again.
    sqlite3_reset(m_stmt);
    return changes;
}

int SqlStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString SqlStatement::columnName(int index) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, index));
}

int SqlStatement::columnIndex(const QString &name) const
{
    // Built on the first lookup by name and reused for later rows. Filling from the last column
    // down lets lower indexes overwrite higher ones: for columns id, name, ID the key "id" ends at
    // 0.
    if (m_columnIndexes.isEmpty()) {
        // SQLite compares names without regard to ASCII case; so do we. First column wins.
        for (int i = columnCount() - 1; i >= 0; --i)
            m_columnIndexes.insert(columnName(i).toLower(), i);
    }
    const auto found = m_columnIndexes.constFind(name.toLower());
    if (found == m_columnIndexes.constEnd())
        throw SqlError(SQLITE_RANGE, QStringLiteral("no column named %1").arg(name), m_sql);
    return *found;
}

SqlValue::Type SqlValue::typeOfCode(int sqliteTypeCode)
{
    switch (sqliteTypeCode) {
    case SQLITE_INTEGER:
        return SqlValue::Type::Integer;
    case SQLITE_FLOAT:
        return SqlValue::Type::Real;
    case SQLITE_TEXT:
        return SqlValue::Type::Text;
    case SQLITE_BLOB:
        return SqlValue::Type::Blob;
    // SQLITE_NULL lands here, as does any unknown code.
    default:
        return SqlValue::Type::Null;
    }
}

SqlValue::Type SqlStatement::columnType(int index) const
{
    return SqlValue::typeOfCode(sqlite3_column_type(m_stmt, index));
}

bool SqlStatement::isNull(int index) const
{
    return sqlite3_column_type(m_stmt, index) == SQLITE_NULL;
}

int64_t SqlStatement::int64(int index) const
{
    return sqlite3_column_int64(m_stmt, index);
}

double SqlStatement::real(int index) const
{
    return sqlite3_column_double(m_stmt, index);
}

QString SqlStatement::text(int index) const
{
    // The text is fetched before its length, since this call may convert the value to UTF-8 and
    // change the byte count. A NULL column gives a null pointer and length 0, hence an empty
    // string.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, index));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, index));
}

QByteArrayView SqlStatement::utf8(int index) const
{
    // The same order matters here, and the view points into SQLite's memory, so it must not
    // outlive the current row.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, index));
    return QByteArrayView(data, sqlite3_column_bytes(m_stmt, index));
}

QByteArray SqlStatement::blob(int index) const
{
    // SQLite returns a null pointer for a zero-length BLOB as well as for NULL; callers that must
    // tell them apart need isNull() or value().
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, index));
    return QByteArray(data, sqlite3_column_bytes(m_stmt, index));
}

SqlValue SqlStatement::value(int index) const
{
    // The type is read before the value, because a converting read such as text() on a number
    // leaves the reported type undefined. Each case then reads the column in its own class, so no
    // conversion takes place.
    switch (columnType(index)) {
    case SqlValue::Type::Null:
        return {};
    case SqlValue::Type::Integer:
        return SqlValue(int64(index));
    case SqlValue::Type::Real:
        return SqlValue(real(index));
    case SqlValue::Type::Text:
        return SqlValue(text(index));
    case SqlValue::Type::Blob:
        return SqlValue(blob(index));
    }
    return {};
}

} // namespace tessaly

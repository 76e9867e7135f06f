/*
 * Wraps one SQLite handle: opening and setting it up, preparing and caching statements, running
 * transactions and savepoints, and calling C++ functions from SQL. Opening builds the object and
 * then configures it, so a connection reaches its caller only after both succeed. While SQLite
 * prepares a statement it calls the authorizer, which adds the tables and columns read to the
 * region being recorded and tells the change tracker of dropped or altered tables. Savepoints keep
 * a stack of the tracker's uncommitted changes, one entry per open savepoint, which also numbers
 * their names.
 */
#include "Persistence/Sql/SqlConnection.h"

#include "Platform/Sqlite/SqliteLibrary.h"

#include <sqlite3.h>

namespace tessaly {

std::unique_ptr<SqlConnection> SqlConnection::open(const QString &path, const Options &options)
{
    // Each connection is confined to one thread, so SQLite's per-connection mutex is not needed.
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    // The create option counts only for a writable connection.
    if (options.readOnly)
        flags |= SQLITE_OPEN_READONLY;
    else
        flags |= SQLITE_OPEN_READWRITE | (options.create ? SQLITE_OPEN_CREATE : 0);
    prepareSqliteLibrary();
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    // SQLite usually hands back a handle even when opening fails. It holds the error text, so the
    // error is built before the handle is closed.
    if (rc != SQLITE_OK) {
        SqlError error = SqlError::fromConnection(db, rc);
        sqlite3_close_v2(db);
        throw error;
    }
    // The handle has its owner before configure() runs, so a throw from there still closes it.
    std::unique_ptr<SqlConnection> connection(new SqlConnection(db, path, options));
    connection->configure();
    return connection;
}

SqlConnection::SqlConnection(sqlite3 *db, QString path, Options options)
    : m_db(db)
    , m_path(std::move(path))
    , m_options(options)
{
    sqlite3_extended_result_codes(m_db, 1);
}

SqlConnection::~SqlConnection()
{
    // The tracker and the cached statements use the handle. Left to member destruction, they would
    // go only after the close below.
    m_changeTracker.reset();
    m_statements.clear();
    // close_v2 defers the close until any statement still alive elsewhere is finalized.
    sqlite3_close_v2(m_db);
}

void SqlConnection::configure()
{
    // Set first, so that the schema read and the switch to write-ahead logging below already wait
    // for locks.
    sqlite3_busy_timeout(m_db, m_options.busyTimeoutMs);
    // SQLite keeps this pointer for the life of the handle, so the object must stay at one
    // address.
    sqlite3_set_authorizer(m_db, &SqlConnection::authorize, this);
    // Reading the schema here makes a file that is not a database fail at open, not later.
    fetchOne<int64_t>(QStringLiteral("PRAGMA schema_version"));
    execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    if (m_options.writeAheadLog && !m_options.readOnly) {
        const auto mode = fetchOne<QString>(QStringLiteral("PRAGMA journal_mode = WAL"));
        if (mode.value_or(QString()).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            throw SqlError(SQLITE_ERROR, QStringLiteral("could not enable write-ahead logging"), m_path);
        execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
    }
    if (m_options.trackChanges)
        m_changeTracker = std::make_unique<SqlChangeTracker>(m_db);
}

bool SqlConnection::isInTransaction() const
{
    return sqlite3_get_autocommit(m_db) == 0;
}

void SqlConnection::releaseCacheMemory()
{
    sqlite3_db_release_memory(m_db);
}

int64_t SqlConnection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int SqlConnection::changes() const
{
    return sqlite3_changes(m_db);
}

SqlStatement SqlConnection::prepare(const QString &sql)
{
    return SqlStatement(m_db, sql);
}

SqlStatement &SqlConnection::cachedStatement(const QString &sql)
{
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        // Record what the statement reads once, when it is prepared, and replay it on reuse:
        // SQLite consults the authorizer only while preparing.
        SqlRegion *outer = std::exchange(m_recording, nullptr);
        SqlRegion reads;
        // Redirected even when nobody is recording, so that the cached entry has its full region
        // for a later call that is.
        m_recording = &reads;
        try {
            SqlStatement statement(m_db, sql);
            // Put back before the local region is moved into the cache entry.
            m_recording = outer;
            found = m_statements
                        .emplace(sql,
                            std::make_unique<CachedStatement>(
                                CachedStatement { std::move(statement), std::move(reads) }))
                        .first;
        } catch (...) {
            m_recording = outer;
            throw;
        }
    } else {
        found->second->statement.reset();
    }
    // New and reused statements both pass here, so the caller's region gets the same reads either
    // way.
    if (m_recording)
        m_recording->unite(found->second->reads);
    return found->second->statement;
}

void SqlConnection::executeScript(const QString &sql)
{
    char *message = nullptr;
    // Execution stops at the first statement that fails. Earlier ones stay in effect unless the
    // script opened a transaction around them.
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(message);
        const int last = sqlite3_extended_errcode(m_db);
        // The low byte of an extended code is its primary code. With rc 19 and last 2067, 2067 &
        // 0xff is 19, so the more precise 2067 is reported; a code from another error is ignored.
        throw SqlError((last & 0xff) == (rc & 0xff) ? last : rc, text, sql);
    }
}

// SQLite refuses a BEGIN inside an open transaction. inTransaction() calls this outside its try
// block, so that refusal leaves the outer transaction untouched.
void SqlConnection::beginTransaction(TransactionKind kind)
{
    switch (kind) {
    case TransactionKind::Deferred:
        execute(QStringLiteral("BEGIN DEFERRED TRANSACTION"));
        break;
    case TransactionKind::Immediate:
        execute(QStringLiteral("BEGIN IMMEDIATE TRANSACTION"));
        break;
    case TransactionKind::Exclusive:
        execute(QStringLiteral("BEGIN EXCLUSIVE TRANSACTION"));
        break;
    }
}

void SqlConnection::rollbackQuietly()
{
    // Some errors (a full disk, an interrupted statement) already rolled the transaction back.
    if (isInTransaction())
        sqlite3_exec(m_db, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
    m_savepointChanges.clear();
}

QString SqlConnection::beginSavepoint()
{
    // Named by depth: with two savepoints open, the next is tessaly_savepoint_3.
    const QString name = QStringLiteral("tessaly_savepoint_%1").arg(m_savepointChanges.size() + 1);
    execute(QStringLiteral("SAVEPOINT ") + name);
    // Pushed only once SAVEPOINT has succeeded, and pushed empty without a tracker, so the stack
    // size stays equal to the nesting depth.
    m_savepointChanges.push_back(m_changeTracker ? m_changeTracker->pending() : SqlChangeTracker::Changes {});
    return name;
}

void SqlConnection::releaseSavepoint(const QString &name)
{
    execute(QStringLiteral("RELEASE SAVEPOINT ") + name);
    // If RELEASE throws, the entry is still there for rollbackSavepointQuietly(), which
    // inSavepoint() calls next.
    m_savepointChanges.pop_back();
}

void SqlConnection::rollbackSavepointQuietly(const QString &name)
{
    if (m_savepointChanges.empty())
        return; // the whole transaction is already gone
    if (isInTransaction()) {
        // ROLLBACK TO undoes the work but leaves the savepoint open; the RELEASE after it removes
        // it.
        const QByteArray rollback = ("ROLLBACK TO SAVEPOINT " + name).toUtf8();
        const QByteArray release = ("RELEASE SAVEPOINT " + name).toUtf8();
        sqlite3_exec(m_db, rollback.constData(), nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, release.constData(), nullptr, nullptr, nullptr);
        if (m_changeTracker)
            m_changeTracker->restorePending(std::move(m_savepointChanges.back()));
    }
    // Popped even when the transaction has ended, since each enclosing inSavepoint() removes its
    // own entry as the exception passes through.
    m_savepointChanges.pop_back();
}

namespace {

struct FunctionBox {
    SqlFunction function;
};

// Exceptions must not unwind through SQLite's C frames, so each one becomes an SQL error here.
void callFunction(sqlite3_context *context, int count, sqlite3_value **values)
{
    auto *box = static_cast<FunctionBox *>(sqlite3_user_data(context));
    try {
        const SqlValue result = box->function(SqlFunctionArguments(count, values));
        switch (result.type()) {
        case SqlValue::Type::Null:
            return sqlite3_result_null(context);
        case SqlValue::Type::Integer:
            return sqlite3_result_int64(context, result.toInt64());
        case SqlValue::Type::Real:
            return sqlite3_result_double(context, result.toDouble());
        case SqlValue::Type::Text: {
            const QByteArray utf8 = result.toText().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes before the local array is destroyed.
            return sqlite3_result_text64(
                context, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        case SqlValue::Type::Blob: {
            const QByteArray &blob = result.toBlob();
            // A null pointer would give SQL NULL, so an empty blob passes a non-null pointer with
            // size 0.
            return sqlite3_result_blob64(context, blob.constData() ? blob.constData() : "",
                sqlite3_uint64(blob.size()), SQLITE_TRANSIENT);
        }
        }
    } catch (const std::exception &error) {
        sqlite3_result_error(context, error.what(), -1);
    } catch (...) {
        sqlite3_result_error(context, "custom SQL function failed", -1);
    }
}

} // namespace

void SqlConnection::createFunction(
    const QString &name, int argumentCount, SqlFunction function, bool deterministic)
{
    // SQLite owns the box once the call below is made, and deletes it when the function is
    // replaced or the connection closes.
    auto *box = new FunctionBox { std::move(function) };
    const int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
    const int rc = sqlite3_create_function_v2(m_db, name.toUtf8().constData(), argumentCount, flags, box,
        &callFunction, nullptr, nullptr, [](void *p) { delete static_cast<FunctionBox *>(p); });
    // On failure SQLite has already called the destructor on box.
    if (rc != SQLITE_OK)
        throw SqlError::fromConnection(m_db, rc, name);
}

// Recordings do not nest: a second start replaces the first region. The region is not owned and
// must outlive the recording.
void SqlConnection::startRecordingReads(SqlRegion *region)
{
    m_recording = region;
}

void SqlConnection::stopRecordingReads()
{
    m_recording = nullptr;
}

// Only observes: every path returns SQLITE_OK, so no statement is refused. The meaning of a and b
// depends on the action: a drop has the table in a, an alter has the database in a and the table
// in b, a read has table and column. Preparing SELECT name FROM users gives a = "users" and b =
// "name".
int SqlConnection::authorize(void *self, int action, const char *a, const char *b, const char *, const char *)
{
    auto *connection = static_cast<SqlConnection *>(self);
    if (connection->m_changeTracker) {
        // Dropping or altering a table changes what reads of it return, without row changes.
        if (action == SQLITE_DROP_TABLE || action == SQLITE_DROP_TEMP_TABLE || action == SQLITE_DROP_VTABLE)
            connection->m_changeTracker->noteSchemaChange(a);
        else if (action == SQLITE_ALTER_TABLE)
            connection->m_changeTracker->noteSchemaChange(b);
    }
    if (action != SQLITE_READ || !connection->m_recording || !a)
        return SQLITE_OK;
    const QString table = QString::fromUtf8(a);
    // An empty column (COUNT(*), for instance) depends on the rows, not on one column.
    if (!b || !*b)
        connection->m_recording->insertTable(table);
    else
        connection->m_recording->insertColumn(table, QString::fromUtf8(b));
    return SQLITE_OK;
}

} // namespace tessaly

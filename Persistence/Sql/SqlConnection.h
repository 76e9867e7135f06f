#pragma once

#include "Persistence/Sql/SqlChangeTracker.h"
#include "Persistence/Sql/SqlError.h"
#include "Persistence/Sql/SqlFunctionArguments.h"
#include "Persistence/Sql/SqlRegion.h"
#include "Persistence/Sql/SqlStatement.h"
#include "Persistence/Sql/SqlValue.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace tessaly {

class SqlFetchMemo;

// A custom scalar SQL function: reads its arguments, returns its result. Throwing makes the
// calling statement fail with the exception's text.
using SqlFunction = std::function<SqlValue(const SqlFunctionArguments &)>;

// One open SQLite connection. It is not thread-safe: it belongs to one thread at a time (the
// pool gives each connection its own worker thread). Closing happens in the destructor.
//
// Every connection has foreign-key enforcement on, a busy timeout, and extended result codes,
// so callers see e.g. SQLITE_CONSTRAINT_UNIQUE (2067) rather than plain SQLITE_CONSTRAINT.
class SqlConnection {
public:
    struct Options {
        bool readOnly = false;
        bool create = true;
        // Puts the file in write-ahead-log mode with normal synchronisation. Only for a file.
        bool writeAheadLog = false;
        // Installs the change tracker that value observations rely on (writer connections).
        bool trackChanges = false;
        int busyTimeoutMs = 5000;
    };

    // Opens the database at path (":memory:" for a private in-memory database). Throws
    // SqlError when the file cannot be opened or is not a database.
    static std::unique_ptr<SqlConnection> open(const QString &path, const Options &options);
    ~SqlConnection();
    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;

    sqlite3 *handle() const { return m_db; }
    // Frees the cached pages no statement holds; later reads load them from the file again.
    void releaseCacheMemory();
    const QString &path() const { return m_path; }
    bool isReadOnly() const { return m_options.readOnly; }
    bool isInTransaction() const;
    int64_t lastInsertRowId() const;
    int changes() const;

    // Statements.
    SqlStatement prepare(const QString &sql);
    // A statement kept for reuse on this connection, reset with its bindings cleared. Not for
    // use by two callers at once (finish with it before asking for the same SQL again).
    SqlStatement &cachedStatement(const QString &sql);
    // Runs one statement with the arguments bound in order; returns the rows it changed.
    template<class... A>
    int execute(const QString &sql, const A &...args);
    // Runs SQL text that may hold several statements, without arguments.
    void executeScript(const QString &sql);
    // The first column of the first row, or nullopt when there is no row (or it is NULL).
    template<class T, class... A>
    std::optional<T> fetchOne(const QString &sql, const A &...args);
    // The first column of every row.
    template<class T, class... A>
    std::vector<T> fetchColumn(const QString &sql, const A &...args);
    // A statement with the arguments bound, ready to step through.
    template<class... A>
    SqlStatement query(const QString &sql, const A &...args);

    // Transactions. f runs inside; a return commits, an exception rolls back and is rethrown.
    enum class TransactionKind { Deferred, Immediate, Exclusive };
    template<class F>
    auto inTransaction(F &&f, TransactionKind kind = TransactionKind::Immediate) -> decltype(f());
    // A savepoint: nests inside a transaction (or starts one). An exception rolls back to the
    // savepoint only and is rethrown; the outer transaction stays open for the caller to decide.
    template<class F>
    auto inSavepoint(F &&f) -> decltype(f());

    // Registers a scalar function under name with a fixed number of arguments. Deterministic
    // functions may be used in indexes and are evaluated once per distinct argument list.
    void createFunction(
        const QString &name, int argumentCount, SqlFunction function, bool deterministic = true);

    // While a recording is active, the tables and columns read by every statement this
    // connection prepares (or reuses from its cache) are added to the region.
    void startRecordingReads(SqlRegion *region);
    void stopRecordingReads();
    // The region being recorded into, or null.
    SqlRegion *recordingReads() const { return m_recording; }

    // The memo of the observation whose fetch runs on this connection, or null (see
    // SqlFetchMemo).
    SqlFetchMemo *fetchMemo() const { return m_fetchMemo; }
    void setFetchMemo(SqlFetchMemo *memo) { m_fetchMemo = memo; }

    // The change tracker, when the connection was opened with trackChanges.
    SqlChangeTracker *changeTracker() const { return m_changeTracker.get(); }

private:
    SqlConnection(sqlite3 *db, QString path, Options options);
    void configure();
    void beginTransaction(TransactionKind kind);
    void rollbackQuietly();
    QString beginSavepoint();
    void releaseSavepoint(const QString &name);
    void rollbackSavepointQuietly(const QString &name);
    static int authorize(void *self, int action, const char *a, const char *b, const char *, const char *);

    struct CachedStatement {
        SqlStatement statement;
        SqlRegion reads;
    };
    sqlite3 *m_db;
    QString m_path;
    Options m_options;
    std::unique_ptr<SqlChangeTracker> m_changeTracker;
    std::unordered_map<QString, std::unique_ptr<CachedStatement>> m_statements;
    SqlRegion *m_recording = nullptr;
    SqlFetchMemo *m_fetchMemo = nullptr;
    // What the change tracker held when each open savepoint began.
    std::vector<SqlChangeTracker::Changes> m_savepointChanges;
};

template<class... A>
int SqlConnection::execute(const QString &sql, const A &...args)
{
    SqlStatement statement = prepare(sql);
    statement.bindAll(args...);
    return statement.execute();
}

template<class T, class... A>
std::optional<T> SqlConnection::fetchOne(const QString &sql, const A &...args)
{
    SqlStatement statement = query(sql, args...);
    if (!statement.step() || statement.isNull(0))
        return std::nullopt;
    return statement.column<T>(0);
}

template<class T, class... A>
std::vector<T> SqlConnection::fetchColumn(const QString &sql, const A &...args)
{
    SqlStatement statement = query(sql, args...);
    std::vector<T> values;
    while (statement.step())
        values.push_back(statement.column<T>(0));
    return values;
}

template<class... A>
SqlStatement SqlConnection::query(const QString &sql, const A &...args)
{
    SqlStatement statement = prepare(sql);
    statement.bindAll(args...);
    return statement;
}

template<class F>
auto SqlConnection::inTransaction(F &&f, TransactionKind kind) -> decltype(f())
{
    beginTransaction(kind);
    try {
        if constexpr (std::is_void_v<decltype(f())>) {
            f();
            execute(QStringLiteral("COMMIT"));
        } else {
            auto result = f();
            execute(QStringLiteral("COMMIT"));
            return result;
        }
    } catch (...) {
        rollbackQuietly();
        throw;
    }
}

template<class F>
auto SqlConnection::inSavepoint(F &&f) -> decltype(f())
{
    const QString name = beginSavepoint();
    try {
        if constexpr (std::is_void_v<decltype(f())>) {
            f();
            releaseSavepoint(name);
        } else {
            auto result = f();
            releaseSavepoint(name);
            return result;
        }
    } catch (...) {
        rollbackSavepointQuietly(name);
        throw;
    }
}

} // namespace tessaly

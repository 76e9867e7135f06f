#pragma once

#include "Core/SerialExecutor.h"
#include "Persistence/Sql/SqlChangeObservation.h"
#include "Persistence/Sql/SqlConfiguration.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlValueObservation.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <coroutine>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace tessaly {

// The database as the program reaches it: one writer connection and up to
// `maximumReaderCount` read-only reader connections over one file in write-ahead-log mode,
// each connection on a thread of its own (a SerialExecutor).
//
// - write(f): f(SqlConnection&) runs on the writer inside a transaction: its return commits,
//   its exception rolls back and is rethrown to the awaiter. Writes run one at a time in the
//   order they were submitted.
// - read(f): f(SqlConnection&) runs on a reader inside a read transaction, so it sees one
//   consistent snapshot of the last committed write. Reads run concurrently with each other
//   and with the writer; when every reader is busy, a read waits (without blocking) for one.
// - observe(...): value observations (see SqlValueObservation).
//
// Both suspend the calling coroutine and resume it on its own thread; nothing blocks it.
// The in-memory variant has no readers: reads run on the writer connection, serialised with
// the writes (and refused any write).
//
// Failures are thrown as SqlError (see there for why this layer throws). A read in flight
// keeps the pool alive until it has given its reader back; writes finish before the pool goes
// (its destructor drains the writer).
class SqlDatabasePool : public std::enable_shared_from_this<SqlDatabasePool> {
public:
    // Opens (creating when missing) the database file at path: opens the writer connection,
    // sets write-ahead logging and runs the prepare hook, all on the writer's thread. Throws
    // SqlError when the file cannot be opened or is not a database.
    static QCoro::Task<std::shared_ptr<SqlDatabasePool>> open(QString path, SqlConfiguration configuration);
    // A new, private, empty in-memory database: one connection for reads and writes. Blocks
    // the caller until the connection is open.
    static std::shared_ptr<SqlDatabasePool> openInMemory(SqlConfiguration configuration);
    ~SqlDatabasePool();

    const QString &path() const { return m_path; }
    bool isInMemory() const { return m_inMemory; }

    template<class F>
    QCoro::Task<std::invoke_result_t<F &, SqlConnection &>> write(F f);
    // Like write(), without the transaction: for work that manages transactions itself or
    // cannot run inside one (the migrator, VACUUM, some PRAGMAs).
    template<class F>
    QCoro::Task<std::invoke_result_t<F &, SqlConnection &>> writeWithoutTransaction(F f);
    // writeWithoutTransaction() that blocks the calling thread until done, for start-up work
    // that must finish before anything else runs. Throws SqlError when called on the writer's
    // thread or when the pool no longer accepts work.
    template<class F>
    std::invoke_result_t<F &, SqlConnection &> writeWithoutTransactionBlocking(F f);
    template<class F>
    QCoro::Task<std::invoke_result_t<F &, SqlConnection &>> read(F f);

    // Observes fetch's value; callbacks run on the calling thread (it needs an event loop).
    // The first fetch starts at once. Destroying the handle stops the observation.
    template<class T>
    std::unique_ptr<SqlObservation> observe(std::function<T(SqlConnection &)> fetch,
        std::function<void(const T &)> onValue, std::function<void(std::exception_ptr)> onError,
        SqlObservationOptions options = {});
    // Calls onChange on the calling thread after commits that changed region.
    std::unique_ptr<SqlObservation> observeChanges(SqlRegion region, std::function<void()> onChange);

    // Number of reader connections opened so far (never more than maximumReaderCount).
    int readerCount() const;

    // Hands the page caches of the idle connections back to the heap (a busy reader keeps its
    // own). A long-running process reads most of the file once at its start (its backfill and
    // sweeps), which fills every reader's cache with pages the next reads may never need; they
    // come back from the file as they are read again. The in-memory database keeps its pages,
    // which are its data.
    QCoro::Task<> releaseCacheMemory();

private:
    struct Reader;
    class ReaderLease;
    struct ReaderRequest;

    SqlDatabasePool(QString path, SqlConfiguration configuration, bool inMemory);
    void openWriter();
    std::unique_ptr<SqlConnection> openConnection(bool readOnly);
    // After each writer job: hands what the job committed to the observations.
    void writerJobEnded() noexcept;
    void registerObservation(std::shared_ptr<SqlObservationCore> observation);
    SqlObservationCore::Reader observationReader();
    void releaseReader(Reader *reader);

    template<class F>
    static auto runReadOnWriter(SqlConnection &connection, F &f);
    // Runs f on the writer's thread and blocks the caller until it is done.
    template<class F>
    std::invoke_result_t<F &> runBlockingOnWriter(F f);

    QString m_path;
    SqlConfiguration m_configuration;
    bool m_inMemory;
    std::unique_ptr<SqlConnection> m_writer; // used only on m_writerExecutor's thread

    mutable std::mutex m_readersMutex;
    std::vector<std::unique_ptr<Reader>> m_readers;
    std::vector<Reader *> m_idleReaders;
    std::deque<ReaderRequest *> m_readerRequests;

    std::mutex m_observationsMutex;
    std::vector<std::weak_ptr<SqlObservationCore>> m_observations;
    // Commits made but not yet reported to the observations (see SqlChangeTracker).
    std::shared_ptr<std::atomic<int>> m_unreportedCommits = std::make_shared<std::atomic<int>>(0);

    std::unique_ptr<SerialExecutor> m_writerExecutor; // last: destroyed (drained) first
};

// ---- implementation ----

struct SqlDatabasePool::Reader {
    std::unique_ptr<SqlConnection> connection; // opened on first use, on the executor's thread
    std::unique_ptr<SerialExecutor> executor; // after the connection: destroyed first
};

// A suspended read waiting for a reader; resumed on its own thread.
struct SqlDatabasePool::ReaderRequest {
    SqlDatabasePool *pool;
    Reader *reader = nullptr;
    std::coroutine_handle<> continuation;
    ThreadContext::Handle thread;

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> awaiting);
    Reader *await_resume() const noexcept { return reader; }
};

// Gives its reader back to the pool when destroyed.
class SqlDatabasePool::ReaderLease {
public:
    ReaderLease(SqlDatabasePool *pool, Reader *reader)
        : m_pool(pool)
        , m_reader(reader)
    {
    }
    ~ReaderLease() { m_pool->releaseReader(m_reader); }
    ReaderLease(const ReaderLease &) = delete;
    ReaderLease &operator=(const ReaderLease &) = delete;

private:
    SqlDatabasePool *m_pool;
    Reader *m_reader;
};

template<class F>
QCoro::Task<std::invoke_result_t<F &, SqlConnection &>> SqlDatabasePool::write(F f)
{
    auto task = m_writerExecutor->run([this, f = std::move(f)]() mutable {
        struct End {
            SqlDatabasePool *pool;
            ~End() { pool->writerJobEnded(); }
        } end { this };
        SqlConnection &connection = *m_writer;
        return connection.inTransaction([&] { return f(connection); });
    });
    co_return co_await task;
}

template<class F>
QCoro::Task<std::invoke_result_t<F &, SqlConnection &>> SqlDatabasePool::writeWithoutTransaction(F f)
{
    auto task = m_writerExecutor->run([this, f = std::move(f)]() mutable {
        struct End {
            SqlDatabasePool *pool;
            ~End() { pool->writerJobEnded(); }
        } end { this };
        return f(*m_writer);
    });
    co_return co_await task;
}

template<class F>
std::invoke_result_t<F &, SqlConnection &> SqlDatabasePool::writeWithoutTransactionBlocking(F f)
{
    return runBlockingOnWriter([this, &f] {
        struct End {
            SqlDatabasePool *pool;
            ~End() { pool->writerJobEnded(); }
        } end { this };
        return f(*m_writer);
    });
}

template<class F>
std::invoke_result_t<F &> SqlDatabasePool::runBlockingOnWriter(F f)
{
    using R = std::invoke_result_t<F &>;
    // The writer's thread would wait for itself.
    if (m_writerExecutor->isCurrent())
        throw SqlError(21 /* SQLITE_MISUSE */,
            QStringLiteral("a blocking write was called on the database's writer thread"));
    // Shared with the job only: a job the writer refuses (the pool is closing) is destroyed
    // unrun, and with it the last reference, which answers the waiting caller with an error.
    struct Completion {
        std::promise<R> promise;
        bool answered = false;
        ~Completion()
        {
            if (!answered)
                promise.set_exception(std::make_exception_ptr(
                    SqlError(21 /* SQLITE_MISUSE */, QStringLiteral("the database is closed"))));
        }
    };
    auto completion = std::make_shared<Completion>();
    std::future<R> future = completion->promise.get_future();
    m_writerExecutor->post([completion, f = std::move(f)]() mutable {
        completion->answered = true;
        try {
            if constexpr (std::is_void_v<R>) {
                f();
                completion->promise.set_value();
            } else {
                completion->promise.set_value(f());
            }
        } catch (...) {
            completion->promise.set_exception(std::current_exception());
        }
    });
    completion.reset();
    return future.get();
}

template<class F>
auto SqlDatabasePool::runReadOnWriter(SqlConnection &connection, F &f)
{
    // The writer serves reads only in memory; query_only keeps them from writing, as a
    // read-only reader would.
    connection.execute(QStringLiteral("PRAGMA query_only = ON"));
    struct Restore {
        SqlConnection &connection;
        ~Restore()
        {
            try {
                connection.execute(QStringLiteral("PRAGMA query_only = OFF"));
            } catch (...) {
            }
        }
    } restore { connection };
    return connection.inTransaction([&] { return f(connection); }, SqlConnection::TransactionKind::Deferred);
}

template<class F>
QCoro::Task<std::invoke_result_t<F &, SqlConnection &>> SqlDatabasePool::read(F f)
{
    if (m_inMemory) {
        auto task = m_writerExecutor->run(
            [this, f = std::move(f)]() mutable { return runReadOnWriter(*m_writer, f); });
        co_return co_await task;
    }
    // A read in flight keeps the pool alive: its lease gives the reader back into it.
    const std::shared_ptr<SqlDatabasePool> self = shared_from_this();
    ReaderRequest request { this };
    Reader *reader = co_await request;
    ReaderLease lease(this, reader);
    auto task = reader->executor->run([this, reader, f = std::move(f)]() mutable {
        if (!reader->connection)
            reader->connection = openConnection(true);
        SqlConnection &connection = *reader->connection;
        return connection.inTransaction(
            [&] { return f(connection); }, SqlConnection::TransactionKind::Deferred);
    });
    co_return co_await task;
}

template<class T>
std::unique_ptr<SqlObservation> SqlDatabasePool::observe(std::function<T(SqlConnection &)> fetch,
    std::function<void(const T &)> onValue, std::function<void(std::exception_ptr)> onError,
    SqlObservationOptions options)
{
    auto observation = SqlValueObservation<T>::create(
        observationReader(), std::move(fetch), std::move(onValue), std::move(onError), std::move(options));
    registerObservation(observation);
    observation->begin();
    return std::make_unique<SqlObservation>(observation);
}

} // namespace tessaly

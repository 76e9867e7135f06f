#include "Persistence/Sql/SqlDatabasePool.h"
#include "Persistence/Sql/SqlWriteJobs.h"

#include <algorithm>
#include <atomic>

namespace tessaly {

namespace {

std::atomic<uint64_t> finishedWriteJobs { 0 };

} // namespace

uint64_t finishedSqlWriteJobs()
{
    return finishedWriteJobs.load(std::memory_order_acquire);
}

SqlDatabasePool::SqlDatabasePool(QString path, SqlConfiguration configuration, bool inMemory)
    : m_path(std::move(path))
    , m_configuration(std::move(configuration))
    , m_inMemory(inMemory)
    , m_writerExecutor(std::make_unique<SerialExecutor>(QStringLiteral("SQLite writer")))
{
    m_configuration.maximumReaderCount = std::max(1, m_configuration.maximumReaderCount);
}

SqlDatabasePool::~SqlDatabasePool()
{
    // Drain the threads before the connections they use go away. The writer drains last, in
    // its member's own destructor rather than through a reset here: libstdc++'s unique_ptr
    // deletes before it lets go of the pointer, so a blocking write that another thread makes
    // while the writer drains still reaches it and is refused with an error.
    for (auto &reader : m_readers)
        reader->executor.reset();
}

QCoro::Task<std::shared_ptr<SqlDatabasePool>> SqlDatabasePool::open(
    QString path, SqlConfiguration configuration)
{
    std::shared_ptr<SqlDatabasePool> pool(
        new SqlDatabasePool(std::move(path), std::move(configuration), false));
    QCoro::Task<> opening = pool->m_writerExecutor->run([raw = pool.get()] { raw->openWriter(); });
    co_await opening;
    co_return pool;
}

std::shared_ptr<SqlDatabasePool> SqlDatabasePool::openInMemory(SqlConfiguration configuration)
{
    std::shared_ptr<SqlDatabasePool> pool(
        new SqlDatabasePool(QStringLiteral(":memory:"), std::move(configuration), true));
    pool->runBlockingOnWriter([raw = pool.get()] { raw->openWriter(); });
    return pool;
}

std::unique_ptr<SqlConnection> SqlDatabasePool::openConnection(bool readOnly)
{
    SqlConnection::Options options;
    options.readOnly = readOnly;
    options.writeAheadLog = !readOnly && !m_inMemory;
    options.trackChanges = !readOnly;
    options.busyTimeoutMs = m_configuration.busyTimeoutMs;
    auto connection = SqlConnection::open(m_path, options);
    if (m_configuration.prepare)
        m_configuration.prepare(*connection);
    return connection;
}

void SqlDatabasePool::openWriter()
{
    if (m_writer)
        return;
    if (!m_inMemory && m_configuration.beforeOpen)
        m_configuration.beforeOpen(m_path);
    m_writer = openConnection(false);
    // Counted from here on: what the prepare hook committed was there before any observation.
    if (SqlChangeTracker *tracker = m_writer->changeTracker())
        tracker->countCommitsInto(m_unreportedCommits.get());
}

int SqlDatabasePool::readerCount() const
{
    std::lock_guard lock(m_readersMutex);
    return int(m_readers.size());
}

bool SqlDatabasePool::ReaderRequest::await_suspend(std::coroutine_handle<> awaiting)
{
    std::lock_guard lock(pool->m_readersMutex);
    if (!pool->m_idleReaders.empty()) {
        reader = pool->m_idleReaders.back();
        pool->m_idleReaders.pop_back();
        return false;
    }
    if (int(pool->m_readers.size()) < pool->m_configuration.maximumReaderCount) {
        auto created = std::make_unique<Reader>();
        created->executor = std::make_unique<SerialExecutor>(QStringLiteral("SQLite reader"));
        reader = created.get();
        pool->m_readers.push_back(std::move(created));
        return false;
    }
    continuation = awaiting;
    thread = ThreadContext::currentHandle();
    pool->m_readerRequests.push_back(this);
    return true;
}

QCoro::Task<> SqlDatabasePool::releaseCacheMemory()
{
    if (m_inMemory)
        co_return;
    const std::shared_ptr<SqlDatabasePool> self = shared_from_this();
    // The idle readers are leased like reads, so no read runs on them meanwhile; each goes back
    // as soon as its own cache is released.
    std::vector<Reader *> idle;
    {
        std::lock_guard lock(m_readersMutex);
        idle.swap(m_idleReaders);
    }
    std::vector<std::unique_ptr<ReaderLease>> leases;
    std::vector<QCoro::Task<>> releasing;
    for (Reader *reader : idle) {
        leases.push_back(std::make_unique<ReaderLease>(this, reader));
        releasing.push_back(reader->executor->run([reader] {
            if (reader->connection)
                reader->connection->releaseCacheMemory();
        }));
    }
    for (size_t i = 0; i < releasing.size(); ++i) {
        co_await std::move(releasing[i]);
        leases[i].reset();
    }
    QCoro::Task<> writer = m_writerExecutor->run([this] {
        if (m_writer)
            m_writer->releaseCacheMemory();
    });
    co_await std::move(writer);
}

void SqlDatabasePool::releaseReader(Reader *reader)
{
    while (true) {
        ReaderRequest *request = nullptr;
        {
            std::lock_guard lock(m_readersMutex);
            if (m_readerRequests.empty()) {
                m_idleReaders.push_back(reader);
                return;
            }
            request = m_readerRequests.front();
            m_readerRequests.pop_front();
            request->reader = reader;
        }
        // The waiting read resumes on its own thread, through its event loop. A read whose
        // thread has ended can never resume: the reader goes to the next waiter instead.
        if (request->thread.post([handle = request->continuation] { handle.resume(); }))
            return;
    }
}

void SqlDatabasePool::writerJobEnded() noexcept
{
    finishedWriteJobs.fetch_add(1, std::memory_order_acq_rel);
    SqlChangeTracker *tracker = m_writer ? m_writer->changeTracker() : nullptr;
    if (!tracker)
        return;
    // Taken back only once every observation has heard of the commits (or nothing is said).
    struct Reported {
        std::atomic<int> &inFlight;
        int count;
        ~Reported() { inFlight.fetch_sub(count); }
    } reported { *m_unreportedCommits, tracker->takeCountedCommits() };
    if (!tracker->hasCommitted())
        return;
    SqlRegion changes;
    try {
        changes = tracker->takeCommitted(*m_writer);
    } catch (...) {
        return; // reading column names failed; nothing sensible to report
    }
    std::vector<std::shared_ptr<SqlObservationCore>> observations;
    {
        std::lock_guard lock(m_observationsMutex);
        std::erase_if(m_observations, [&](const std::weak_ptr<SqlObservationCore> &weak) {
            auto observation = weak.lock();
            if (!observation || observation->isCancelled())
                return true;
            observations.push_back(std::move(observation));
            return false;
        });
    }
    for (const auto &observation : observations)
        observation->databaseDidCommit(changes);
}

void SqlDatabasePool::registerObservation(std::shared_ptr<SqlObservationCore> observation)
{
    observation->watchUnreportedCommits(m_unreportedCommits);
    std::lock_guard lock(m_observationsMutex);
    m_observations.push_back(std::move(observation));
}

SqlObservationCore::Reader SqlDatabasePool::observationReader()
{
    std::weak_ptr<SqlDatabasePool> weak = weak_from_this();
    return [weak](std::function<void(SqlConnection &)> job) -> QCoro::Task<> {
        auto pool = weak.lock();
        if (!pool)
            throw SqlError(21 /* SQLITE_MISUSE */, QStringLiteral("the database is closed"));
        // Bound first: a capturing lambda written inside the co_await operand is miscompiled by
        // g++ 12 (see SerialExecutor.h); `co_await pool->read([...] {...})` corrupted the read's
        // frame while it was suspended.
        QCoro::Task<> read
            = pool->read([job = std::move(job)](SqlConnection &connection) { job(connection); });
        co_await read;
    };
}

std::unique_ptr<SqlObservation> SqlDatabasePool::observeChanges(
    SqlRegion region, std::function<void()> onChange)
{
    auto observation = SqlChangeObservation::create(std::move(region), std::move(onChange));
    registerObservation(observation);
    return std::make_unique<SqlObservation>(observation);
}

} // namespace tessaly

/*
 * Tests SqlDatabasePool with real threads: one writer that runs jobs in order, a limited set of
 * readers beside it, and an in-memory form where both share a connection. A test hands read or
 * write a callable, which runs on a pool connection, and collects the result with test::wait. Gate
 * and promises hold callables at known points, so overlaps are arranged rather than left to
 * timing. Since callables often refer to a test's local variables, the tests that finish normally
 * wait for their tasks before those variables go away. Several tests would hang rather than fail
 * an expectation if the pool lost a reader or waited on itself.
 */
#include "Persistence/Sql/SqlDatabasePool.h"
#include "tests/Persistence/SqlTestSupport.h"
#include "tests/support/InvokeOn.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <numeric>
#include <thread>

using namespace tessaly;

namespace {

// Blocks reader threads until opened, and lets the test wait until a number of them arrived.
class Gate {
public:
    // Called on a reader's thread. The number inside is arrivals minus departures, and nobody
    // departs before the gate opens, so five blocked readers give 5 - 0 = 5. If two then leave and
    // another arrives, the figure is 6 - 2 = 4 and the maximum stays 5.
    void arriveAndWait()
    {
        std::unique_lock lock(m_mutex);
        ++m_arrived;
        m_maxInside = std::max(m_maxInside, m_arrived - m_left);
        // The blocked readers and the waiting test share one condition variable, so all must be
        // woken; a single wake-up could go to a reader and leave the test asleep.
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open; });
        ++m_left;
    }
    // Counts arrivals in total, including threads that have since left, and returns at once if
    // enough came earlier. There is no time limit: if fewer ever arrive, the test hangs here.
    void waitForArrivals(int count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_arrived >= count; });
    }
    // Opening is final. Later arrivals pass straight through, so each round that needs to block
    // takes a new Gate.
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    int arrived()
    {
        std::lock_guard lock(m_mutex);
        return m_arrived;
    }
    int maxInside()
    {
        std::lock_guard lock(m_mutex);
        return m_maxInside;
    }

private:
    // Guards the counters and the flag below; every method takes it, as they are used from reader
    // threads and the test's thread alike.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrived = 0;
    int m_left = 0;
    int m_maxInside = 0;
    bool m_open = false;
};

class SqlDatabasePoolTest : public ::testing::Test {
protected:
    // Call it once in a test: the file name is fixed, and a second pool on the same file would
    // fail at CREATE TABLE. No read is made here, which the tests that count readers rely on.
    std::shared_ptr<SqlDatabasePool> openPool(SqlConfiguration configuration = {})
    {
        auto pool = test::wait(
            SqlDatabasePool::open(m_dir.filePath(QStringLiteral("test.sqlite")), std::move(configuration)));
        test::wait(pool->write([](SqlConnection &db) {
            db.execute(QStringLiteral("CREATE TABLE t (k TEXT UNIQUE, v INTEGER NOT NULL DEFAULT 0)"));
        }));
        return pool;
    }
    // Goes through a read rather than the writer, so it reports committed rows and can run while a
    // write is still open. It also needs a free reader, which makes it a check that readers were
    // given back.
    static int64_t count(SqlDatabasePool &pool)
    {
        return test::wait(pool.read([](SqlConnection &db) {
            return db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM t")).value_or(-1);
        }));
    }

    // A member of the fixture, so it outlives the pools held in the test bodies and removes the
    // files after them.
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(SqlDatabasePoolTest, OpensFileInWriteAheadLogMode)
{
    auto pool = openPool();
    const auto mode = test::wait(pool->read(
        [](SqlConnection &db) { return db.fetchOne<QString>(QStringLiteral("PRAGMA journal_mode")); }));
    EXPECT_EQ(mode, QStringLiteral("wal"));
    // SQLite normally deletes this file when the last connection closes, so the check has to come
    // while the pool is open.
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("test.sqlite-wal"))));
}

TEST_F(SqlDatabasePoolTest, OpeningANonDatabaseThrows)
{
    const QString path = m_dir.filePath(QStringLiteral("junk.sqlite"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'j'));
    file.close();
    EXPECT_THROW(test::wait(SqlDatabasePool::open(path, {})), SqlError);
}

TEST_F(SqlDatabasePoolTest, WriteRollsBackOnErrorAndRethrows)
{
    auto pool = openPool();
    try {
        // The write runs in a transaction, so the error of the second insert takes the first one
        // with it, and the count below is 0.
        test::wait(pool->write([](SqlConnection &db) {
            db.execute(QStringLiteral("INSERT INTO t (k) VALUES ('a')"));
            db.execute(QStringLiteral("INSERT INTO t (k) VALUES ('a')"));
        }));
        FAIL();
    } catch (const SqlError &error) {
        EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_UNIQUE);
    }
    EXPECT_EQ(count(*pool), 0);

    // A savepoint's failure stays inside it; the write commits the rest.
    test::wait(pool->write([](SqlConnection &db) {
        db.execute(QStringLiteral("INSERT INTO t (k) VALUES ('kept')"));
        // The error has to be caught inside the callable. If it left the callable, the whole write
        // would roll back and 'kept' would be lost as well.
        try {
            db.inSavepoint([&] {
                db.execute(QStringLiteral("INSERT INTO t (k) VALUES ('dropped')"));
                db.execute(QStringLiteral("INSERT INTO t (k) VALUES ('kept')"));
            });
        } catch (const SqlError &) {
        }
    }));
    EXPECT_EQ(test::wait(pool->read([](SqlConnection &db) {
        return db.fetchColumn<QString>(QStringLiteral("SELECT k FROM t"));
    })),
        std::vector<QString> { QStringLiteral("kept") });
}

TEST_F(SqlDatabasePoolTest, ReadersSeeCommittedDataOnly)
{
    auto pool = openPool();
    std::promise<void> inserted;
    std::promise<void> readDone;
    auto write = pool->write([&](SqlConnection &db) {
        db.execute(QStringLiteral("INSERT INTO t (k) VALUES ('pending')"));
        inserted.set_value();
        readDone.get_future().wait(); // hold the transaction open while the test reads
    });
    // This wait runs no event loop, so the write has to start when write() is called and not when
    // its task is awaited.
    inserted.get_future().wait();
    // Must come before readDone is set. With write-ahead logging the reader sees the last
    // committed state and does not wait for the open transaction.
    EXPECT_EQ(count(*pool), 0);
    readDone.set_value();
    test::wait(std::move(write));
    EXPECT_EQ(count(*pool), 1);
}

TEST_F(SqlDatabasePoolTest, ReadersCannotWrite)
{
    auto pool = openPool();
    try {
        test::wait(pool->read(
            [](SqlConnection &db) { db.execute(QStringLiteral("INSERT INTO t (k) VALUES ('x')")); }));
        FAIL();
    } catch (const SqlError &error) {
        // The refusal comes from SQLite, so it covers whatever SQL a read callable tries.
        EXPECT_EQ(error.code(), SQLITE_READONLY);
    }
}

TEST_F(SqlDatabasePoolTest, WritesRunOneAtATimeInSubmissionOrder)
{
    auto pool = openPool();
    test::wait(
        pool->write([](SqlConnection &db) { db.execute(QStringLiteral("INSERT INTO t (k) VALUES ('n')")); }));
    std::atomic<int> inside { 0 };
    std::atomic<int> maxInside { 0 };
    std::vector<int> order; // touched only on the writer thread
    std::vector<QCoro::Task<>> writes;
    for (int i = 0; i < 40; ++i) {
        // i is captured by value, because the loop has usually moved on by the time the job runs.
        // The counters and the vector are captured by reference and stay alive until all tasks
        // have been awaited below.
        writes.push_back(pool->write([&, i](SqlConnection &db) {
            maxInside = std::max(maxInside.load(), ++inside);
            // Read-modify-write: lost updates would show if two ran at once.
            const int64_t v
                = db.fetchOne<int64_t>(QStringLiteral("SELECT v FROM t WHERE k = 'n'")).value_or(0);
            db.execute(QStringLiteral("UPDATE t SET v = ? WHERE k = 'n'"), v + 1);
            order.push_back(i);
            --inside;
        }));
    }
    for (auto &write : writes)
        test::wait(std::move(write));
    EXPECT_EQ(maxInside.load(), 1);
    std::vector<int> expected(40);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(test::wait(pool->read([](SqlConnection &db) {
        return db.fetchOne<int64_t>(QStringLiteral("SELECT v FROM t WHERE k = 'n'"));
    })),
        40);
}

TEST_F(SqlDatabasePoolTest, AtMostFiveReadersRunAtOnceAndEachHasThePreparedFunction)
{
    std::atomic<int> prepared { 0 };
    SqlConfiguration configuration;
    // Runs for each connection the pool opens. SQLite registers functions per connection, so a
    // reader that missed this step would not know twice().
    configuration.prepare = [&](SqlConnection &db) {
        ++prepared;
        db.createFunction(QStringLiteral("twice"), 1,
            [](const SqlFunctionArguments &args) -> SqlValue { return args.int64(0) * 2; });
    };
    auto pool = openPool(configuration);
    // The pool opens readers on demand; so far there have been only writes.
    EXPECT_EQ(prepared.load(), 1); // the writer
    EXPECT_EQ(test::wait(pool->write(
                  [](SqlConnection &db) { return db.fetchOne<int>(QStringLiteral("SELECT twice(4)")); })),
        8);

    Gate gate;
    std::vector<QCoro::Task<int64_t>> reads;
    for (int i = 0; i < 12; ++i) {
        reads.push_back(pool->read([&gate, i](SqlConnection &db) {
            gate.arriveAndWait();
            return db.fetchOne<int64_t>(QStringLiteral("SELECT twice(?)"), i).value_or(-1);
        }));
    }
    // Twelve reads are queued and none can finish while the gate is shut, so the number of
    // arrivals settles at the limit on readers.
    gate.waitForArrivals(5);
    EXPECT_EQ(pool->readerCount(), 5);
    EXPECT_EQ(gate.arrived(), 5); // the other seven wait for a free reader
    gate.open();
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(test::wait(std::move(reads[size_t(i)])), 2 * i);
    EXPECT_EQ(gate.maxInside(), 5);
    EXPECT_EQ(pool->readerCount(), 5);
    EXPECT_EQ(prepared.load(), 6); // writer + five readers
}

TEST_F(SqlDatabasePoolTest, ReadErrorsReachTheCallerAndFreeTheReader)
{
    SqlConfiguration configuration;
    // With a single reader, one that was not returned after an error would leave the next read
    // waiting forever. Three failures in a row and the final count all need that same reader.
    configuration.maximumReaderCount = 1;
    auto pool = openPool(configuration);
    for (int i = 0; i < 3; ++i)
        EXPECT_THROW(test::wait(pool->read([](SqlConnection &db) {
            return db.fetchOne<int>(QStringLiteral("SELECT nope FROM t"));
        })),
            SqlError);
    EXPECT_EQ(count(*pool), 0);
}

TEST_F(SqlDatabasePoolTest, BlockingWriteOnTheWriterThreadIsRefused)
{
    auto pool = openPool();
    SqlDatabasePool *raw = pool.get();
    // Writes run one at a time on this thread, so waiting here for another would wait for itself.
    // The callable catches the refusal and returns it as a value, so the outer write ends
    // normally.
    const bool refused = test::wait(pool->write([raw](SqlConnection &) {
        try {
            raw->writeWithoutTransactionBlocking([](SqlConnection &) {});
        } catch (const SqlError &) {
            return true;
        }
        return false;
    }));
    EXPECT_TRUE(refused);
    EXPECT_EQ(count(*pool), 0);
}

TEST_F(SqlDatabasePoolTest, ABlockingWriteArrivingWhileThePoolClosesIsRefused)
{
    auto pool = openPool();
    // A plain pointer, because a shared one captured by the callables would keep the pool alive
    // and reset() would not destroy it.
    SqlDatabasePool *raw = pool.get();
    // The writer's thread ends only once the pool's destructor has stopped taking work and waits
    // for it: a blocking write made from another thread at that moment must be answered.
    enum class Outcome { refused, ran, otherError };
    // Shared with the calling thread, which may outlive this test if its write is never answered.
    auto outcome = std::make_shared<std::promise<Outcome>>();
    const std::shared_future<Outcome> answered = outcome->get_future().share();
    std::atomic<bool> gaveUp { false };
    test::wait(pool->writeWithoutTransaction([raw, outcome, &gaveUp](SqlConnection &) {
        QThread *writer = QThread::currentThread();
        // The direct connection makes this run on the writer's own thread as it ends. A queued
        // call would have to wait for the thread that created the writer, and that one may be busy
        // destroying the pool.
        QObject::connect(writer, &QThread::finished, writer, [raw, outcome, &gaveUp] {
            std::unique_ptr<QThread> caller(QThread::create([raw, outcome] {
                try {
                    raw->writeWithoutTransactionBlocking([](SqlConnection &) {});
                    outcome->set_value(Outcome::ran);
                } catch (const SqlError &) {
                    outcome->set_value(Outcome::refused);
                } catch (...) {
                    outcome->set_value(Outcome::otherError);
                }
                // The refused job's own task resumes here, to its end, before this thread ends.
                QCoreApplication::sendPostedEvents();
            }));
            caller->start();
            // The limit only keeps a broken build from hanging here; it is not what is tested.
            if (!caller->wait(QDeadlineTimer(std::chrono::seconds(10)))) {
                gaveUp = true;
                (void)caller.release(); // still blocked: left to the process's end
            }
        }, Qt::DirectConnection);
    }));
    // Drops the test's only owning reference. The handler above runs before this returns, so
    // gaveUp can be read safely afterwards.
    pool.reset();
    EXPECT_FALSE(gaveUp.load()) << "the blocking write was never answered";
    // Asks without waiting, so that a missing answer fails the test instead of blocking get().
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(answered.get(), Outcome::refused);
}

TEST_F(SqlDatabasePoolTest, AReaderHandedToAReadWhoseThreadEndedGoesBackToThePool)
{
    SqlConfiguration configuration;
    configuration.maximumReaderCount = 1;
    auto pool = openPool(configuration);
    Gate gate;
    // Takes the only reader and keeps it, so the read started below has to queue.
    auto busy = pool->read([&gate](SqlConnection &) {
        gate.arriveAndWait();
        return 1;
    });
    gate.waitForArrivals(1);
    // A read started on a thread that then ends, while it waits for the only reader.
    QThread thread;
    QObject onThread;
    onThread.moveToThread(&thread);
    thread.start();
    std::optional<QCoro::Task<int>> orphan;
    test::leaveWorkInFlightAtExit(); // the orphan's frame, and the pool it holds, never resume
    test::invokeOn(
        &onThread, [&] { orphan.emplace(pool->read([](SqlConnection &) { return 2; })); },
        Qt::BlockingQueuedConnection);
    // The thread must be gone before the gate opens. The freed reader is then handed to a read
    // that can no longer resume, which is the case under test.
    thread.quit();
    thread.wait();
    gate.open();
    EXPECT_EQ(test::wait(std::move(busy)), 1);
    // Can finish only if the pool took the reader back from the orphaned read. It is polled first,
    // so that a lost reader shows as a failed assertion.
    auto next = pool->read([](SqlConnection &) { return 3; });
    ASSERT_TRUE(test::processEventsUntil([&] { return next.isReady(); }));
    EXPECT_EQ(test::wait(std::move(next)), 3);
}

TEST_F(SqlDatabasePoolTest, AReadInFlightKeepsThePoolAliveUntilItsReaderIsBack)
{
    auto pool = openPool();
    std::promise<void> ran;
    // Signals from inside the callable. The test then blocks without handling events, so the task
    // cannot complete on this thread before the pool is released.
    auto read = pool->read([&ran](SqlConnection &db) {
        const auto rows = db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM t")).value_or(-1);
        ran.set_value();
        return rows;
    });
    // The read's work is done, but the read has not resumed here yet to give its reader back.
    ran.get_future().wait();
    std::weak_ptr<SqlDatabasePool> weak = pool;
    pool.reset();
    // The test gave up its reference, so what keeps the pool alive is the read itself. Once that
    // has been awaited, the pool must be gone.
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(test::wait(std::move(read)), 0);
    EXPECT_TRUE(weak.expired());
}

TEST(SqlDatabasePoolInMemory, ReadsAndWritesShareOneConnectionAndDatabasesAreIndependent)
{
    std::atomic<int> prepared { 0 };
    SqlConfiguration configuration;
    configuration.prepare = [&](SqlConnection &) { ++prepared; };
    auto first = SqlDatabasePool::openInMemory(configuration);
    auto second = SqlDatabasePool::openInMemory(configuration);
    // One connection for each pool, so the callback ran 1 + 1 = 2 times.
    EXPECT_EQ(prepared.load(), 2);
    test::wait(first->write([](SqlConnection &db) {
        db.execute(QStringLiteral("CREATE TABLE t (k TEXT)"));
        db.execute(QStringLiteral("INSERT INTO t VALUES ('a')"));
    }));
    EXPECT_EQ(test::wait(first->read([](SqlConnection &db) {
        return db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM t"));
    })),
        1);
    // The table exists in the first pool's database only, so here the query itself fails.
    EXPECT_THROW(test::wait(second->read([](SqlConnection &db) {
        return db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM t"));
    })),
        SqlError);
    // A read on the shared connection still cannot write.
    EXPECT_THROW(
        test::wait(first->read([](SqlConnection &db) { db.execute(QStringLiteral("DELETE FROM t")); })),
        SqlError);
    EXPECT_EQ(test::wait(first->read([](SqlConnection &db) {
        return db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM t"));
    })),
        1);
    // Reads used the shared connection, so no separate reader was ever opened.
    EXPECT_EQ(first->readerCount(), 0);
}

namespace {

// The bytes of the page cache of the connection a read or write runs on, read before it
// touches a table.
int64_t cacheUsed(SqlConnection &db)
{
    int current = 0, highwater = 0;
    sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_USED, &current, &highwater, 0);
    return current;
}

} // namespace

TEST_F(SqlDatabasePoolTest, ReleasingCacheMemoryEmptiesTheIdleConnectionsCachesAndReadsGoOn)
{
    auto pool = openPool();
    test::wait(pool->write([](SqlConnection &db) {
        // A thousand keys of a little over 1000 characters make about 1 MB of table data, well
        // above the 500,000 bytes that a filled cache is expected to exceed.
        for (int i = 0; i < 1000; ++i)
            db.execute(QStringLiteral("INSERT INTO t (k, v) VALUES (?, ?)"),
                QString(1000, QChar(u'a' + i % 26)) + QString::number(i), i);
    }));
    // Measures the cache before its own query, so the figure shows what earlier work left behind.
    // Waiting at the gate keeps the connection occupied, which forces two such reads onto two
    // different readers. The query needs v, which the index on k lacks, so it has to read the
    // table itself.
    const auto sumAfterCache = [](Gate &gate) {
        return [&gate](SqlConnection &db) {
            const int64_t cached = cacheUsed(db);
            gate.arriveAndWait();
            const int64_t sum
                = db.fetchOne<int64_t>(QStringLiteral("SELECT SUM(v + length(k)) FROM t")).value_or(-1);
            return std::pair { cached, sum };
        };
    };
    // The values 0 to 999 add up to 499,500. The keys add 1000 * 1000 characters plus their number
    // suffixes: 10 of one digit, 90 of two and 900 of three, or 2,890. Together that is 1,502,390.
    const int64_t expectedSum = 999 * 1000 / 2 + 1000 * 1000 + 10 + 90 * 2 + 900 * 3;
    // Two reads at once: both readers read the whole table into their caches.
    const auto readOnBothReaders = [&] {
        Gate gate;
        auto first = pool->read(sumAfterCache(gate));
        auto second = pool->read(sumAfterCache(gate));
        gate.waitForArrivals(2);
        gate.open();
        return std::vector { test::wait(std::move(first)), test::wait(std::move(second)) };
    };
    // The first round opens the readers and fills their caches, so only the sums are checked. The
    // second round finds the filled caches.
    for (const auto &[cached, sum] : readOnBothReaders())
        EXPECT_EQ(sum, expectedSum);
    ASSERT_EQ(pool->readerCount(), 2);
    for (const auto &[cached, sum] : readOnBothReaders())
        EXPECT_GT(cached, 500'000);
    EXPECT_GT(test::wait(pool->write([](SqlConnection &db) { return cacheUsed(db); })), 500'000);

    test::wait(pool->releaseCacheMemory());

    EXPECT_LT(test::wait(pool->write([](SqlConnection &db) { return cacheUsed(db); })), 100'000);
    for (const auto &[cached, sum] : readOnBothReaders()) {
        EXPECT_LT(cached, 100'000);
        EXPECT_EQ(sum, expectedSum);
    }
    // The same two readers remain: their caches were emptied without closing the connections.
    EXPECT_EQ(pool->readerCount(), 2);
}

TEST_F(SqlDatabasePoolTest, ReleasingCacheMemoryLeavesABusyReaderToItsRead)
{
    auto pool = openPool();
    Gate gate;
    auto busy = pool->read([&gate](SqlConnection &db) {
        gate.arriveAndWait();
        return db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM t")).value_or(-1);
    });
    gate.waitForArrivals(1);
    // Finishes while the read still holds its reader.
    test::wait(pool->releaseCacheMemory());
    // The gate is still shut here. Had the release waited for the busy reader, it would never have
    // returned, since the gate opens only afterwards.
    EXPECT_EQ(gate.arrived(), 1);
    gate.open();
    EXPECT_EQ(test::wait(std::move(busy)), 0);
    EXPECT_EQ(count(*pool), 0);
}

// An in-memory database has no file to reload from, so pages dropped as mere cache would be lost
// data.
TEST(SqlDatabasePoolInMemory, ReleasingCacheMemoryKeepsTheData)
{
    auto pool = SqlDatabasePool::openInMemory({});
    test::wait(pool->write([](SqlConnection &db) {
        db.execute(QStringLiteral("CREATE TABLE t (k TEXT)"));
        db.execute(QStringLiteral("INSERT INTO t VALUES ('a')"));
    }));
    test::wait(pool->releaseCacheMemory());
    EXPECT_EQ(test::wait(pool->read([](SqlConnection &db) {
        return db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM t"));
    })),
        1);
}

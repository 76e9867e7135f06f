#include "Persistence/Sql/SqlDatabasePool.h"
#include "Persistence/Sql/SqlFetchMemo.h"
#include "tests/Persistence/SqlTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace tessaly;

namespace {

using test::processEventsUntil;

class SqlObservationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pool = test::wait(SqlDatabasePool::open(m_dir.filePath(QStringLiteral("observed.sqlite")), {}));
        write(QStringLiteral(
            "CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT, score INTEGER, note TEXT)"));
        write(QStringLiteral("CREATE TABLE other (x INTEGER)"));
        write(QStringLiteral("INSERT INTO item (id, name, score, note) VALUES (1, 'a', 10, 'n')"));
    }

    void write(const QString &sql)
    {
        test::wait(m_pool->write([sql](SqlConnection &db) { db.executeScript(sql); }));
    }

    // Observes `SELECT <expression>` as an integer, recording every delivery and fetch.
    std::unique_ptr<SqlObservation> observeInt(const QString &sql, SqlObservationOptions options = {})
    {
        return m_pool->observe<int64_t>(
            [this, sql](SqlConnection &db) {
                const int64_t value = db.fetchOne<int64_t>(sql).value_or(-1);
                ++m_fetches; // after the read: a test that saw the count knows what it read
                return value;
            },
            [this](const int64_t &value) {
                m_onMainThread = m_onMainThread && QThread::currentThread() == qApp->thread();
                m_values.push_back(value);
            },
            [this](std::exception_ptr error) { m_error = error; }, options);
    }

    bool waitForValues(size_t count)
    {
        return processEventsUntil([&] { return m_values.size() >= count; });
    }

    QTemporaryDir m_dir;
    std::shared_ptr<SqlDatabasePool> m_pool;
    std::atomic<int> m_fetches { 0 };
    std::vector<int64_t> m_values;
    bool m_onMainThread = true;
    std::exception_ptr m_error;
};

} // namespace

TEST_F(SqlObservationTest, DeliversFirstValueThenOnceAfterAChangingWriteOnTheMainThread)
{
    auto observation = observeInt(QStringLiteral("SELECT score FROM item WHERE id = 1"));
    ASSERT_TRUE(waitForValues(1));
    EXPECT_EQ(m_values, std::vector<int64_t> { 10 });

    write(QStringLiteral("UPDATE item SET score = 11 WHERE id = 1"));
    ASSERT_TRUE(waitForValues(2));
    // A second change proves no extra delivery of the first slipped in between.
    write(QStringLiteral("UPDATE item SET score = 12 WHERE id = 1"));
    ASSERT_TRUE(waitForValues(3));
    EXPECT_EQ(m_values, (std::vector<int64_t> { 10, 11, 12 }));
    EXPECT_EQ(m_fetches.load(), 3);
    EXPECT_TRUE(m_onMainThread);
}

TEST_F(SqlObservationTest, WriteThatDoesNotTouchWhatItReadDeliversNothing)
{
    SqlObservationOptions everyValue;
    everyValue.removeDuplicates = false; // so that a needless fetch would show as a delivery
    auto observation = observeInt(QStringLiteral("SELECT COUNT(*) FROM item"), everyValue);
    ASSERT_TRUE(waitForValues(1));

    write(QStringLiteral("INSERT INTO other VALUES (1)"));
    write(QStringLiteral("INSERT INTO item (id, name) VALUES (2, 'b')")); // the barrier
    ASSERT_TRUE(waitForValues(2));
    EXPECT_EQ(m_values, (std::vector<int64_t> { 1, 2 }));
    EXPECT_EQ(m_fetches.load(), 2);
}

TEST_F(SqlObservationTest, WriteToAnUnreadColumnOfAReadTableDeliversNothing)
{
    SqlObservationOptions everyValue;
    everyValue.removeDuplicates = false;
    auto observation = observeInt(QStringLiteral("SELECT score FROM item WHERE name = 'a'"), everyValue);
    ASSERT_TRUE(waitForValues(1));

    write(QStringLiteral("UPDATE item SET note = 'changed' WHERE id = 1"));
    write(QStringLiteral("UPDATE item SET score = score WHERE id = 1")); // assigned, but unchanged
    write(QStringLiteral("UPDATE item SET name = 'a' WHERE id = 1"));
    write(QStringLiteral("UPDATE item SET score = 20 WHERE id = 1")); // the barrier
    ASSERT_TRUE(waitForValues(2));
    EXPECT_EQ(m_values, (std::vector<int64_t> { 10, 20 }));
    EXPECT_EQ(m_fetches.load(), 2);
}

TEST_F(SqlObservationTest, TableTrackingRefetchesForAnyColumn)
{
    SqlObservationOptions tables;
    tables.removeDuplicates = false;
    tables.trackColumns = false;
    auto observation = observeInt(QStringLiteral("SELECT score FROM item WHERE id = 1"), tables);
    ASSERT_TRUE(waitForValues(1));
    write(QStringLiteral("UPDATE item SET note = 'changed' WHERE id = 1"));
    ASSERT_TRUE(waitForValues(2));
    EXPECT_EQ(m_values, (std::vector<int64_t> { 10, 10 }));
}

TEST_F(SqlObservationTest, ColumnTrackingFollowsATableWhoseColumnsChanged)
{
    SqlObservationOptions everyValue;
    everyValue.removeDuplicates = false;
    auto observation = observeInt(QStringLiteral("SELECT score FROM item WHERE id = 1"), everyValue);
    ASSERT_TRUE(waitForValues(1));
    write(QStringLiteral("UPDATE item SET note = 'before'")); // caches the column names
    write(QStringLiteral("ALTER TABLE item DROP COLUMN note")); // a schema change refetches once
    ASSERT_TRUE(waitForValues(2));
    write(QStringLiteral("ALTER TABLE item ADD COLUMN extra TEXT"));
    ASSERT_TRUE(waitForValues(3));
    write(QStringLiteral("UPDATE item SET extra = 'x'")); // the same index "note" had before
    write(QStringLiteral("UPDATE item SET score = 11")); // the barrier
    ASSERT_TRUE(waitForValues(4));
    EXPECT_EQ(m_values, (std::vector<int64_t> { 10, 10, 10, 11 }));
}

TEST_F(SqlObservationTest, EqualValueIsDropped)
{
    auto observation = observeInt(QStringLiteral("SELECT COUNT(*) FROM item WHERE score > 5"));
    ASSERT_TRUE(waitForValues(1));

    write(QStringLiteral("UPDATE item SET score = 30 WHERE id = 1")); // still counted: same value
    ASSERT_TRUE(processEventsUntil([&] { return m_fetches.load() == 2; })); // fetched again...
    write(QStringLiteral("INSERT INTO item (id, score) VALUES (2, 50)")); // the barrier
    ASSERT_TRUE(waitForValues(2));
    EXPECT_EQ(m_values, (std::vector<int64_t> { 1, 2 })); // ...but the equal value was dropped
}

TEST_F(SqlObservationTest, TriggerWritesCountAsChangesOfTheirTables)
{
    write(QStringLiteral("CREATE TABLE log (itemId INTEGER);"
                         "CREATE TRIGGER item_log AFTER UPDATE OF note ON item BEGIN "
                         "INSERT INTO log VALUES (new.id); END;"));
    auto observation = observeInt(QStringLiteral("SELECT COUNT(*) FROM log"));
    ASSERT_TRUE(waitForValues(1));
    write(QStringLiteral("UPDATE item SET note = 'x' WHERE id = 1"));
    ASSERT_TRUE(waitForValues(2));
    EXPECT_EQ(m_values, (std::vector<int64_t> { 0, 1 }));
}

TEST_F(SqlObservationTest, FullTextTableChangesAreSeen)
{
    write(QStringLiteral("CREATE VIRTUAL TABLE doc USING fts5(body, tokenize = 'trigram')"));
    auto observation = observeInt(QStringLiteral("SELECT COUNT(*) FROM doc WHERE body LIKE '%receipt%'"));
    ASSERT_TRUE(waitForValues(1));
    write(QStringLiteral("INSERT INTO doc (body) VALUES ('a Receipt from the shop')"));
    ASSERT_TRUE(waitForValues(2));
    EXPECT_EQ(m_values, (std::vector<int64_t> { 0, 1 }));
}

TEST_F(SqlObservationTest, RolledBackWritesAndSavepointsDeliverNothing)
{
    SqlObservationOptions everyValue;
    everyValue.removeDuplicates = false;
    auto observation = observeInt(QStringLiteral("SELECT score FROM item WHERE id = 1"), everyValue);
    ASSERT_TRUE(waitForValues(1));

    EXPECT_THROW(test::wait(m_pool->write([](SqlConnection &db) {
        db.execute(QStringLiteral("UPDATE item SET score = 99"));
        throw std::runtime_error("abandon");
    })),
        std::runtime_error);
    test::wait(m_pool->write([](SqlConnection &db) {
        db.execute(QStringLiteral("INSERT INTO other VALUES (1)"));
        try {
            db.inSavepoint([&] {
                db.execute(QStringLiteral("UPDATE item SET score = 98"));
                throw std::runtime_error("undo this part");
            });
        } catch (const std::runtime_error &) {
        }
    }));
    write(QStringLiteral("UPDATE item SET score = 11 WHERE id = 1")); // the barrier
    ASSERT_TRUE(waitForValues(2));
    EXPECT_EQ(m_values, (std::vector<int64_t> { 10, 11 }));
    EXPECT_EQ(m_fetches.load(), 2);
}

TEST_F(SqlObservationTest, FixedRegionIgnoresWhatTheFetchRead)
{
    SqlObservationOptions fixed;
    fixed.removeDuplicates = false;
    SqlRegion region;
    region.insertColumn(QStringLiteral("item"), QStringLiteral("note"));
    fixed.fixedRegion = region;
    auto observation = observeInt(QStringLiteral("SELECT score FROM item WHERE id = 1"), fixed);
    ASSERT_TRUE(waitForValues(1));
    write(QStringLiteral("UPDATE item SET score = 11 WHERE id = 1")); // read, but not tracked
    write(QStringLiteral("UPDATE item SET note = 'x' WHERE id = 1"));
    ASSERT_TRUE(waitForValues(2));
    EXPECT_EQ(m_values, (std::vector<int64_t> { 10, 11 }));
    EXPECT_EQ(m_fetches.load(), 2);
}

TEST_F(SqlObservationTest, FetchErrorEndsTheObservation)
{
    auto observation
        = observeInt(QStringLiteral("SELECT score FROM item WHERE id = 1 AND CAST(note AS INTEGER) = 0"));
    ASSERT_TRUE(waitForValues(1));
    write(QStringLiteral("ALTER TABLE item DROP COLUMN note"));
    ASSERT_TRUE(processEventsUntil([&] { return bool(m_error); }));
    EXPECT_THROW(std::rethrow_exception(m_error), SqlError);
    write(QStringLiteral("UPDATE item SET score = 11 WHERE id = 1"));
    write(QStringLiteral("INSERT INTO other VALUES (1)"));
    EXPECT_EQ(m_values, std::vector<int64_t> { 10 });
}

TEST_F(SqlObservationTest, ThrowingValueCallbackIsDeliveredAsAnError)
{
    std::vector<int64_t> seen;
    auto observation = m_pool->observe<int64_t>(
        [](SqlConnection &db) {
            return db.fetchOne<int64_t>(QStringLiteral("SELECT score FROM item WHERE id = 1")).value_or(-1);
        },
        [&](const int64_t &value) {
            seen.push_back(value);
            if (value == 11)
                throw std::runtime_error("consumer failed");
        },
        [this](std::exception_ptr error) { m_error = error; });
    ASSERT_TRUE(processEventsUntil([&] { return seen.size() == 1; }));
    write(QStringLiteral("UPDATE item SET score = 11 WHERE id = 1"));
    ASSERT_TRUE(processEventsUntil([&] { return bool(m_error); }));
    EXPECT_THROW(std::rethrow_exception(m_error), std::runtime_error);
    // Ended: later commits deliver nothing.
    write(QStringLiteral("UPDATE item SET score = 12 WHERE id = 1"));
    auto witness = observeInt(QStringLiteral("SELECT score FROM item WHERE id = 1"));
    ASSERT_TRUE(waitForValues(1));
    EXPECT_EQ(seen, (std::vector<int64_t> { 10, 11 }));
}

TEST_F(SqlObservationTest, DestroyingTheHandleStopsDeliveries)
{
    auto observation = observeInt(QStringLiteral("SELECT score FROM item WHERE id = 1"));
    ASSERT_TRUE(waitForValues(1));
    observation.reset();
    // A second observation of the same data acts as the barrier.
    std::vector<int64_t> seen;
    auto witness = m_pool->observe<int64_t>(
        [](SqlConnection &db) {
            return db.fetchOne<int64_t>(QStringLiteral("SELECT score FROM item")).value_or(-1);
        },
        [&](const int64_t &value) { seen.push_back(value); }, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return seen.size() == 1; }));
    write(QStringLiteral("UPDATE item SET score = 11 WHERE id = 1"));
    ASSERT_TRUE(processEventsUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(m_values, std::vector<int64_t> { 10 });
}

TEST_F(SqlObservationTest, ReusedValueIsComputedAgainOnlyWhenWhatItReadChanged)
{
    // The value: item 1's score plus a count of the rows with a note, kept across fetches.
    std::atomic<int> countRuns { 0 };
    std::vector<int64_t> values;
    SqlObservationOptions everyValue;
    everyValue.removeDuplicates = false;
    auto observation = m_pool->observe<int64_t>(
        [&](SqlConnection &db) {
            const int64_t noted = sqlReusedAcrossFetches<int64_t>(
                db, QStringLiteral("noted"), [&](SqlConnection &c) {
                    ++countRuns;
                    return c
                        .fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM item WHERE note IS NOT NULL"))
                        .value_or(-1);
                });
            const int64_t score
                = db.fetchOne<int64_t>(QStringLiteral("SELECT score FROM item WHERE id = 1")).value_or(-1);
            return 1000 * noted + score;
        },
        [&](const int64_t &value) { values.push_back(value); }, nullptr, everyValue);
    ASSERT_TRUE(processEventsUntil([&] { return values.size() == 1; }));
    EXPECT_EQ(countRuns.load(), 1);

    // Only the score changed: the count is taken back. The fetch a report starts can run before
    // the writer has marked that commit reported; it then counts again, which is safe. So a few
    // score-only commits are made, and at least one of them must reuse the count (on a loaded
    // machine the race can be lost several times in a row, so the attempts are many).
    bool reused = false;
    for (int score = 11; score <= 60 && !reused; ++score) {
        const int before = countRuns.load();
        write(QStringLiteral("UPDATE item SET score = %1 WHERE id = 1").arg(score));
        ASSERT_TRUE(processEventsUntil([&] { return values.back() == 1000 + score; }));
        reused = countRuns.load() == before;
    }
    EXPECT_TRUE(reused);

    // A column the count read changed, though the fetch did not run for that commit alone.
    // Two commits back to back: a fetch that starts while the second is not yet reported counts
    // again rather than reuse, so the count may run once more than the changes alone ask.
    const int beforeNote = countRuns.load();
    write(QStringLiteral("UPDATE item SET note = NULL WHERE id = 1"));
    write(QStringLiteral("UPDATE item SET score = 12 WHERE id = 1"));
    ASSERT_TRUE(processEventsUntil([&] { return values.back() == 12; }));
    EXPECT_GE(countRuns.load(), beforeNote + 1);
    EXPECT_LE(countRuns.load(), beforeNote + 2);

    // A new row changes every column; a table the count never read changes nothing of it.
    const int beforeInsert = countRuns.load();
    write(QStringLiteral("INSERT INTO item (id, name, score, note) VALUES (2, 'b', 0, 'n')"));
    ASSERT_TRUE(processEventsUntil([&] { return values.back() == 1012; }));
    EXPECT_GE(countRuns.load(), beforeInsert + 1);
    EXPECT_LE(countRuns.load(), beforeInsert + 2); // a fetch still running from the commits above
    const int afterInsert = countRuns.load();
    write(QStringLiteral("INSERT INTO other VALUES (1)"));
    write(QStringLiteral("UPDATE item SET score = 13 WHERE id = 1"));
    ASSERT_TRUE(processEventsUntil([&] { return values.back() == 1013; }));
    EXPECT_LE(countRuns.load(), afterInsert + 1); // only the overlap above, never the other table
}

TEST_F(SqlObservationTest, FetchBetweenACommitAndItsReportNeverPairsAReusedValueWithNewerRows)
{
    // The value: a kept count of noted rows, the same count read directly, and item 1's score.
    // Both counts come from one snapshot, so they must always agree.
    std::vector<int64_t> values;
    auto observation = m_pool->observe<int64_t>(
        [](SqlConnection &db) {
            const QString sql = QStringLiteral("SELECT COUNT(*) FROM item WHERE note IS NOT NULL");
            const int64_t kept = sqlReusedAcrossFetches<int64_t>(
                db, QStringLiteral("noted"), [&](SqlConnection &c) { return c.fetchOne<int64_t>(sql).value_or(-1); });
            const int64_t direct = db.fetchOne<int64_t>(sql).value_or(-1);
            const int64_t score
                = db.fetchOne<int64_t>(QStringLiteral("SELECT score FROM item WHERE id = 1")).value_or(-1);
            return 1000000 * kept + 1000 * direct + score;
        },
        [&](const int64_t &value) { values.push_back(value); }, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return values.size() == 1; }));

    // A changes only the score (the kept count stays valid) and is reported at once; B inserts
    // a noted row, commits, and holds the writer before its report until the test lets it go.
    std::promise<void> committed;
    std::promise<void> release;
    auto scoreWrite = m_pool->write(
        [](SqlConnection &db) { db.execute(QStringLiteral("UPDATE item SET score = 11 WHERE id = 1")); });
    auto heldWrite = m_pool->writeWithoutTransaction([&](SqlConnection &db) {
        db.execute(QStringLiteral("INSERT INTO item (id, name, score, note) VALUES (2, 'b', 20, 'm')"));
        committed.set_value();
        release.get_future().wait();
    });
    // The fetch that A's report asked for runs only now, with B committed and unreported.
    committed.get_future().wait();
    ASSERT_TRUE(processEventsUntil([&] { return values.size() >= 2; }));
    release.set_value();
    test::wait(std::move(scoreWrite));
    test::wait(std::move(heldWrite));
    ASSERT_TRUE(processEventsUntil([&] { return values.back() == 2002011; }));
    for (const int64_t value : values)
        EXPECT_EQ(value / 1000000, value / 1000 % 1000) << value;
}

TEST_F(SqlObservationTest, ReusedValueOutsideAnObservationIsAlwaysComputed)
{
    int runs = 0;
    for (int i = 0; i < 2; ++i) {
        test::wait(m_pool->read([&runs](SqlConnection &db) {
            return sqlReusedAcrossFetches<int64_t>(
                db, QStringLiteral("value"), [&runs](SqlConnection &) { return ++runs; });
        }));
    }
    EXPECT_EQ(runs, 2);
}

TEST_F(SqlObservationTest, ChangeObservationCallsBackForItsRegionOnly)
{
    SqlRegion region;
    region.insertColumn(QStringLiteral("item"), QStringLiteral("score"));
    int calls = 0;
    auto observation = m_pool->observeChanges(region, [&] { ++calls; });
    write(QStringLiteral("UPDATE item SET note = 'x'"));
    write(QStringLiteral("UPDATE item SET score = 1"));
    ASSERT_TRUE(processEventsUntil([&] { return calls == 1; }));
    write(QStringLiteral("INSERT INTO item (id) VALUES (5)"));
    ASSERT_TRUE(processEventsUntil([&] { return calls == 2; }));
}

TEST(SqlObservationInMemory, ObservesTheSharedConnection)
{
    auto pool = SqlDatabasePool::openInMemory({});
    test::wait(
        pool->write([](SqlConnection &db) { db.execute(QStringLiteral("CREATE TABLE t (x INTEGER)")); }));
    std::vector<int64_t> values;
    auto observation = pool->observe<int64_t>(
        [](SqlConnection &db) {
            return db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM t")).value_or(-1);
        },
        [&](const int64_t &value) { values.push_back(value); }, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return values.size() == 1; }));
    test::wait(
        pool->write([](SqlConnection &db) { db.execute(QStringLiteral("INSERT INTO t VALUES (1)")); }));
    ASSERT_TRUE(processEventsUntil([&] { return values.size() == 2; }));
    EXPECT_EQ(values, (std::vector<int64_t> { 0, 1 }));
}

/*
 * Tests for the SQL migrator, together with the schema listing and erasing it relies on and the
 * backup that can run before an erase. A typical test opens a temporary file or an in-memory
 * database, registers migrations as lambdas, calls migrate and then checks the recorded
 * identifiers and the stored schema. Migrations run in the order they were registered, and each
 * identifier is recorded so that a later run skips it. With erasing on schema change switched on,
 * a mismatch leads to the callback, then the erase, then a fresh migration. The last test runs two
 * connections on one file from two threads.
 */
#include "Persistence/Sql/SqlMigrator.h"
#include "Persistence/Sql/SqlBackup.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlSchema.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace tessaly;

namespace {

// Write-ahead logging needs a real file, so tests that check the journal mode or share a database
// between connections use this helper, while the others open ":memory:".
std::unique_ptr<SqlConnection> openFile(const QString &path)
{
    SqlConnection::Options options;
    options.writeAheadLog = true;
    return SqlConnection::open(path, options);
}

QStringList names(const std::vector<SqlSchema::Definition> &definitions)
{
    QStringList result;
    for (const auto &definition : definitions)
        result.append(definition.name);
    return result;
}

// A migrator with two migrations that count how often they ran.
struct CountingMigrator {
    int firstRuns = 0;
    int secondRuns = 0;
    SqlMigrator migrator;
    CountingMigrator()
    {
        // The lambdas capture this, so a CountingMigrator must stay where it was constructed: a
        // copy would still increment the counters of the original.
        migrator.registerMigration(QStringLiteral("v1"), [this](SqlConnection &db) {
            ++firstRuns;
            db.executeScript(
                QStringLiteral("CREATE TABLE parent (id TEXT PRIMARY KEY);"
                               "CREATE TABLE child (parentId TEXT REFERENCES parent(id) ON DELETE CASCADE);"
                               "CREATE INDEX child_parent ON child(parentId);"));
        });
        migrator.registerMigration(QStringLiteral("v2"), [this](SqlConnection &db) {
            ++secondRuns;
            db.executeScript(QStringLiteral("CREATE TABLE note (text TEXT)"));
        });
    }
};

} // namespace

TEST(SqlMigrator, AppliesEachMigrationOnceAndRecordsIt)
{
    QTemporaryDir dir;
    auto db = openFile(dir.filePath(QStringLiteral("m.sqlite")));
    CountingMigrator counting;
    counting.migrator.migrate(*db);
    // The second call finds v1 and v2 recorded and runs neither, which is why both counters stay
    // at 1.
    counting.migrator.migrate(*db);
    EXPECT_EQ(counting.firstRuns, 1);
    EXPECT_EQ(counting.secondRuns, 1);
    EXPECT_EQ(
        SqlMigrator::appliedIdentifiers(*db), (QStringList { QStringLiteral("v1"), QStringLiteral("v2") }));
    EXPECT_EQ(db->fetchOne<int64_t>(QStringLiteral("PRAGMA foreign_keys")), 1); // restored afterwards
    // The bookkeeping table is an ordinary definition in the listing, so tests that compare
    // complete name lists have to include it.
    EXPECT_TRUE(names(SqlSchema::definitions(*db)).contains(QStringLiteral("tessaly_migrations")));
}

TEST(SqlMigrator, FailedMigrationLeavesNoTraceAndThrows)
{
    auto db = SqlConnection::open(QStringLiteral(":memory:"), {});
    SqlMigrator migrator;
    migrator.registerMigration(QStringLiteral("v1"), [](SqlConnection &db) {
        db.execute(QStringLiteral("CREATE TABLE a (x)"));
        // The first CREATE has already succeeded when this one throws, so the migration can only
        // leave nothing behind if both statements share one transaction.
        db.execute(QStringLiteral("CREATE TABLE a (x)")); // already exists
    });
    EXPECT_THROW(migrator.migrate(*db), SqlError);
    // Empty means that not even the table of applied migrations remains; the next check therefore
    // also covers appliedIdentifiers on a database without that table.
    EXPECT_TRUE(SqlSchema::definitions(*db).empty());
    EXPECT_TRUE(SqlMigrator::appliedIdentifiers(*db).isEmpty());
    EXPECT_FALSE(db->isInTransaction());
}

TEST(SqlMigrator, ForeignKeysAreCheckedAtTheEndOfEachMigration)
{
    auto db = SqlConnection::open(QStringLiteral(":memory:"), {});
    SqlMigrator migrator;
    migrator.registerMigration(QStringLiteral("v1"), [](SqlConnection &db) {
        // With foreign keys enforced, the INSERT itself would fail because its parent table is
        // missing. Here the script runs to its end, and the check afterwards finds 'p' without a
        // row in parent.
        db.executeScript(QStringLiteral("CREATE TABLE child (parentId TEXT REFERENCES parent(id));"
                                        "INSERT INTO child VALUES ('p');" // parent does not exist yet
                                        "CREATE TABLE parent (id TEXT PRIMARY KEY);"));
    });
    try {
        migrator.migrate(*db);
        FAIL();
    } catch (const SqlError &error) {
        // The extended code tells the final foreign key check apart from an ordinary SQL error in
        // the script.
        EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_FOREIGNKEY);
    }
    EXPECT_TRUE(SqlSchema::definitions(*db).empty());

    // This reuses the same database on purpose: CREATE TABLE child would fail here if the failed
    // attempt had left its table behind. The parent row now arrives last, which is early enough
    // for a check at the end.
    SqlMigrator fixed;
    fixed.registerMigration(QStringLiteral("v1"), [](SqlConnection &db) {
        db.executeScript(QStringLiteral("CREATE TABLE child (parentId TEXT REFERENCES parent(id));"
                                        "INSERT INTO child VALUES ('p');"
                                        "CREATE TABLE parent (id TEXT PRIMARY KEY);"
                                        "INSERT INTO parent VALUES ('p');"));
    });
    EXPECT_NO_THROW(fixed.migrate(*db));
}

TEST(SqlSchema, DefinitionsLeaveOutSqliteOwnTables)
{
    auto db = SqlConnection::open(QStringLiteral(":memory:"), {});
    // AUTOINCREMENT makes SQLite add sqlite_sequence, and UNIQUE adds an automatic index; neither
    // may appear in the definitions.
    db->executeScript(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, k TEXT UNIQUE);"
                                     "CREATE INDEX t_k ON t(k);"
                                     "INSERT INTO t (k) VALUES ('a'), ('b');"));
    const auto before = SqlSchema::definitions(*db);
    db->executeScript(QStringLiteral("ANALYZE; PRAGMA optimize;"));
    // Without this check, the comparison below would also pass if ANALYZE had created no
    // statistics table.
    ASSERT_EQ(db->fetchOne<int64_t>(
                  QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'sqlite_stat1'")),
        1);
    const auto after = SqlSchema::definitions(*db);
    EXPECT_EQ(before, after);
    // The order matters too: the index comes before its table, which is neither creation order nor
    // order by name.
    EXPECT_EQ(names(after), (QStringList { QStringLiteral("t_k"), QStringLiteral("t") }));
}

TEST(SqlSchema, EraseEmptiesTheDatabaseAndKeepsWriteAheadLogging)
{
    QTemporaryDir dir;
    auto db = openFile(dir.filePath(QStringLiteral("e.sqlite")));
    db->executeScript(
        QStringLiteral("CREATE TABLE t (x); INSERT INTO t VALUES (1); CREATE VIEW v AS SELECT x FROM t;"
                       "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END; ANALYZE;"));
    SqlSchema::erase(*db);
    // Counting sqlite_master directly is stricter than asking for the definitions, because it also
    // includes SQLite's own tables, such as the statistics ANALYZE made.
    EXPECT_EQ(db->fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")), 0);
    EXPECT_EQ(db->fetchOne<QString>(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    // Reusing the name t shows that the connection still works after the erase and no longer knows
    // the old table.
    EXPECT_NO_THROW(db->execute(QStringLiteral("CREATE TABLE t (y)")));
}

TEST(SqlMigrator, ErasesWhenTheStoredSchemaDiffers)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.sqlite"));
    auto db = openFile(path);
    CountingMigrator first;
    first.migrator.migrate(*db);
    db->execute(QStringLiteral("INSERT INTO note VALUES ('keep me?')"));

    // Unchanged schema plus statistics: nothing is erased.
    db->executeScript(QStringLiteral("ANALYZE; PRAGMA optimize;"));
    int erasures = 0;
    // Each phase takes a new migrator, so its run counters start at zero while the database keeps
    // its recorded migrations.
    CountingMigrator second;
    second.migrator.setEraseDatabaseOnSchemaChange({ nullptr, [&](SqlConnection &) { ++erasures; } });
    second.migrator.migrate(*db);
    EXPECT_EQ(erasures, 0);
    EXPECT_EQ(db->fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM note")), 1);

    // A column added by hand: the database is saved, erased and migrated afresh.
    db->execute(QStringLiteral("ALTER TABLE note ADD COLUMN extra TEXT"));
    const QString copyPath = dir.filePath(QStringLiteral("saved.sqlite"));
    CountingMigrator third;
    // The callback gets the connection while the old rows are still there, so this is the last
    // moment to copy them.
    third.migrator.setEraseDatabaseOnSchemaChange({ nullptr, [&](SqlConnection &source) {
                                                       ++erasures;
                                                       SqlBackup::copy(source, copyPath);
                                                   } });
    third.migrator.migrate(*db);
    EXPECT_EQ(erasures, 1);
    EXPECT_EQ(third.firstRuns, 2); // once on the comparison database, once after the erase
    EXPECT_EQ(db->fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM note")), 0);
    EXPECT_EQ(db->fetchColumn<QString>(QStringLiteral("SELECT name FROM pragma_table_info('note')")),
        std::vector<QString> { QStringLiteral("text") });

    // The copy holds the rows from before the erase.
    auto copy = SqlConnection::open(copyPath, {});
    EXPECT_EQ(copy->fetchOne<QString>(QStringLiteral("SELECT text FROM note")), QStringLiteral("keep me?"));
    // The source uses write-ahead logging, but its copy reports the rollback journal mode.
    EXPECT_EQ(copy->fetchOne<QString>(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("delete"));
    EXPECT_FALSE(QFile::exists(copyPath + QStringLiteral(".partial")));
}

TEST(SqlMigrator, ErasesWhenAnUnknownMigrationIsRecorded)
{
    auto db = SqlConnection::open(QStringLiteral(":memory:"), {});
    SqlMigrator later;
    later.registerMigration(
        QStringLiteral("v1"), [](SqlConnection &db) { db.execute(QStringLiteral("CREATE TABLE a (x)")); });
    later.registerMigration(
        QStringLiteral("v9"), [](SqlConnection &db) { db.execute(QStringLiteral("CREATE TABLE b (x)")); });
    // The database now records v1 and v9, while the migrator below knows only v1; v9 is what
    // triggers the erase.
    later.migrate(*db);

    SqlMigrator current;
    current.registerMigration(
        QStringLiteral("v1"), [](SqlConnection &db) { db.execute(QStringLiteral("CREATE TABLE a (x)")); });
    bool erased = false;
    current.setEraseDatabaseOnSchemaChange({ nullptr, [&](SqlConnection &) { erased = true; } });
    current.migrate(*db);
    EXPECT_TRUE(erased);
    EXPECT_EQ(SqlMigrator::appliedIdentifiers(*db), QStringList { QStringLiteral("v1") });
    // Table b is gone, so the database was rebuilt from the current migrations rather than merely
    // losing its v9 record.
    EXPECT_EQ(names(SqlSchema::definitions(*db)),
        (QStringList { QStringLiteral("a"), QStringLiteral("tessaly_migrations") }));
}

TEST(SqlMigrator, FailingSaveBeforeEraseKeepsTheDatabase)
{
    auto db = SqlConnection::open(QStringLiteral(":memory:"), {});
    SqlMigrator old;
    old.registerMigration(
        QStringLiteral("v0"), [](SqlConnection &db) { db.execute(QStringLiteral("CREATE TABLE a (x)")); });
    old.migrate(*db);
    SqlMigrator current;
    current.registerMigration(QStringLiteral("v1"), [](SqlConnection &) {});
    current.setEraseDatabaseOnSchemaChange(
        { nullptr, [](SqlConnection &) { throw std::runtime_error("disk full"); } });
    // The callback's exception reaches the caller of migrate, and v0 is still recorded afterwards,
    // so a failed save stops the process before anything is erased.
    EXPECT_THROW(current.migrate(*db), std::runtime_error);
    EXPECT_EQ(SqlMigrator::appliedIdentifiers(*db), QStringList { QStringLiteral("v0") });
}

TEST(SqlBackup, CopyOfAnInMemoryDatabaseOpensWithItsRows)
{
    QTemporaryDir dir;
    auto db = SqlConnection::open(QStringLiteral(":memory:"), {});
    db->executeScript(QStringLiteral("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2), (3);"));
    const QString path = dir.filePath(QStringLiteral("copy.sqlite"));
    SqlBackup::copy(*db, path);
    auto copy = SqlConnection::open(path, {});
    // The sum 1 + 2 + 3 = 6 confirms the rows themselves, not just the table, reached the file.
    EXPECT_EQ(copy->fetchOne<int64_t>(QStringLiteral("SELECT SUM(x) FROM t")), 6);
    EXPECT_THROW(SqlBackup::copy(*db, dir.filePath(QStringLiteral("missing/folder/copy.sqlite"))), SqlError);
}

TEST(SqlMigrator, SecondConnectionOnANewFileWaitsAndFindsTheWorkDone)
{
    // Two connections migrate one new file at once. The first is held inside its first
    // migration until the second has run into its lock; the second must then find the
    // migrations applied rather than apply them again ("table already exists").
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.sqlite"));
    auto first = openFile(path);
    auto second = openFile(path);

    struct Waiting {
        std::mutex mutex;
        std::condition_variable changed;
        bool secondBlocked = false;
    } waiting;
    // The second connection reports the first time it finds the database locked, then keeps
    // retrying as the busy timeout would.
    sqlite3_busy_handler(
        second->handle(),
        [](void *context, int) {
            auto *w = static_cast<Waiting *>(context);
            {
                // The flag is set under the mutex so that the waiting thread cannot miss the
                // change between testing its predicate and going to sleep.
                std::lock_guard lock(w->mutex);
                w->secondBlocked = true;
            }
            w->changed.notify_all();
            std::this_thread::yield();
            return 1;
        },
        &waiting);

    const QString schema = QStringLiteral("CREATE TABLE parent (id TEXT PRIMARY KEY)");
    std::thread secondThread;
    // An exception leaving a thread function would terminate the process, so it is stored here and
    // checked after the join.
    std::exception_ptr secondFailure;
    int secondRuns = 0;
    SqlMigrator secondMigrator;
    secondMigrator.registerMigration(QStringLiteral("v1"), [&](SqlConnection &db) {
        ++secondRuns;
        db.execute(schema);
    });
    SqlMigrator firstMigrator;
    firstMigrator.registerMigration(QStringLiteral("v1"), [&](SqlConnection &db) {
        db.execute(schema);
        // Started from inside the migration, the second thread meets a database on which the first
        // connection already holds its write lock.
        secondThread = std::thread([&] {
            try {
                secondMigrator.migrate(*second);
            } catch (...) {
                secondFailure = std::current_exception();
            }
        });
        // A bound only against a broken build: the second thread blocks at once.
        std::unique_lock lock(waiting.mutex);
        // Waiting releases the mutex, so the busy handler can take it. The predicate also covers a
        // notification sent before the wait began. A timeout is not reported here but by the
        // secondBlocked check at the end.
        waiting.changed.wait_for(lock, std::chrono::seconds(30), [&] { return waiting.secondBlocked; });
    });
    firstMigrator.migrate(*first);
    // The second thread can finish only after migrate above has released the lock. Joining first
    // also makes it valid to read secondRuns and secondFailure, which are not atomic.
    secondThread.join();

    EXPECT_TRUE(waiting.secondBlocked);
    EXPECT_FALSE(secondFailure);
    // Zero runs show that the second migrator looks at the recorded identifiers once it has the
    // lock, instead of relying on what it saw before waiting.
    EXPECT_EQ(secondRuns, 0);
    EXPECT_EQ(SqlMigrator::appliedIdentifiers(*second), QStringList { QStringLiteral("v1") });
}

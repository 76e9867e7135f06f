/*
 * Exercises SqlConnection and SqlStatement against real SQLite databases: binding and reading
 * values, error codes, transactions, custom functions, read recording and large statements. Most
 * tests build a small schema in a private in-memory database, run SQL through one connection, then
 * read the result back with count, a fetch call or a stepped statement. Failures are expected as
 * SqlError, whose codes are compared with SQLite's own constants. The tests that need a file on
 * disk make it in a temporary directory.
 */
#include "Persistence/Sql/SqlConnection.h"

#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace tessaly;

namespace {

// SQLite gives each ":memory:" connection a database of its own, which lasts as long as that
// connection. A test therefore has to do its setup and its checks through the one pointer it got
// here.
std::unique_ptr<SqlConnection> memory()
{
    return SqlConnection::open(QStringLiteral(":memory:"), {});
}

// The table name is joined into the SQL because SQLite cannot bind an identifier, so pass fixed
// names only. COUNT(*) gives 0 for an empty table; -1 stands for no value at all and so cannot
// pass for a real count.
int64_t count(SqlConnection &db, const QString &table)
{
    return db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM ") + table).value_or(-1);
}

} // namespace

// Connections open with SQLite's memory statistics off: with them, every allocation of every
// connection in the process takes one lock, and the threads writing two databases wait on it.
// (ctest runs each test in a process of its own, whose first connection is this one.)
TEST(SqlConnection, OpensWithTheProcessWideMemoryStatisticsOff)
{
    auto db = memory();
    db->execute(QStringLiteral("CREATE TABLE t (s TEXT)"));
    db->execute(QStringLiteral("INSERT INTO t VALUES (printf('%.*c', 10000, 'x'))"));
    EXPECT_EQ(count(*db, QStringLiteral("t")), 1);
    // The connection is still open and has just built and stored a text of 10,000 characters, so a
    // zero here means that memory is not being counted, not that none is in use.
    EXPECT_EQ(sqlite3_memory_used(), 0);
}

TEST(SqlConnection, BindsAndReadsEveryKindOfValue)
{
    auto db = memory();
    db->execute(
        QStringLiteral("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, f BOOLEAN, n TEXT, u TEXT)"));
    const QUuid id = QUuid::fromString(QStringLiteral("{6f1c1a4e-2b0a-4c47-9d55-3f3a2b1c0d9e}"));
    // The values are chosen to expose lossy conversions. 1 << 40 is 1,099,511,627,776 and would
    // not survive 32 bits, the text has letters outside ASCII, and the blob starts with a zero
    // byte and ends with one that is not valid UTF-8. Its explicit length of 3 is needed, as the
    // literal would otherwise end at that first zero. The empty optional has to arrive as NULL.
    db->execute(QStringLiteral("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?)"), int64_t(1) << 40, 2.5,
        QStringLiteral("Grüße"), QByteArray("\x00\x01\xff", 3), true, std::optional<QString>(), id);

    SqlStatement row = db->query(QStringLiteral("SELECT * FROM t"));
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.column<int64_t>(0), int64_t(1) << 40);
    EXPECT_DOUBLE_EQ(row.column<double>(QStringLiteral("r")), 2.5);
    EXPECT_EQ(row.column<QString>(QStringLiteral("S")), QStringLiteral("Grüße")); // names ignore case
    EXPECT_EQ(row.column<QByteArray>(3), QByteArray("\x00\x01\xff", 3));
    EXPECT_TRUE(row.column<bool>(QStringLiteral("f")));
    EXPECT_EQ(row.column<std::optional<QString>>(QStringLiteral("n")), std::nullopt);
    EXPECT_EQ(row.column<std::optional<int64_t>>(0), int64_t(1) << 40);
    // A QUuid is stored as upper-case text without braces, although it was parsed from lower case
    // with braces. SQLite compares text by its bytes by default, so a change of this form would
    // stop lookups from matching rows already written.
    EXPECT_EQ(row.column<QString>(6), QStringLiteral("6F1C1A4E-2B0A-4C47-9D55-3F3A2B1C0D9E"));
    EXPECT_EQ(row.columnType(3), SqlValue::Type::Blob);
    EXPECT_EQ(row.value(2), SqlValue(QStringLiteral("Grüße")));
    EXPECT_THROW(row.columnIndex(QStringLiteral("missing")), SqlError);
    EXPECT_FALSE(row.step());
}

TEST(SqlConnection, EmptyBlobIsNotNullAndNamedParametersBind)
{
    auto db = memory();
    SqlStatement statement = db->prepare(QStringLiteral("SELECT typeof(:blob), :text || '!'"));
    // SQLite tells a blob of length zero from NULL, and typeof makes the difference visible: it
    // would answer "null" if the empty array were bound as NULL.
    statement.bindNamed(":blob", QByteArray());
    statement.bindNamed(":text", QStringLiteral("hi"));
    ASSERT_TRUE(statement.step());
    EXPECT_EQ(statement.text(0), QStringLiteral("blob"));
    EXPECT_EQ(statement.text(1), QStringLiteral("hi!"));
    EXPECT_THROW(statement.bindNamed(":nope", 1), SqlError);
}

TEST(SqlConnection, UniqueViolationCarriesExtendedCode)
{
    auto db = memory();
    db->execute(QStringLiteral("CREATE TABLE t (k TEXT NOT NULL UNIQUE)"));
    db->execute(QStringLiteral("INSERT INTO t VALUES ('a')"));
    try {
        db->execute(QStringLiteral("INSERT INTO t VALUES ('a')"));
        FAIL() << "expected a constraint error";
    } catch (const SqlError &error) {
        // An extended code keeps the primary code in its low byte: 2067 is 8 * 256 + 19, and 19 is
        // SQLITE_CONSTRAINT. That is why code() and extendedCode() can both be checked on one
        // error.
        EXPECT_EQ(error.extendedCode(), 2067);
        EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_UNIQUE);
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
        EXPECT_EQ(error.sql(), QStringLiteral("INSERT INTO t VALUES ('a')"));
        EXPECT_TRUE(error.message().contains(QStringLiteral("UNIQUE")));
    }
}

TEST(SqlConnection, ForeignKeysAreEnforced)
{
    auto db = memory();
    // SQLite by default parses REFERENCES clauses without enforcing them, and the switch belongs
    // to the connection. Both the refused insert and the cascade below depend on the connection
    // having it on.
    db->executeScript(QStringLiteral("CREATE TABLE p (id TEXT PRIMARY KEY);"
                                     "CREATE TABLE c (pid TEXT REFERENCES p(id) ON DELETE CASCADE);"
                                     "INSERT INTO p VALUES ('x'); INSERT INTO c VALUES ('x');"));
    try {
        db->execute(QStringLiteral("INSERT INTO c VALUES ('missing')"));
        FAIL();
    } catch (const SqlError &error) {
        EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_FOREIGNKEY);
    }
    db->execute(QStringLiteral("DELETE FROM p"));
    // The refused row was never stored, so the child table held just 'x', which the cascade
    // removed along with its parent.
    EXPECT_EQ(count(*db, QStringLiteral("c")), 0);
}

TEST(SqlConnection, TransactionRollsBackOnException)
{
    auto db = memory();
    db->execute(QStringLiteral("CREATE TABLE t (k TEXT UNIQUE)"));
    // The first insert succeeds and only the second breaks UNIQUE. The count of 0 below thus shows
    // that the whole transaction was undone, since SQLite by itself would undo just the failing
    // statement.
    EXPECT_THROW(db->inTransaction([&] {
        db->execute(QStringLiteral("INSERT INTO t VALUES ('a')"));
        db->execute(QStringLiteral("INSERT INTO t VALUES ('a')"));
    }),
        SqlError);
    EXPECT_FALSE(db->isInTransaction());
    EXPECT_EQ(count(*db, QStringLiteral("t")), 0);

    // An exception that has nothing to do with SQL must roll back too, and must reach the caller
    // with its own type.
    EXPECT_THROW(db->inTransaction([&] {
        db->execute(QStringLiteral("INSERT INTO t VALUES ('b')"));
        throw std::runtime_error("caller gave up");
    }),
        std::runtime_error);
    EXPECT_EQ(count(*db, QStringLiteral("t")), 0);

    // The callable's result is passed through inTransaction. The row id is 1 because both earlier
    // attempts were rolled back, and SQLite numbers the first row of an empty table 1.
    const int64_t inserted = db->inTransaction([&] {
        db->execute(QStringLiteral("INSERT INTO t VALUES ('c')"));
        return db->lastInsertRowId();
    });
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(count(*db, QStringLiteral("t")), 1);
}

TEST(SqlConnection, SavepointRollbackKeepsOuterTransaction)
{
    auto db = memory();
    db->execute(QStringLiteral("CREATE TABLE t (k TEXT UNIQUE)"));
    db->inTransaction([&] {
        db->execute(QStringLiteral("INSERT INTO t VALUES ('outer')"));
        // The duplicate is of a row inserted before the savepoint. 'inner' went in without error,
        // so only rolling back to the savepoint can remove it, while 'outer' and the surrounding
        // transaction have to survive.
        EXPECT_THROW(db->inSavepoint([&] {
            db->execute(QStringLiteral("INSERT INTO t VALUES ('inner')"));
            db->execute(QStringLiteral("INSERT INTO t VALUES ('outer')")); // violates UNIQUE
        }),
            SqlError);
        EXPECT_TRUE(db->isInTransaction());
        // Savepoints may nest; the row written in the innermost one is kept once both have ended
        // normally.
        db->inSavepoint([&] {
            db->inSavepoint([&] { db->execute(QStringLiteral("INSERT INTO t VALUES ('nested')")); });
        });
    });
    EXPECT_EQ(db->fetchColumn<QString>(QStringLiteral("SELECT k FROM t ORDER BY rowid")),
        (std::vector<QString> { QStringLiteral("outer"), QStringLiteral("nested") }));
}

TEST(SqlConnection, RefusesSecondStatementButAllowsTrailingComment)
{
    auto db = memory();
    // SQLite compiles just the first statement of a text and hands back the rest, so without this
    // refusal the second SELECT would be dropped silently.
    EXPECT_THROW(db->prepare(QStringLiteral("SELECT 1; SELECT 2")), SqlError);
    EXPECT_EQ(db->fetchOne<int>(QStringLiteral("SELECT 1; -- done")), 1);
}

TEST(SqlConnection, OpeningAFileThatIsNotADatabaseFailsAndLeavesItAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("junk.sqlite"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The content matters: SQLite takes an empty file for a new database, whereas these bytes lack
    // the header that a database file begins with.
    const QByteArray junk(4096, 'x');
    file.write(junk);
    file.close();
    SqlConnection::Options options;
    // Switching a database to write-ahead logging changes its header, so this option would make a
    // careless open write to the file.
    options.writeAheadLog = true;
    try {
        SqlConnection::open(path, options);
        FAIL();
    } catch (const SqlError &error) {
        EXPECT_EQ(error.code(), SQLITE_NOTADB);
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), junk);
}

TEST(SqlConnection, CustomFunctionsReadArgumentsAndReportErrors)
{
    auto db = memory();
    db->createFunction(QStringLiteral("describe"), 1, [](const SqlFunctionArguments &args) -> SqlValue {
        switch (args.type(0)) {
        case SqlValue::Type::Null:
            return {};
        case SqlValue::Type::Integer:
            return args.int64(0) * 2;
        case SqlValue::Type::Real:
            return args.real(0) / 2;
        case SqlValue::Type::Text:
            return args.text(0).toUpper();
        case SqlValue::Type::Blob:
            return QByteArray(args.bytes(0).toByteArray()).append('!');
        }
        return {};
    });
    // A C++ exception must not unwind through SQLite's C code. It has to be caught at the callback
    // and turned into an SQL error that still carries its message, as checked below.
    db->createFunction(QStringLiteral("boom"), 0,
        [](const SqlFunctionArguments &) -> SqlValue { throw std::runtime_error("boom failed"); });
    EXPECT_EQ(db->fetchOne<int64_t>(QStringLiteral("SELECT describe(21)")), 42);
    EXPECT_EQ(db->fetchOne<double>(QStringLiteral("SELECT describe(5.0)")), 2.5);
    // SQLite's built-in upper() changes ASCII letters only, so the capital Ä shows that the text
    // reached Qt and came back intact.
    EXPECT_EQ(db->fetchOne<QString>(QStringLiteral("SELECT describe('äb')")), QStringLiteral("ÄB"));
    EXPECT_EQ(db->fetchOne<QByteArray>(QStringLiteral("SELECT describe(x'00')")), QByteArray("\x00!", 2));
    EXPECT_EQ(db->fetchOne<QString>(QStringLiteral("SELECT describe(NULL)")), std::nullopt);
    // The function was registered for one argument, so a call with two finds no match.
    EXPECT_THROW(db->fetchOne<int>(QStringLiteral("SELECT describe(1, 2)")), SqlError);
    try {
        db->fetchOne<int>(QStringLiteral("SELECT boom()"));
        FAIL();
    } catch (const SqlError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("boom failed")));
    }
    // Deterministic functions may appear in index expressions.
    db->execute(QStringLiteral("CREATE TABLE t (x TEXT)"));
    EXPECT_NO_THROW(db->execute(QStringLiteral("CREATE INDEX t_describe ON t(describe(x))")));
}

TEST(SqlConnection, RecordsTablesAndColumnsItReads)
{
    auto db = memory();
    db->executeScript(QStringLiteral("CREATE TABLE a (x, y, z); CREATE TABLE b (p, q);"));
    SqlRegion region;
    db->startRecordingReads(&region);
    db->fetchOne<int>(QStringLiteral("SELECT x FROM a WHERE y = 1"));
    db->fetchOne<int>(QStringLiteral("SELECT COUNT(*) FROM b"));
    db->stopRecordingReads();
    EXPECT_TRUE(region.containsColumn(QStringLiteral("a"), QStringLiteral("x")));
    // y is used only in the WHERE clause, yet it counts as read, because a change to it can change
    // the result.
    EXPECT_TRUE(region.containsColumn(QStringLiteral("a"), QStringLiteral("y")));
    EXPECT_FALSE(region.containsColumn(QStringLiteral("a"), QStringLiteral("z")));
    // COUNT(*) names no column but depends on every row, so the region has to cover the whole
    // table.
    EXPECT_TRUE(region.containsWholeTable(QStringLiteral("b")));

    // A cached statement replays what it read when it is reused.
    SqlRegion again;
    // Prepares the statement before recording starts, so that the call below finds it in the
    // cache.
    db->cachedStatement(QStringLiteral("SELECT z FROM a"));
    db->startRecordingReads(&again);
    db->cachedStatement(QStringLiteral("SELECT z FROM a")).step();
    db->stopRecordingReads();
    EXPECT_TRUE(again.containsColumn(QStringLiteral("a"), QStringLiteral("z")));
    EXPECT_FALSE(again.containsTable(QStringLiteral("b")));
}

TEST(SqlConnection, BindsAListOfValuesForAnInList)
{
    auto db = memory();
    db->executeScript(
        QStringLiteral("CREATE TABLE t (k TEXT); INSERT INTO t VALUES ('a'), ('b'), ('c'), ('d');"));
    const QStringList wanted { QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("z") };
    SqlStatement statement = db->prepare(QStringLiteral("SELECT k FROM t WHERE k IN (%1) ORDER BY k")
                                             .arg(SqlStatement::placeholders(int(wanted.size()))));
    // SQLite numbers parameters from 1. Three wanted values give three placeholders, filled as
    // parameters 1 to 3; 'z' matches no row and simply adds nothing.
    statement.bindRange(1, wanted);
    QStringList found;
    while (statement.step())
        found.append(statement.text(0));
    EXPECT_EQ(found, (QStringList { QStringLiteral("b"), QStringLiteral("d") }));
    EXPECT_EQ(SqlStatement::placeholders(0), QString());
}

// A statement that changes megabytes of pages inside a transaction (dropping the index of a large
// library in a migration, a large batch of rows) keeps the old pages in its statement journal.
// With SQLite 3.40 a journal held in memory past a few hundred KiB ended such a statement with
// "database or disk is full", and a library that met it at its migration opened as an empty one.
TEST(SqlConnection, AStatementChangingMegabytesInATransactionEndsWell)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto db = SqlConnection::open(dir.filePath(QStringLiteral("large.sqlite")), {});
    db->execute(QStringLiteral("PRAGMA journal_mode=WAL"));
    db->execute(QStringLiteral("CREATE TABLE t (x BLOB)"));
    db->execute(QStringLiteral("CREATE INDEX t_x ON t (x)"));
    // Each run adds 50,000 rows of 200 random bytes, about 10 MB, and the index holds those bytes
    // again. Random keys land all over the index, so an insert touches many of its existing pages.
    const QString rows = QStringLiteral("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 50000) "
                                        "INSERT INTO t SELECT randomblob(200) FROM c");
    db->execute(rows);
    // The explicit transaction is essential: a statement inside one must be undoable on its own,
    // which is what the statement journal is for.
    db->execute(QStringLiteral("BEGIN"));
    EXPECT_NO_THROW(db->execute(QStringLiteral("DROP INDEX t_x")));
    EXPECT_NO_THROW(db->execute(QStringLiteral("CREATE INDEX t_x ON t (x)")));
    EXPECT_NO_THROW(db->execute(rows));
    db->execute(QStringLiteral("COMMIT"));
    EXPECT_EQ(count(*db, QStringLiteral("t")), 100000);
}

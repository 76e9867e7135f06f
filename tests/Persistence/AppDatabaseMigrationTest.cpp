#include "AppDatabaseTestSupport.h"

#include "Persistence/AppDatabaseSchema.h"
#include "Persistence/Sql/SqlMigrator.h"
#include "Persistence/Sql/SqlSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

std::vector<SqlSchema::Definition> schemaOf(TempLibrary &library)
{
    return library.read([](SqlConnection &c) { return SqlSchema::definitions(c); });
}

QStringList backupsIn(const QString &folder)
{
    return QDir(folder).entryList({ QStringLiteral("*-before-erase-*") }, QDir::Files);
}

int64_t screenshotsIn(const QString &path)
{
    auto connection = SqlConnection::open(path, {});
    return connection->fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM screenshot")).value_or(-1);
}

// A library holding one screenshot, changed by `change` outside the program, then relaunched.
void expectErasedAfter(const char *what, const QString &change)
{
    SCOPED_TRACE(what);
    TempLibrary library;
    library.insert(sampleScreenshot(1));
    const auto original = schemaOf(library);
    library.write([change](SqlConnection &c) { c.executeScript(change); });
    library.close();

    PersistenceLogCapture log;
    library.open();
    EXPECT_EQ(library.count(QStringLiteral("SELECT COUNT(*) FROM screenshot")), 0);
    EXPECT_EQ(schemaOf(library), original);
    const QStringList backups = backupsIn(library.folder());
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(screenshotsIn(QDir(library.folder()).filePath(backups[0])), 1);
    const auto messages = log.taken();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, QtCriticalMsg);
    EXPECT_TRUE(messages[0].text.contains(backups[0]));
}

} // namespace

TEST(AppDatabaseOpen, MissingFileIsCreatedWithoutTablesUntilMigrated)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tessaly.sqlite"));
    auto db = wait(AppDatabase::open(path));
    EXPECT_TRUE(QFileInfo::exists(path));
    const auto tables = [&] {
        return wait(db->dbWriter().read([](SqlConnection &c) {
            return *c.fetchOne<int64_t>(
                QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' "
                               "AND name NOT LIKE 'sqlite%'"));
        }));
    };
    EXPECT_EQ(tables(), 0);
    db->migrate();
    EXPECT_GT(tables(), 0);
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("-wal")));
}

TEST(AppDatabaseOpen, FileThatIsNoDatabaseFailsAndStaysUntouched)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tessaly.sqlite"));
    const QByteArray junk = QByteArray("this is not a database, only text").repeated(200);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(junk);
    }
    EXPECT_THROW(wait(AppDatabase::open(path)), SqlError);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), junk);
}

TEST(AppDatabaseMigrate, SecondMigrateChangesNothing)
{
    TempLibrary library;
    library.insert(sampleScreenshot(1));
    const auto before = schemaOf(library);
    const auto applied = library.read([](SqlConnection &c) { return SqlMigrator::appliedIdentifiers(c); });
    EXPECT_EQ(applied,
        (QStringList { QStringLiteral("v1"), QStringLiteral("v2"), QStringLiteral("v3"), QStringLiteral("v4"),
            QStringLiteral("v5"), QStringLiteral("v6") }));
    library.db().migrate();
    library.open();
    EXPECT_EQ(schemaOf(library), before);
    EXPECT_EQ(library.count(QStringLiteral("SELECT COUNT(*) FROM screenshot")), 1);
    EXPECT_TRUE(backupsIn(library.folder()).isEmpty());
}

TEST(AppDatabaseMigrate, StatisticsFromOptimizeDoNotEraseOnRelaunch)
{
    TempLibrary library;
    for (int n = 1; n <= 3; ++n)
        library.insert(sampleScreenshot(n));
    library.write([](SqlConnection &c) {
        c.executeScript(QStringLiteral("ANALYZE"));
        c.executeScript(QStringLiteral("PRAGMA optimize"));
    });
    EXPECT_EQ(
        library.count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'sqlite_stat1'")), 1);
    library.close();
    library.open();
    library.close();
    library.open();
    EXPECT_EQ(library.count(QStringLiteral("SELECT COUNT(*) FROM screenshot")), 3);
    EXPECT_TRUE(backupsIn(library.folder()).isEmpty());
}

TEST(AppDatabaseMigrate, SchemaChangedByHandIsSavedThenErasedAndRecreated)
{
    expectErasedAfter("index dropped", QStringLiteral("DROP INDEX screenshot_ocrIndexed"));
    expectErasedAfter("column added", QStringLiteral("ALTER TABLE screenshot ADD COLUMN extra TEXT"));
    expectErasedAfter("trigger changed",
        QStringLiteral("DROP TRIGGER __screenshot_fts_ad;"
                       "CREATE TRIGGER __screenshot_fts_ad AFTER DELETE ON screenshot BEGIN "
                       "DELETE FROM screenshot_fts WHERE rowid = old.rowid; END"));
    expectErasedAfter("unknown migration recorded",
        QStringLiteral("INSERT INTO tessaly_migrations (identifier) VALUES ('v99')"));
}

namespace {

// A library as a build that knew only "v1" left it: its migration alone, then rows of every
// kind the later indexes select among.
void writeFirstVersionLibrary(TempLibrary &library, const std::vector<Screenshot> &rows)
{
    library.close();
    for (const char *suffix : { "", "-wal", "-shm" })
        QFile::remove(library.path() + QLatin1String(suffix));
    auto connection = SqlConnection::open(library.path(), {});
    AppDatabase::prepareConnection(*connection);
    SqlMigrator migrator;
    migrator.registerMigration(QStringLiteral("v1"), &AppDatabaseSchema::migrateV1);
    migrator.migrate(*connection);
    connection->inTransaction([&] {
        for (const Screenshot &row : rows)
            ScreenshotRow::insert(*connection, row);
    });
}

QStringList indexesOf(TempLibrary &library)
{
    return library.read([](SqlConnection &c) {
        QStringList names;
        for (const SqlSchema::Definition &definition : SqlSchema::definitions(c))
            if (definition.type == QLatin1String("index"))
                names.append(definition.name);
        return names;
    });
}

const QByteArray sampleEmbedding("\x00\x00\x80\x3f\x00\x00\x00\x00", 8);

// Six rows: 2 private, 3 trashed, 4 to 6 with an embedding (so 4 visible, 3 with an embedding).
std::vector<Screenshot> mixedRows()
{
    std::vector<Screenshot> rows;
    for (int n = 1; n <= 6; ++n) {
        Screenshot row = sampleScreenshot(n);
        row.isPrivate = n == 2;
        if (n == 3)
            row.trashedAt = utc("2025-04-01 00:00:00.000");
        if (n >= 4)
            row.sentenceEmbedding = sampleEmbedding;
        rows.push_back(row);
    }
    return rows;
}

} // namespace

TEST(AppDatabaseMigrate, FirstVersionLibraryKeepsEveryRowAndGainsTheLaterIndexes)
{
    TempLibrary library;
    writeFirstVersionLibrary(library, mixedRows());

    PersistenceLogCapture log;
    library.open();
    EXPECT_EQ(library.count(QStringLiteral("SELECT COUNT(*) FROM screenshot")), 6);
    EXPECT_TRUE(backupsIn(library.folder()).isEmpty());
    // The only thing said at open is the tightening of the file modes the test's plain SQLite
    // left readable by others: nothing about erasing.
    for (const QString &text : log.texts())
        EXPECT_TRUE(text.contains(QStringLiteral("readable by other users"))) << text.toStdString();
    EXPECT_EQ(library.read([](SqlConnection &c) { return SqlMigrator::appliedIdentifiers(c); }),
        (QStringList { QStringLiteral("v1"), QStringLiteral("v2"), QStringLiteral("v3"), QStringLiteral("v4"),
            QStringLiteral("v5"), QStringLiteral("v6") }));
    const QStringList indexes = indexesOf(library);
    for (const QString &name : AppDatabaseSchema::laterIndexNames())
        EXPECT_TRUE(indexes.contains(name)) << qPrintable(name);
    EXPECT_FALSE(indexes.contains(QLatin1String(AppDatabaseSchema::retiredEmbeddingsIndex)));
    // The partial indexes hold the visible rows, and the ids of those with an embedding.
    EXPECT_EQ(library.count(QStringLiteral("SELECT COUNT(*) FROM screenshot INDEXED BY screenshot_visible "
                                           "WHERE trashedAt IS NULL AND NOT isPrivate")),
        4);
    EXPECT_EQ(library.count(QStringLiteral(
                  "SELECT COUNT(*) FROM screenshot INDEXED BY screenshot_visible_embedded WHERE trashedAt IS "
                  "NULL AND isPrivate = 0 AND sentenceEmbedding IS NOT NULL")),
        3);
    // The counts of "v3" start from the rows present: 4 visible ones.
    EXPECT_EQ(library.count(QStringLiteral("SELECT SUM(visible) FROM screenshot_visible_count")), 4);
    EXPECT_EQ(wait(library.db().fetchWindow({}, {}, {}, {}, {}, {}, 1)).totalCount, 4);

    // Relaunching the upgraded library changes nothing either.
    library.close();
    library.open();
    EXPECT_EQ(library.count(QStringLiteral("SELECT COUNT(*) FROM screenshot")), 6);
    EXPECT_TRUE(backupsIn(library.folder()).isEmpty());
}

TEST(AppDatabaseMigrate, LibraryWithTheIndexOfVisibleEmbeddingsLosesItAndStillFindsSimilarRows)
{
    const std::vector<Screenshot> rows = mixedRows();
    TempLibrary library;
    writeFirstVersionLibrary(library, rows);
    {
        // The index as earlier builds made it in "v2".
        auto connection = SqlConnection::open(library.path(), {});
        connection->executeScript(
            QStringLiteral("CREATE INDEX screenshot_visible_embedding ON screenshot(id, trashedAt, "
                           "isPrivate, sentenceEmbedding) "
                           "WHERE trashedAt IS NULL AND isPrivate = 0 AND sentenceEmbedding IS NOT NULL"));
    }

    library.open();
    const QStringList indexes = indexesOf(library);
    EXPECT_FALSE(indexes.contains(QLatin1String(AppDatabaseSchema::retiredEmbeddingsIndex)));
    EXPECT_TRUE(indexes.contains(QLatin1String(AppDatabaseSchema::visibleEmbeddedIndex)));
    EXPECT_TRUE(backupsIn(library.folder()).isEmpty());
    // The three visible rows with an embedding, equally similar, in id order.
    std::vector<QUuid> expected { rows[3].id(), rows[4].id(), rows[5].id() };
    std::sort(expected.begin(), expected.end(),
        [](const QUuid &a, const QUuid &b) { return uuidText(a) < uuidText(b); });
    EXPECT_EQ(library.read([](SqlConnection &c) {
        return AppDatabase::similarScreenshotIDs(c, sampleEmbedding, 0.5, 10);
    }),
        expected);
}

TEST(AppDatabaseMigrate, ObjectsTheFirstMigrationDidNotMakeDoNotCount)
{
    // Only what "v1" creates is compared: objects of others, and a "v2" index that went missing
    // or differs (slower, not a changed "v1"), keep the library.
    for (const char *change : { "CREATE TABLE unrelated (x)", "DROP INDEX screenshot_visible_embedded",
             "DROP INDEX screenshot_visible; CREATE INDEX screenshot_visible ON screenshot(createdAt)" }) {
        SCOPED_TRACE(change);
        TempLibrary library;
        library.insert(sampleScreenshot(1));
        library.write([change](SqlConnection &c) { c.executeScript(QString::fromLatin1(change)); });
        library.close();
        library.open();
        EXPECT_EQ(library.count(QStringLiteral("SELECT COUNT(*) FROM screenshot")), 1);
        EXPECT_TRUE(backupsIn(library.folder()).isEmpty());
    }
}

namespace {

int64_t userVersion(TempLibrary &library)
{
    return library.read([](SqlConnection &c) { return *c.fetchOne<int64_t>(QStringLiteral("PRAGMA user_version")); });
}

// The search name of the screenshot's row.
std::optional<QString> searchName(TempLibrary &library, const QUuid &id)
{
    return library.read([id](SqlConnection &c) -> std::optional<QString> {
        SqlStatement row
            = c.query(QStringLiteral("SELECT screenshot_fts.generatedName FROM screenshot_fts JOIN screenshot "
                                     "ON screenshot.rowid = screenshot_fts.rowid WHERE screenshot.id = ?"),
                uuidText(id));
        if (!row.step())
            throw std::runtime_error("no search row");
        if (row.isNull(0))
            return std::nullopt;
        return row.text(0);
    });
}

} // namespace

// A library from a build that did not mark its search names as complete: the launch names
// every unnamed row it can, and marks the library so that later launches skip the search.
TEST(AppDatabaseMigrate, BackfillNamesSearchRowsWithoutNameOnceThenMarksTheLibrary)
{
    TempLibrary library;
    const Screenshot s = sampleScreenshot(1);
    const Screenshot undated = sampleScreenshot(2);
    library.insert(s);
    library.insert(undated);
    library.write([&undated](SqlConnection &c) {
        // A date the name cannot be made from (written outside the program).
        c.execute(QStringLiteral("UPDATE screenshot SET createdAt = 'someday' WHERE id = ?"),
            uuidText(undated.id()));
        c.execute(QStringLiteral("UPDATE screenshot_fts SET generatedName = NULL"));
        c.execute(QStringLiteral("PRAGMA user_version = 0"));
    });
    library.db().migrate();
    EXPECT_EQ(searchName(library, s.id()), Screenshot::fallbackTitle(s.createdAt));
    EXPECT_EQ(searchName(library, undated.id()), std::nullopt);
    EXPECT_EQ(userVersion(library), AppDatabaseSchema::searchNamesCompleteVersion);
}

// A marked library is not searched again at launch: an unnamed row planted behind the
// program's back stays as it is, and so does the mark.
TEST(AppDatabaseMigrate, MarkedLibraryIsNotSearchedForUnnamedRowsAtLaunch)
{
    TempLibrary library;
    EXPECT_EQ(userVersion(library), AppDatabaseSchema::searchNamesCompleteVersion);
    const Screenshot s = sampleScreenshot(1);
    library.insert(s);
    library.write([](SqlConnection &c) {
        c.execute(QStringLiteral("UPDATE screenshot_fts SET generatedName = NULL"));
    });
    library.close();
    library.open();
    EXPECT_EQ(searchName(library, s.id()), std::nullopt);
    EXPECT_EQ(userVersion(library), AppDatabaseSchema::searchNamesCompleteVersion);
}

TEST(AppDatabaseInMemory, TwoDatabasesAreIndependentAndLeaveNoFile)
{
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    auto first = AppDatabase::inMemory();
    auto second = AppDatabase::inMemory();
    wait(first->dbWriter().write([](SqlConnection &c) { ScreenshotRow::insert(c, sampleScreenshot(1)); }));
    EXPECT_EQ(wait(first->screenshotCount()), 1);
    EXPECT_EQ(wait(second->screenshotCount()), 0);
    second->migrate();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QDir::setCurrent(before);
}

TEST(AppDatabaseLifecycle, ReaderOpenedLateHasTheSqlFunctions)
{
    TempLibrary library;
    library.reopen();
    const double similarity = library.read([](SqlConnection &c) {
        const QByteArray v("\x00\x00\x80\x3f\x00\x00\x00\x00", 8); // (1, 0)
        return *c.fetchOne<double>(QStringLiteral("SELECT tessalyCosineSimilarity(?, ?)"), v, v);
    });
    EXPECT_DOUBLE_EQ(similarity, 1.0);
    EXPECT_EQ(library.read([](SqlConnection &c) {
        return *c.fetchOne<QString>(
            QStringLiteral("SELECT tessalyLower('ABC') || tessalyFoldTags('[\"X\"]')"));
    }),
        QStringLiteral("abcx"));
}

TEST(AppDatabaseLifecycle, ScreenshotCountIncludesTrashedAndPrivateRows)
{
    TempLibrary library;
    Screenshot trashed = sampleScreenshot(1);
    trashed.trashedAt = utc("2025-04-01 00:00:00.000");
    Screenshot hidden = sampleScreenshot(2);
    hidden.isPrivate = true;
    library.insert(trashed);
    library.insert(hidden);
    library.insert(sampleScreenshot(3));
    EXPECT_EQ(wait(library.db().screenshotCount()), 3);
}

TEST(AppDatabaseLifecycle, LogsUnderThePersistenceCategory)
{
    EXPECT_STREQ(AppDatabase::logger().categoryName(), "halvrn7.tessaly.persistence");
}

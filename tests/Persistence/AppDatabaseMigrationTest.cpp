#include "AppDatabaseTestSupport.h"

#include "Persistence/AppDatabaseSchema.h"
#include "Persistence/Sql/SqlMigrator.h"
#include "Persistence/Sql/SqlSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>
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
            QStringLiteral("v5"), QStringLiteral("v6"), QStringLiteral("v7") }));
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
            QStringLiteral("v5"), QStringLiteral("v6"), QStringLiteral("v7") }));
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

namespace {

// Rows with recognised text and lines: 1 and 2 plain, 3 with a redaction whose safe values the
// indexer wrote from the redacted picture, 4 with a stroke that hides nothing.
std::vector<Screenshot> recognisedRows()
{
    std::vector<Screenshot> rows;
    for (int n = 1; n <= 4; ++n) {
        Screenshot row = sampleScreenshot(n);
        row.ocrText = QStringLiteral("Invoice %1 from Grünwald\nTotal due").arg(n);
        row.ocrLines = std::vector<OCRLine> { OCRLine(QStringLiteral("Invoice %1").arg(n), Rect { 0.1, 0.2, 0.3, 0.04 },
            0.9f) };
        row.ocrIndexed = true;
        if (n == 3)
            row.annotations = std::vector<Stroke> { *Stroke::fromJson(*parseJson(strokeJson("redact").toUtf8())) };
        if (n == 4)
            row.annotations = std::vector<Stroke> { *Stroke::fromJson(*parseJson(strokeJson("pen").toUtf8())) };
        rows.push_back(row);
    }
    return rows;
}

const char *const indexerSafeText = "Invoice from the redacted picture";
const char *const indexerSafeLines = "[]";

struct SafeRead {
    std::optional<QString> text, lines;
    bool operator==(const SafeRead &) const = default;
};

std::map<QUuid, SafeRead> safeReads(TempLibrary &library, const std::vector<Screenshot> &rows)
{
    std::map<QUuid, SafeRead> reads;
    for (const Screenshot &row : rows) {
        const std::optional<ScreenshotIntelligenceArtifact> artifact = wait(library.db().intelligenceArtifact(row.id()));
        reads[row.id()] = artifact ? SafeRead { artifact->safeSearchText, artifact->safeOcrLinesJSON } : SafeRead {};
    }
    return reads;
}

// The ids the search table finds for a term, in id order.
QStringList found(TempLibrary &library, const QString &term)
{
    return library.read([term](SqlConnection &c) {
        QStringList ids;
        SqlStatement rows = c.query(QStringLiteral("SELECT s.id FROM screenshot_fts JOIN screenshot s ON s.rowid = "
                                                   "screenshot_fts.rowid WHERE screenshot_fts MATCH ? ORDER BY s.id"),
            term);
        while (rows.step())
            ids.append(rows.text(0));
        return ids;
    });
}

int64_t storedCopies(TempLibrary &library)
{
    return library.count(QStringLiteral("SELECT COUNT(*) FROM screenshot_intelligence_artifact WHERE "
                                        "typeof(safeSearchText) = 'text' OR typeof(safeOcrLinesJSON) = 'text'"));
}

} // namespace

// A library whose artifact rows hold full copies of the text and lines: after the upgrade every
// read returns the same values, the copies that equal the screenshot's are gone from the file,
// the redacted row keeps its own, and the search table finds the same rows, also after an
// update and a delete that run through the new triggers.
TEST(AppDatabaseMigrate, StoredCopiesOfTheTextAndLinesBecomeMarksAndReadTheSame)
{
    const std::vector<Screenshot> rows = recognisedRows();
    TempLibrary library;
    writeFirstVersionLibrary(library, rows);
    std::map<QUuid, SafeRead> before;
    QStringList foundBefore;
    {
        auto connection = SqlConnection::open(library.path(), {});
        connection->execute(QStringLiteral("UPDATE screenshot_intelligence_artifact SET safeSearchText = ?, "
                                           "safeOcrLinesJSON = ? WHERE screenshotId = ?"),
            QString::fromLatin1(indexerSafeText), QString::fromLatin1(indexerSafeLines), uuidText(rows[2].id()));
        for (const Screenshot &row : rows) {
            SqlStatement read = connection->query(QStringLiteral("SELECT safeSearchText, safeOcrLinesJSON FROM "
                                                                 "screenshot_intelligence_artifact WHERE screenshotId = ?"),
                uuidText(row.id()));
            ASSERT_TRUE(read.step());
            before[row.id()] = SafeRead { read.column<std::optional<QString>>(0), read.column<std::optional<QString>>(1) };
        }
        SqlStatement match = connection->query(QStringLiteral(
            "SELECT s.id FROM screenshot_fts JOIN screenshot s ON s.rowid = screenshot_fts.rowid WHERE "
            "screenshot_fts MATCH 'grünwald' ORDER BY s.id"));
        while (match.step())
            foundBefore.append(match.text(0));
    }
    ASSERT_EQ(before[rows[0].id()].text, rows[0].ocrText);
    ASSERT_EQ(foundBefore.size(), 3); // not the redacted row

    library.open();
    EXPECT_EQ(safeReads(library, rows), before);
    EXPECT_EQ(found(library, QStringLiteral("grünwald")), foundBefore);
    // Only the redacted row's own values are stored as text; the rewrite is done.
    EXPECT_EQ(storedCopies(library), 1);
    EXPECT_EQ(library.count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = '%1'")
                                .arg(QLatin1String(AppDatabaseSchema::safeCopyRewriteTable))),
        0);

    // A change of the text runs through the new triggers: the new text is read and found, the
    // old no longer; a deleted row is found no more.
    library.write([&rows](SqlConnection &c) {
        c.execute(QStringLiteral("UPDATE screenshot SET ocrText = 'Receipt from Oberhof' WHERE id = ?"),
            uuidText(rows[0].id()));
        c.execute(QStringLiteral("DELETE FROM screenshot WHERE id = ?"), uuidText(rows[1].id()));
    });
    EXPECT_EQ(wait(library.db().intelligenceArtifact(rows[0].id()))->safeSearchText,
        std::optional<QString>(QStringLiteral("Receipt from Oberhof")));
    EXPECT_EQ(found(library, QStringLiteral("oberhof")), QStringList { uuidText(rows[0].id()) });
    EXPECT_EQ(found(library, QStringLiteral("grünwald")), QStringList { uuidText(rows[3].id()) });
    EXPECT_EQ(storedCopies(library), 1);
    EXPECT_EQ(safeReads(library, { rows[2] })[rows[2].id()],
        (SafeRead { QString::fromLatin1(indexerSafeText), QString::fromLatin1(indexerSafeLines) }));

    // Relaunching keeps the library and changes nothing.
    library.close();
    library.open();
    EXPECT_TRUE(backupsIn(library.folder()).isEmpty());
    EXPECT_EQ(found(library, QStringLiteral("grünwald")), QStringList { uuidText(rows[3].id()) });
}

// A rewrite cut short (the program quit between two of its transactions) goes on where it
// stopped at the next launch.
TEST(AppDatabaseMigrate, RewriteOfTheCopiesCutShortGoesOnAtTheNextLaunch)
{
    const std::vector<Screenshot> rows = recognisedRows();
    TempLibrary library;
    for (const Screenshot &row : rows)
        library.insert(row);
    const std::map<QUuid, SafeRead> marked = safeReads(library, rows);
    library.write([](SqlConnection &c) {
        c.executeScript(QStringLiteral(
            "UPDATE screenshot_intelligence_artifact SET safeSearchText = (SELECT ocrText FROM screenshot "
            "WHERE id = screenshotId), safeOcrLinesJSON = (SELECT ocrLinesJSON FROM screenshot WHERE id = "
            "screenshotId) WHERE typeof(safeSearchText) = 'blob';"
            "CREATE TABLE screenshot_safe_copy_rewrite (nextRowid INTEGER NOT NULL);"
            "INSERT INTO screenshot_safe_copy_rewrite VALUES (0)"));
    });
    EXPECT_EQ(storedCopies(library), 3);
    library.close();
    library.open();
    EXPECT_TRUE(backupsIn(library.folder()).isEmpty());
    EXPECT_EQ(storedCopies(library), 0);
    EXPECT_EQ(safeReads(library, rows), marked);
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

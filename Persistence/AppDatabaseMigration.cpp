// AppDatabase::migrate and the erase rule.
#include "Persistence/AppDatabase.h"

#include "Persistence/AppDatabaseSafeCopies.h"
#include "Persistence/AppDatabaseSchema.h"
#include "Persistence/ContentKeysMigration.h"
#include "Persistence/PersistenceLogging.h"
#include "Persistence/Sql/SqlBackup.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlMigrator.h"
#include "Persistence/Sql/SqlSchema.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <map>
#include <utility>

namespace tessaly {

namespace {

const char *const fallbackTitleBackfill
    = "UPDATE screenshot_fts SET generatedName = tessalyFallbackTitle( (SELECT createdAt FROM screenshot "
      "WHERE screenshot.rowid = screenshot_fts.rowid) ) WHERE generatedName IS NULL";

// "v1" alone: what the erase rule compares a stored library with.
SqlMigrator makeFirstMigrator()
{
    SqlMigrator migrator;
    migrator.registerMigration(
        QString::fromLatin1(AppDatabaseSchema::migrationIdentifier), &AppDatabaseSchema::migrateV1);
    return migrator;
}

SqlMigrator makeMigrator()
{
    SqlMigrator migrator = makeFirstMigrator();
    migrator.registerMigration(
        QString::fromLatin1(AppDatabaseSchema::visibleIndexesIdentifier), &AppDatabaseSchema::migrateV2);
    migrator.registerMigration(
        QString::fromLatin1(AppDatabaseSchema::visibleCountsIdentifier), &AppDatabaseSchema::migrateV3);
    migrator.registerMigration(
        QString::fromLatin1(AppDatabaseSchema::fileIdentityIdentifier), &AppDatabaseSchema::migrateV4);
    migrator.registerMigration(
        QString::fromLatin1(ContentKeysMigration::identifier), &ContentKeysMigration::migrate);
    migrator.registerMigration(
        QString::fromLatin1(AppDatabaseSchema::visibleEmbeddedIdentifier), &AppDatabaseSchema::migrateV6);
    migrator.registerMigration(
        QString::fromLatin1(AppDatabaseSchema::safeCopiesIdentifier), &AppDatabaseSchema::migrateV7);
    return migrator;
}

// The full-text table's internal tables: SQLite's FTS5 module defines them, and their text may
// change with the SQLite version while the table we declared stays the same.
QSet<QString> shadowTables(SqlConnection &db)
{
    QSet<QString> names;
    SqlStatement list = db.prepare(QStringLiteral("PRAGMA main.table_list"));
    const int nameColumn = list.columnIndex(QStringLiteral("name"));
    const int typeColumn = list.columnIndex(QStringLiteral("type"));
    while (list.step()) {
        if (list.text(typeColumn) == QLatin1String("shadow"))
            names.insert(list.text(nameColumn));
    }
    return names;
}

using DefinitionKey = std::pair<QString, QString>; // type, name

// Our own definitions (SqlSchema leaves out SQLite's "sqlite_" objects), without shadow tables.
std::map<DefinitionKey, SqlSchema::Definition> comparedDefinitions(SqlConnection &db)
{
    const QSet<QString> shadows = shadowTables(db);
    std::map<DefinitionKey, SqlSchema::Definition> result;
    for (SqlSchema::Definition &definition : SqlSchema::definitions(db)) {
        if (definition.type == QLatin1String("table") && shadows.contains(definition.name))
            continue;
        DefinitionKey key { definition.type, definition.name };
        result.emplace(std::move(key), std::move(definition));
    }
    return result;
}

// Names the unnamed search rows, unless the library says that was done already: the search
// table has no index over the name, so looking for an unnamed row reads every row's text (seconds
// on a large library). A row whose date cannot be read stays unnamed either way.
void fillSearchNames(SqlConnection &db)
{
    const int complete = AppDatabaseSchema::searchNamesCompleteVersion;
    db.inTransaction([&db, complete] {
        if (db.fetchOne<int64_t>(QStringLiteral("PRAGMA user_version")).value_or(0) >= complete)
            return;
        db.execute(QString::fromLatin1(fallbackTitleBackfill));
        db.execute(QStringLiteral("PRAGMA user_version = %1").arg(complete));
    });
}

// Rows of the artifact table rewritten per transaction by compactSafeCopies: short enough that
// a reader's snapshot or the WAL never grows with the library.
constexpr int64_t safeCopyRewriteBatch = 2000;

// The rewrite that "v7" starts: every stored safe text and lines equal to the screenshot's own
// becomes the mark, a batch of rowids per transaction, the position kept in the table of "v7"
// so that a rewrite cut short by a quit goes on at the next launch. Nothing reads the position
// but this; what a read returns is the same before, during and after.
void compactSafeCopies(SqlConnection &db)
{
    const QString table = QString::fromLatin1(AppDatabaseSchema::safeCopyRewriteTable);
    const QString compact = QStringLiteral("UPDATE \"screenshot_intelligence_artifact\" SET "
                                           TESSALY_SAFE_COPIES_COMPACT
                                           " WHERE rowid >= ? AND rowid < ? AND (typeof(\"safeSearchText\") = "
                                           "'text' OR typeof(\"safeOcrLinesJSON\") = 'text')");
    for (bool done = false; !done;) {
        db.inTransaction([&] {
            if (db.fetchOne<int64_t>(
                      QStringLiteral("SELECT count(*) FROM main.sqlite_master WHERE type = 'table' AND name = ?"),
                      table)
                    .value_or(0)
                == 0) {
                done = true;
                return;
            }
            const int64_t next
                = db.fetchOne<int64_t>(QStringLiteral("SELECT \"nextRowid\" FROM \"%1\"").arg(table)).value_or(0);
            const int64_t last = db.fetchOne<int64_t>(
                                       QStringLiteral("SELECT max(rowid) FROM \"screenshot_intelligence_artifact\""))
                                     .value_or(0);
            if (next > last) {
                db.executeScript(QStringLiteral("DROP TABLE \"%1\"").arg(table));
                done = true;
                return;
            }
            db.execute(compact, next, next + safeCopyRewriteBatch);
            db.execute(QStringLiteral("UPDATE \"%1\" SET \"nextRowid\" = ?").arg(table), next + safeCopyRewriteBatch);
        });
    }
}

} // namespace

bool AppDatabase::schemaNeedsErase(SqlConnection &db)
{
    const QStringList applied = SqlMigrator::appliedIdentifiers(db);
    if (applied.isEmpty())
        return false;
    const SqlMigrator migrator = makeMigrator();
    for (const QString &identifier : applied) {
        if (!migrator.registeredIdentifiers().contains(identifier))
            return true;
    }
    // What "v1" creates from scratch, with the same connection set-up. Only "v1" is compared:
    // a library that "v1" made, with or without the later migrations' objects, is kept, and the
    // later migrations add what it lacks.
    SqlConnection::Options options;
    auto reference = SqlConnection::open(QStringLiteral(":memory:"), options);
    prepareConnection(*reference);
    makeFirstMigrator().migrate(*reference);
    // "v7" replaced the triggers of "v1": a library with it is compared with its triggers.
    if (applied.contains(QString::fromLatin1(AppDatabaseSchema::safeCopiesIdentifier))) {
        for (const QString &statement : AppDatabaseSchema::v7Statements())
            reference->executeScript(statement);
    }
    const auto stored = comparedDefinitions(db);
    for (const auto &[key, definition] : comparedDefinitions(*reference)) {
        const auto found = stored.find(key);
        if (found == stored.end() || !(found->second == definition))
            return true;
    }
    return false;
}

QString AppDatabase::backupPath(const QString &databasePath) const
{
    const QFileInfo database(databasePath);
    const QString stamp = m_clock.now().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString stem
        = database.dir().filePath(database.completeBaseName() + QStringLiteral("-before-erase-") + stamp);
    QString path = stem + QStringLiteral(".sqlite");
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = stem + QStringLiteral("-%1.sqlite").arg(n);
    return path;
}

void AppDatabase::eraseAfterBackup(SqlConnection &db)
{
    // Private screenshots, unsent captures and the Trash exist nowhere else: keep a copy of the
    // whole file before emptying it. A failed copy stops the migration with nothing erased.
    if (m_dbWriter->isInMemory()) {
        qCCritical(lcPersistence)
            << "migrate: the stored schema is not the current one; erasing the in-memory library";
    } else {
        const QString copy = backupPath(db.path());
        SqlBackup::copy(db, copy);
        // The file name only: the folder is the user's, and the copy lies beside the database.
        qCCritical(lcPersistence).noquote() << QStringLiteral(
            "migrate: the stored schema is not the current one; saved a copy of the library as "
            "%1 beside it, then erased it")
                                                   .arg(QFileInfo(copy).fileName());
    }
    SqlSchema::erase(db);
}

void AppDatabase::migrate()
{
    m_dbWriter->writeWithoutTransactionBlocking([this](SqlConnection &db) {
        if (schemaNeedsErase(db))
            eraseAfterBackup(db);
        makeMigrator().migrate(db);
        fillSearchNames(db);
        compactSafeCopies(db);
    });
}

} // namespace tessaly

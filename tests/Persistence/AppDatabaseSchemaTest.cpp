#include "AppDatabaseTestSupport.h"

#include "Persistence/AppDatabaseSchema.h"
#include "Persistence/Sql/SqlSchema.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// One row of SQLite's column listing. In an ordinary rowid table a TEXT PRIMARY KEY is reported as
// nullable unless NOT NULL is written out, so a true notNull on a key column is a check of its own
// and does not follow from primaryKey.
struct ColumnInfo {
    QString name;
    QString type;
    bool notNull;
    QString defaultValue; // as SQLite reports it; empty for none
    bool primaryKey;
};

std::vector<ColumnInfo> columnsOf(TempLibrary &library, const QString &table)
{
    return library.read([table](SqlConnection &c) {
        std::vector<ColumnInfo> columns;
        SqlStatement info = c.prepare(QStringLiteral("PRAGMA table_xinfo(\"%1\")").arg(table));
        while (info.step()) {
            // Result column 0 is the position and is skipped, as the vector keeps the order
            // anyway. Column 5 is the 1-based place within the primary key rather than a flag, so
            // anything but 0 means the column belongs to the key.
            columns.push_back({ info.text(1), info.text(2), info.int64(3) != 0,
                info.isNull(4) ? QString() : info.text(4), info.int64(5) != 0 });
        }
        return columns;
    });
}

// name, type, not null, default, primary key: the rows of the table definitions.
using Expected = std::vector<std::tuple<const char *, const char *, bool, const char *, bool>>;

// Compares by position, not by name: two swapped columns fail at both their places even though the
// set of names is the same.
void expectColumns(TempLibrary &library, const char *table, const Expected &expected)
{
    const std::vector<ColumnInfo> actual = columnsOf(library, QString::fromLatin1(table));
    // The loop below indexes actual by the length of expected, so a difference in length has to
    // stop here. ASSERT leaves only this helper; the calling test goes on to its next table.
    ASSERT_EQ(actual.size(), expected.size()) << table;
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto &[name, type, notNull, defaultValue, primaryKey] = expected[i];
        SCOPED_TRACE(std::string(table) + "." + name);
        EXPECT_EQ(actual[i].name, QLatin1String(name));
        EXPECT_EQ(actual[i].type, QLatin1String(type));
        EXPECT_EQ(actual[i].notNull, notNull);
        // SQLite reports a default as SQL source text, so a string default is expected with its
        // quotes, as in 'pending', while a numeric one is the bare digit. A column without a
        // default gives a null QString, which compares equal to the empty string.
        EXPECT_EQ(actual[i].defaultValue, QLatin1String(defaultValue));
        EXPECT_EQ(actual[i].primaryKey, primaryKey);
    }
}

QStringList namesOf(TempLibrary &library, const char *type)
{
    return library.read([type](SqlConnection &c) {
        QStringList names;
        // An underscore is a wildcard in LIKE, so it is escaped to match only itself. The filter
        // drops SQLite's internal objects, such as the sqlite_autoindex entries it makes for TEXT
        // primary keys, which no name list mentions.
        for (const QString &name :
            c.fetchColumn<QString>(QStringLiteral("SELECT name FROM sqlite_master WHERE type = ? AND name "
                                                  "NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                                                  "ORDER BY name"),
                QString::fromLatin1(type)))
            names.append(name);
        return names;
    });
}

// Takes a copy because sort() works in place. Its case-sensitive order agrees with the ORDER BY of
// namesOf for ASCII names, which lets the two lists be compared element by element.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// The declared types matter beyond their spelling: SQLite derives the affinity from them, numeric
// for DATETIME and BOOLEAN, real for DOUBLE. Since the library has run all of migrate(), a column
// that a later migration adds to this table must be listed here too.
TEST(AppDatabaseSchema, ScreenshotTableHasTheColumnsInOrder)
{
    TempLibrary library;
    expectColumns(library, "screenshot",
        {
            { "id", "TEXT", true, "", true },
            { "source", "TEXT", true, "", false },
            { "sourceLocalId", "TEXT", true, "", false },
            { "sha256", "BLOB", true, "", false },
            { "createdAt", "DATETIME", true, "", false },
            { "width", "INTEGER", true, "", false },
            { "height", "INTEGER", true, "", false },
            { "thumbnailPath", "TEXT", false, "", false },
            { "originalPath", "TEXT", false, "", false },
            { "hiThumbPath", "TEXT", false, "", false },
            { "lastAccessedAt", "DOUBLE", false, "", false },
            { "deviceMetadataJSON", "TEXT", false, "", false },
            { "cloudRecordId", "TEXT", false, "", false },
            { "syncState", "TEXT", true, "'pending'", false },
            { "trashedAt", "DATETIME", false, "", false },
            { "thumbnailSynced", "BOOLEAN", true, "0", false },
            { "originalConfirmedOnServer", "BOOLEAN", true, "0", false },
            { "annotationsJSON", "TEXT", false, "", false },
            { "editedAt", "DOUBLE", false, "", false },
            { "ocrText", "TEXT", false, "", false },
            { "ocrIndexed", "BOOLEAN", true, "0", false },
            { "tagsJSON", "TEXT", false, "", false },
            { "ocrLinesJSON", "TEXT", false, "", false },
            { "generatedName", "TEXT", false, "", false },
            { "generatedNameRevision", "INTEGER", true, "0", false },
            { "isPrivate", "BOOLEAN", true, "0", false },
            { "featurePrint", "BLOB", false, "", false },
            { "salientRectJSON", "TEXT", false, "", false },
            { "sentenceEmbedding", "BLOB", false, "", false },
            { "aestheticsScore", "DOUBLE", false, "", false },
            { "isShared", "BOOLEAN", true, "0", false },
            { "sharedCanEdit", "BOOLEAN", true, "0", false },
            { "shareRecordName", "TEXT", false, "", false },
            { "sharedOut", "BOOLEAN", true, "0", false },
            { "ckSystemFields", "BLOB", false, "", false },
            { "contentRevision", "INTEGER", true, "0", false },
            { "syncAttempts", "INTEGER", true, "0", false },
            { "syncPermanentlyFailed", "BOOLEAN", true, "0", false },
            { "originalIsPlaceholder", "BOOLEAN", true, "0", false },
            { "originalUpgradeAttempts", "INTEGER", true, "0", false },
            { "aiSummary", "TEXT", false, "", false },
            { "aiSummaryRevision", "INTEGER", true, "0", false },
            { "photosEditAppliedAt", "DOUBLE", false, "", false },
        });
}

// In the artifact and index sync tables screenshotId alone is the primary key, so a screenshot has
// at most one row in each.
TEST(AppDatabaseSchema, ArtifactGroupAndIndexSyncTablesHaveTheColumnsInOrder)
{
    TempLibrary library;
    expectColumns(library, "screenshot_intelligence_artifact",
        {
            { "screenshotId", "TEXT", true, "", true },
            { "contentRevision", "INTEGER", true, "0", false },
            { "intelligenceVersion", "INTEGER", true, "1", false },
            { "safeSearchText", "TEXT", false, "", false },
            { "safeTagsJSON", "TEXT", false, "", false },
            { "safeOcrLinesJSON", "TEXT", false, "", false },
            { "safeBarcodesJSON", "TEXT", false, "", false },
            { "safeGeneratedName", "TEXT", false, "", false },
            { "safeFeaturePrint", "BLOB", false, "", false },
            { "safeSalientRectJSON", "TEXT", false, "", false },
            { "safeSentenceEmbedding", "BLOB", false, "", false },
            { "safeTablesJSON", "TEXT", false, "", false },
            { "tablesPending", "BOOLEAN", true, "0", false },
            { "language", "TEXT", false, "", false },
            { "status", "TEXT", true, "'pending'", false },
            { "needsReindexing", "BOOLEAN", true, "0", false },
            { "updatedAt", "DATETIME", true, "", false },
        });
    expectColumns(library, "screenshot_group",
        {
            { "groupKey", "TEXT", true, "", true },
            { "name", "TEXT", true, "", false },
            { "updatedAt", "DATETIME", true, "", false },
        });
    // contentKey, computedAt, payloadVersion and state are NOT NULL without a default, so an
    // insert that leaves one of them out fails, while quality falls back to 0.
    expectColumns(library, "screenshot_index_sync",
        {
            { "screenshotId", "TEXT", true, "", true },
            { "contentKey", "INTEGER", true, "", false },
            { "computedAt", "INTEGER", true, "", false },
            { "payloadVersion", "INTEGER", true, "", false },
            { "state", "TEXT", true, "", false },
            { "incomingPayload", "BLOB", false, "", false },
            { "featurePrintRevision", "INTEGER", false, "", false },
            { "embeddingRevision", "INTEGER", false, "", false },
            { "embeddingLanguage", "TEXT", false, "", false },
            { "quality", "INTEGER", true, "0", false },
        });
}

// Checks the declared constraint only; no row is deleted here. SQLite acts on the cascade only on
// connections where foreign key enforcement is switched on.
TEST(AppDatabaseSchema, ForeignKeysCascadeFromTheScreenshot)
{
    TempLibrary library;
    for (const char *table : { "screenshot_intelligence_artifact", "screenshot_index_sync" }) {
        const auto keys = library.read([table](SqlConnection &c) {
            SqlStatement list
                = c.prepare(QStringLiteral("PRAGMA foreign_key_list(\"%1\")").arg(QLatin1String(table)));
            std::vector<QStringList> rows;
            // Columns 0 and 1 are the number of the constraint and the position within it, so
            // reading starts at 2. NO ACTION is what SQLite reports when no ON UPDATE clause is
            // given.
            while (list.step()) // table, from, to, on_update, on_delete
                rows.push_back({ list.text(2), list.text(3), list.text(4), list.text(5), list.text(6) });
            return rows;
        });
        // One row means one single-column foreign key. The assertion also guards keys[0] below.
        ASSERT_EQ(keys.size(), 1u) << table;
        EXPECT_EQ(keys[0], (QStringList { "screenshot", "screenshotId", "id", "NO ACTION", "CASCADE" }))
            << table;
    }
}

// Equality of the sorted lists works both ways: a missing object fails, and so does one that a
// migration creates without adding it to the lists of AppDatabaseSchema.
TEST(AppDatabaseSchema, HasExactlyTheTablesIndexesTriggersAndFullTextTable)
{
    TempLibrary library;
    QStringList ownTables = AppDatabaseSchema::tableNames();
    ownTables << AppDatabaseSchema::v3TableNames() << QLatin1String(AppDatabaseSchema::fileIdentityTable);
    ownTables << QStringLiteral("screenshot_fts") << QStringLiteral("tessaly_migrations");
    // The full-text table's own storage tables come with it.
    for (const char *suffix : { "config", "content", "data", "docsize", "idx" })
        ownTables << QStringLiteral("screenshot_fts_%1").arg(QLatin1String(suffix));
    EXPECT_EQ(namesOf(library, "table"), sorted(ownTables));
    EXPECT_EQ(namesOf(library, "index"),
        sorted(AppDatabaseSchema::indexNames() + AppDatabaseSchema::laterIndexNames()));
    EXPECT_EQ(namesOf(library, "trigger"),
        sorted(AppDatabaseSchema::triggerNames() + AppDatabaseSchema::v3TriggerNames()));
    EXPECT_TRUE(namesOf(library, "view").isEmpty());

    // sqlite_master keeps the text of the CREATE statement, so spacing, quotes and the order of
    // the arguments all count in the comparison below. The trigram tokenizer is what lets a search
    // match inside words.
    const QString fts = library.read([](SqlConnection &c) {
        return *c.fetchOne<QString>(
            QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'screenshot_fts'"));
    });
    EXPECT_EQ(fts,
        QStringLiteral("CREATE VIRTUAL TABLE \"screenshot_fts\" USING fts5(ocrText, tagsText, generatedName, "
                       "tokenize='trigram')"));
    // An fts5 table also has hidden columns, one named after the table and one named rank.
    // table_info leaves those out, so only the three declared ones are counted.
    const int64_t ftsColumns = library.read([](SqlConnection &c) {
        return *c.fetchOne<int64_t>(
            QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('screenshot_fts')"));
    });
    EXPECT_EQ(ftsColumns, 3);
}

TEST(AppDatabaseSchema, IndexesCoverTheirColumnsWithoutConditions)
{
    TempLibrary library;
    // Each row gives the index, its table, whether it is unique, and its key columns in order.
    // screenshot_sha256 is the one unique index, so two screenshot rows cannot share a digest.
    const std::vector<std::tuple<const char *, const char *, bool, QStringList>> expected = {
        { "screenshot_intelligence_artifact_needsReindexing", "screenshot_intelligence_artifact", false,
            { "needsReindexing" } },
        { "screenshot_intelligence_artifact_tablesPending", "screenshot_intelligence_artifact", false,
            { "tablesPending" } },
        { "screenshot_index_sync_state", "screenshot_index_sync", false, { "state" } },
        { "screenshot_sha256", "screenshot", true, { "sha256" } },
        { "screenshot_createdAt", "screenshot", false, { "createdAt" } },
        { "screenshot_on_source_createdAt", "screenshot", false, { "source", "createdAt" } },
        { "screenshot_feed", "screenshot", false, { "trashedAt", "createdAt DESC", "id ASC" } },
        { "screenshot_trashedAt", "screenshot", false, { "trashedAt" } },
        { "screenshot_syncState", "screenshot", false, { "syncState", "trashedAt" } },
        { "screenshot_ocrIndexed", "screenshot", false, { "ocrIndexed" } },
    };
    for (const auto &[name, table, unique, columns] : expected) {
        SCOPED_TRACE(name);
        const auto info = library.read([name = QString::fromLatin1(name)](SqlConnection &c) {
            QStringList described;
            SqlStatement xinfo = c.prepare(QStringLiteral("PRAGMA index_xinfo(\"%1\")").arg(name));
            while (xinfo.step()) {
                // SQLite lists the rowid after the key columns of an ordinary index, with 0 in
                // this field. Without the check, screenshot_sha256 would yield a second, unnamed
                // entry after sha256.
                if (xinfo.int64(5) == 0) // key columns only
                    continue;
                const QString column = xinfo.text(2);
                // Column 3 is nonzero for descending order. For screenshot_feed the list becomes
                // trashedAt, createdAt DESC, id.
                described.append(xinfo.int64(3) ? column + QStringLiteral(" DESC") : column);
            }
            const QString sql
                = *c.fetchOne<QString>(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?"), name);
            const QString owner = *c.fetchOne<QString>(
                QStringLiteral("SELECT tbl_name FROM sqlite_master WHERE name = ?"), name);
            return std::make_tuple(described, sql, owner);
        });
        QStringList keyColumns;
        // Ascending order is not marked in what was read, so the ASC written out in the table
        // above is taken off: "id ASC" is compared as "id".
        for (const QString &column : columns)
            keyColumns.append(QString(column).remove(QStringLiteral(" ASC")));
        EXPECT_EQ(std::get<0>(info), keyColumns);
        EXPECT_EQ(std::get<2>(info), QLatin1String(table));
        // Comparing with unique checks both directions: an index expected to be plain must not
        // start with CREATE UNIQUE INDEX.
        EXPECT_EQ(std::get<1>(info).startsWith(QStringLiteral("CREATE UNIQUE INDEX")), unique);
        // A partial index carries its condition in the stored SQL, so the absence of WHERE means
        // the index holds every row of its table.
        EXPECT_FALSE(std::get<1>(info).contains(QStringLiteral("WHERE"), Qt::CaseInsensitive));
    }
}

// A TempLibrary would migrate at once, so the connection is opened and prepared by hand and given
// a table whose name collides with one of the migration's.
TEST(AppDatabaseSchema, MigrationFailsOnObjectsAlreadyPresentWithoutItsRecord)
{
    auto connection = SqlConnection::open(QStringLiteral(":memory:"), {});
    AppDatabase::prepareConnection(*connection);
    connection->execute(QStringLiteral("CREATE TABLE screenshot (id TEXT)"));
    EXPECT_THROW(connection->inTransaction([&] { AppDatabaseSchema::migrateV1(*connection); }), SqlError);
    // The one object left is the table made above; its id has no key, so it brings no automatic
    // index. Anything migrateV1 had created before the error would raise the count, so this shows
    // that the transaction was rolled back.
    EXPECT_EQ(connection->fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")), 1);
}

#include "Persistence/AppDatabaseSchema.h"

#include "Persistence/AppDatabaseSafeCopies.h"
#include "Persistence/Sql/SqlConnection.h"

namespace tessaly {

namespace {

const char *const createScreenshot = R"sql(CREATE TABLE "screenshot" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "source" TEXT NOT NULL,
  "sourceLocalId" TEXT NOT NULL,
  "sha256" BLOB NOT NULL,
  "createdAt" DATETIME NOT NULL,
  "width" INTEGER NOT NULL,
  "height" INTEGER NOT NULL,
  "thumbnailPath" TEXT,
  "originalPath" TEXT,
  "hiThumbPath" TEXT,
  "lastAccessedAt" DOUBLE,
  "deviceMetadataJSON" TEXT,
  "cloudRecordId" TEXT,
  "syncState" TEXT NOT NULL DEFAULT 'pending',
  "trashedAt" DATETIME,
  "thumbnailSynced" BOOLEAN NOT NULL DEFAULT 0,
  "originalConfirmedOnServer" BOOLEAN NOT NULL DEFAULT 0,
  "annotationsJSON" TEXT,
  "editedAt" DOUBLE,
  "ocrText" TEXT,
  "ocrIndexed" BOOLEAN NOT NULL DEFAULT 0,
  "tagsJSON" TEXT,
  "ocrLinesJSON" TEXT,
  "generatedName" TEXT,
  "generatedNameRevision" INTEGER NOT NULL DEFAULT 0,
  "isPrivate" BOOLEAN NOT NULL DEFAULT 0,
  "featurePrint" BLOB,
  "salientRectJSON" TEXT,
  "sentenceEmbedding" BLOB,
  "aestheticsScore" DOUBLE,
  "isShared" BOOLEAN NOT NULL DEFAULT 0,
  "sharedCanEdit" BOOLEAN NOT NULL DEFAULT 0,
  "shareRecordName" TEXT,
  "sharedOut" BOOLEAN NOT NULL DEFAULT 0,
  "ckSystemFields" BLOB,
  "contentRevision" INTEGER NOT NULL DEFAULT 0,
  "syncAttempts" INTEGER NOT NULL DEFAULT 0,
  "syncPermanentlyFailed" BOOLEAN NOT NULL DEFAULT 0,
  "originalIsPlaceholder" BOOLEAN NOT NULL DEFAULT 0,
  "originalUpgradeAttempts" INTEGER NOT NULL DEFAULT 0,
  "aiSummary" TEXT,
  "aiSummaryRevision" INTEGER NOT NULL DEFAULT 0,
  "photosEditAppliedAt" DOUBLE
))sql";

const char *const createArtifact = R"sql(CREATE TABLE "screenshot_intelligence_artifact" (
  "screenshotId" TEXT NOT NULL PRIMARY KEY REFERENCES "screenshot"("id") ON DELETE CASCADE,
  "contentRevision" INTEGER NOT NULL DEFAULT 0,
  "intelligenceVersion" INTEGER NOT NULL DEFAULT 1,
  "safeSearchText" TEXT,
  "safeTagsJSON" TEXT,
  "safeOcrLinesJSON" TEXT,
  "safeBarcodesJSON" TEXT,
  "safeGeneratedName" TEXT,
  "safeFeaturePrint" BLOB,
  "safeSalientRectJSON" TEXT,
  "safeSentenceEmbedding" BLOB,
  "safeTablesJSON" TEXT,
  "tablesPending" BOOLEAN NOT NULL DEFAULT 0,
  "language" TEXT,
  "status" TEXT NOT NULL DEFAULT 'pending',
  "needsReindexing" BOOLEAN NOT NULL DEFAULT 0,
  "updatedAt" DATETIME NOT NULL
))sql";

const char *const createGroup = R"sql(CREATE TABLE "screenshot_group" (
  "groupKey" TEXT NOT NULL PRIMARY KEY,
  "name" TEXT NOT NULL,
  "updatedAt" DATETIME NOT NULL
))sql";

const char *const createIndexSync = R"sql(CREATE TABLE "screenshot_index_sync" (
  "screenshotId" TEXT NOT NULL PRIMARY KEY REFERENCES "screenshot"("id") ON DELETE CASCADE,
  "contentKey" INTEGER NOT NULL,
  "computedAt" INTEGER NOT NULL,
  "payloadVersion" INTEGER NOT NULL,
  "state" TEXT NOT NULL,
  "incomingPayload" BLOB,
  "featurePrintRevision" INTEGER,
  "embeddingRevision" INTEGER,
  "embeddingLanguage" TEXT,
  "quality" INTEGER NOT NULL DEFAULT 0
))sql";

const char *const createFullText
    = R"sql(CREATE VIRTUAL TABLE "screenshot_fts" USING fts5(ocrText, tagsText, generatedName, tokenize='trigram'))sql";

// R, the redaction test of the new row's annotations, as the triggers evaluate it.
#define TESSALY_R "tessalyHasRedactions(new.\"annotationsJSON\")"

// S1: re-derive the screenshot's artifact row from its plain values. tablesPending and the
// salient rectangle and embedding copies belong to the indexer and are never touched here. The
// barcodes and tables have no plain counterpart to copy from, so they are kept unless the
// annotations now hide content, in which case they go.
const char *const artifactUpsertHead
    = R"sql(
  INSERT INTO "screenshot_intelligence_artifact" (
    "screenshotId", "contentRevision", "intelligenceVersion", "safeSearchText", "safeTagsJSON",
    "safeOcrLinesJSON", "safeBarcodesJSON", "safeGeneratedName", "safeFeaturePrint", "tablesPending",
    "language", "status", "needsReindexing", "updatedAt")
  VALUES (
    new."id",
    new."contentRevision",
    1,
    )sql";
const char *const plainSearchText = "CASE WHEN " TESSALY_R " = 0 THEN new.\"ocrText\" END";
const char *const artifactUpsertTags = R"sql(,
    CASE WHEN )sql" TESSALY_R R"sql( = 0 THEN new."tagsJSON" END,
    )sql";
const char *const plainOcrLines = "CASE WHEN " TESSALY_R " = 0 THEN new.\"ocrLinesJSON\" END";
const char *const artifactUpsertTail = R"sql(,
    NULL,
    CASE WHEN )sql" TESSALY_R R"sql( = 0 THEN new."generatedName" END,
    CASE WHEN )sql" TESSALY_R R"sql( = 0 THEN new."featurePrint" END,
    0,
    NULL,
    CASE WHEN )sql" TESSALY_R R"sql( = 0 AND new."ocrText" IS NOT NULL THEN 'indexed' ELSE 'pending' END,
    new."annotationsJSON" IS NOT NULL,
    CURRENT_TIMESTAMP)
  ON CONFLICT ("screenshotId") DO UPDATE SET
    "contentRevision" = excluded."contentRevision",
    "intelligenceVersion" = excluded."intelligenceVersion",
    "safeSearchText" = excluded."safeSearchText",
    "safeTagsJSON" = excluded."safeTagsJSON",
    "safeOcrLinesJSON" = excluded."safeOcrLinesJSON",
    "safeBarcodesJSON" = CASE WHEN )sql" TESSALY_R
      R"sql( = 0 THEN "screenshot_intelligence_artifact"."safeBarcodesJSON" END,
    "safeGeneratedName" = excluded."safeGeneratedName",
    "safeFeaturePrint" = excluded."safeFeaturePrint",
    "language" = excluded."language",
    "status" = excluded."status",
    "needsReindexing" = excluded."needsReindexing",
    "updatedAt" = excluded."updatedAt",
    "safeTablesJSON" = CASE WHEN )sql" TESSALY_R
      R"sql( = 0 THEN "screenshot_intelligence_artifact"."safeTablesJSON" END;)sql";

// "v7": a copy equal to the screenshot's own value is stored as the mark of
// AppDatabaseSafeCopies.h.
const char *const markedSearchText
    = "CASE WHEN " TESSALY_R " = 0 AND new.\"ocrText\" IS NOT NULL THEN " TESSALY_SAFE_COPY_MARK " END";
const char *const markedOcrLines
    = "CASE WHEN " TESSALY_R " = 0 AND new.\"ocrLinesJSON\" IS NOT NULL THEN " TESSALY_SAFE_COPY_MARK " END";

#undef TESSALY_R

// S2: the search row, built from the artifact row only when it belongs to the screenshot's
// current revision.
const char *const searchRowInsertHead = R"sql(
  INSERT OR REPLACE INTO "screenshot_fts" ("rowid", "ocrText", "tagsText", "generatedName")
  SELECT new."rowid",
         tessalyLower()sql";
const char *const plainSafeSearchText = R"sql(a."safeSearchText")sql";
const char *const markedSafeSearchText = TESSALY_SAFE_SEARCH_TEXT("a", "new");
const char *const searchRowInsertTail = R"sql(),
         tessalyFoldTags(a."safeTagsJSON"),
         COALESCE(tessalyLower(a."safeGeneratedName"), tessalyFallbackTitle(new."createdAt"))
  FROM "screenshot_intelligence_artifact" AS a
  WHERE a."screenshotId" = new."id" AND a."contentRevision" = new."contentRevision";)sql";

// The three triggers; with marked copies, those of "v7".
QString triggersScript(bool markedCopies)
{
    const QString s1 = QString::fromUtf8(artifactUpsertHead)
        + QString::fromUtf8(markedCopies ? markedSearchText : plainSearchText)
        + QString::fromUtf8(artifactUpsertTags) + QString::fromUtf8(markedCopies ? markedOcrLines : plainOcrLines)
        + QString::fromUtf8(artifactUpsertTail);
    const QString s2 = QString::fromUtf8(searchRowInsertHead)
        + QString::fromUtf8(markedCopies ? markedSafeSearchText : plainSafeSearchText)
        + QString::fromUtf8(searchRowInsertTail);
    QString script;
    script += QStringLiteral(
                  "CREATE TRIGGER \"__screenshot_fts_ai\" AFTER INSERT ON \"screenshot\" FOR EACH ROW BEGIN")
        + s1 + s2 + QStringLiteral("\nEND;\n");
    script += QStringLiteral(
        "CREATE TRIGGER \"__screenshot_fts_ad\" AFTER DELETE ON \"screenshot\" FOR EACH ROW BEGIN\n"
        "  DELETE FROM \"screenshot_fts\" WHERE \"rowid\" = old.\"rowid\";\n"
        "  DELETE FROM \"screenshot_intelligence_artifact\" WHERE \"screenshotId\" = old.\"id\";\n"
        "END;\n");
    script
        += QStringLiteral("CREATE TRIGGER \"__screenshot_fts_au\" AFTER UPDATE OF \"ocrText\", \"tagsJSON\", "
                          "\"ocrLinesJSON\", \"generatedName\", \"featurePrint\", \"annotationsJSON\", "
                          "\"contentRevision\" ON \"screenshot\" FOR EACH ROW BEGIN")
        + s1 + QStringLiteral("\n  DELETE FROM \"screenshot_fts\" WHERE \"rowid\" = new.\"rowid\";") + s2
        + QStringLiteral("\nEND;\n");
    return script;
}

} // namespace

QStringList AppDatabaseSchema::v1Statements()
{
    return {
        QString::fromUtf8(createScreenshot),
        QString::fromUtf8(createArtifact),
        QStringLiteral("CREATE INDEX IF NOT EXISTS screenshot_intelligence_artifact_needsReindexing ON "
                       "screenshot_intelligence_artifact(needsReindexing)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS screenshot_intelligence_artifact_tablesPending ON "
                       "screenshot_intelligence_artifact(tablesPending)"),
        QString::fromUtf8(createGroup),
        QString::fromUtf8(createIndexSync),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS screenshot_index_sync_state ON screenshot_index_sync(state)"),
        QStringLiteral("CREATE UNIQUE INDEX \"screenshot_sha256\" ON \"screenshot\"(\"sha256\")"),
        QStringLiteral("CREATE INDEX \"screenshot_createdAt\" ON \"screenshot\"(\"createdAt\")"),
        QStringLiteral(
            "CREATE INDEX \"screenshot_on_source_createdAt\" ON \"screenshot\"(\"source\", \"createdAt\")"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS screenshot_feed ON screenshot(trashedAt, createdAt DESC, id ASC)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS screenshot_trashedAt ON screenshot(trashedAt)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS screenshot_syncState ON screenshot(syncState, trashedAt)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS screenshot_ocrIndexed ON screenshot(ocrIndexed)"),
        QString::fromUtf8(createFullText),
        triggersScript(false),
    };
}

void AppDatabaseSchema::migrateV1(SqlConnection &db)
{
    for (const QString &statement : v1Statements())
        db.executeScript(statement);
}

// The feed, its counts and its text searches all keep to live rows that are not private. The
// screenshot rows are large (recognised text and lines, embeddings) and isPrivate comes after
// them, so deciding that a row is visible meant reading its overflow pages. This index holds
// the visible rows only, with what those reads need: the feed order and source. It also carries
// the two columns of its condition (always NULL and 0, which take no room), because SQLite reads
// an index instead of the table only when the index holds every column the request names.
//
// "v2" also made an index holding a second copy of every visible embedding for the similar-id
// search. Stored as index keys with overflow pages, those copies took more room than all the
// rest of a row, and the search now reads the embeddings into memory once per change of them:
// "v6" drops that index (a library that never had it is not given it).
const char *const createVisible = "CREATE INDEX IF NOT EXISTS screenshot_visible ON screenshot(createdAt DESC, id "
                                  "ASC, source, trashedAt, isPrivate) WHERE trashedAt IS NULL AND NOT isPrivate";

// Reader connections cannot write statistics, and the writer gathered its statistics before
// a later migration's index existed: without its own, the planner would rate it by guesses
// until the next launch. Analysing an index reads that index only.
static void analyse(SqlConnection &db, const char *index)
{
    db.executeScript(QStringLiteral("ANALYZE \"%1\"").arg(QLatin1String(index)));
}

QStringList AppDatabaseSchema::v2Statements()
{
    return { QString::fromUtf8(createVisible) };
}

void AppDatabaseSchema::migrateV2(SqlConnection &db)
{
    for (const QString &statement : v2Statements())
        db.executeScript(statement);
    analyse(db, visibleRowsIndex);
}

// "v6". The ids of the visible rows that have an embedding, in id order, the order the
// in-memory copy of the embeddings keeps; the embeddings themselves are read from their rows.
const char *const createVisibleEmbedded
    = "CREATE INDEX IF NOT EXISTS screenshot_visible_embedded ON screenshot(id) WHERE trashedAt IS NULL AND "
      "isPrivate = 0 AND sentenceEmbedding IS NOT NULL";

void AppDatabaseSchema::migrateV6(SqlConnection &db)
{
    db.executeScript(
        QStringLiteral("DROP INDEX IF EXISTS \"%1\"").arg(QLatin1String(retiredEmbeddingsIndex)));
    db.executeScript(QString::fromUtf8(createVisibleEmbedded));
    analyse(db, visibleEmbeddedIndex);
}

// "v7". The triggers of "v1" again, now storing the mark for a safe text or lines equal to the
// screenshot's, and a table of one row that holds how far the rewrite of the copies already
// stored has come: AppDatabase::compactSafeCopies works through the artifact rows in rowid
// order, in short transactions of their own, and drops the table when it is done.
const char *const createSafeCopyRewrite
    = R"sql(CREATE TABLE "screenshot_safe_copy_rewrite" ("nextRowid" INTEGER NOT NULL))sql";
const char *const startSafeCopyRewrite
    = R"sql(INSERT INTO "screenshot_safe_copy_rewrite" ("nextRowid") VALUES (0))sql";

QStringList AppDatabaseSchema::v7Statements()
{
    QStringList statements;
    for (const QString &trigger : triggerNames())
        statements.append(QStringLiteral("DROP TRIGGER IF EXISTS \"%1\"").arg(trigger));
    statements.append(triggersScript(true));
    return statements;
}

void AppDatabaseSchema::migrateV7(SqlConnection &db)
{
    for (const QString &statement : v7Statements())
        db.executeScript(statement);
    db.executeScript(QString::fromUtf8(createSafeCopyRewrite));
    db.executeScript(QString::fromUtf8(startSafeCopyRewrite));
}

// "v3". The feed counts its rows after every capture, deletion, trash and privacy change; with
// 100,000 rows that count took longer than everything else the feed does after a commit. The
// triggers keep the number of visible rows per source instead, in the same transaction as the
// change, under the very conditions the feed filter states ("trashedAt IS NULL AND NOT
// isPrivate"). The similar-id search keeps the visible embeddings in memory; the version row
// tells it, within its own read transaction, whether its copy still matches the rows (the
// condition is that of its index). A random version rather than a counter: a library that is
// replaced by another under the same path never repeats the version the copy was made at.
const char *const createVisibleCount = R"sql(CREATE TABLE "screenshot_visible_count" (
  "source" TEXT NOT NULL PRIMARY KEY,
  "visible" INTEGER NOT NULL
))sql";

const char *const createEmbeddingVersion = R"sql(CREATE TABLE "screenshot_visible_embedding_version" (
  "version" INTEGER NOT NULL
))sql";

const char *const fillVisibleCount = R"sql(INSERT INTO "screenshot_visible_count" ("source", "visible")
  SELECT "source", COUNT(*) FROM "screenshot" WHERE "trashedAt" IS NULL AND NOT "isPrivate" GROUP BY "source")sql";

const char *const fillEmbeddingVersion
    = R"sql(INSERT INTO "screenshot_visible_embedding_version" ("version") VALUES (random()))sql";

#define TESSALY_VISIBLE(row) row ".\"trashedAt\" IS NULL AND NOT " row ".\"isPrivate\""
#define TESSALY_EMBEDDED(row)                                                                                  \
    "(" row ".\"trashedAt\" IS NULL AND " row ".\"isPrivate\" = 0 AND " row ".\"sentenceEmbedding\" IS NOT NULL)"

const char *const countAdd = R"sql(
  INSERT INTO "screenshot_visible_count" ("source", "visible")
  SELECT new."source", 1 WHERE )sql" TESSALY_VISIBLE("new") R"sql(
  ON CONFLICT ("source") DO UPDATE SET "visible" = "visible" + 1;)sql";

const char *const countRemove = R"sql(
  UPDATE "screenshot_visible_count" SET "visible" = "visible" - 1
  WHERE "source" = old."source" AND )sql" TESSALY_VISIBLE("old") ";";

const char *const bumpEmbeddingVersion = R"sql(
  UPDATE "screenshot_visible_embedding_version" SET "version" = random();)sql";

const char *const visibleCountTriggers
    = "CREATE TRIGGER \"__screenshot_visible_count_ai\" AFTER INSERT ON \"screenshot\" FOR EACH ROW WHEN "
      TESSALY_VISIBLE("new") " BEGIN" R"sql(
  INSERT INTO "screenshot_visible_count" ("source", "visible") VALUES (new."source", 1)
  ON CONFLICT ("source") DO UPDATE SET "visible" = "visible" + 1;
END;
CREATE TRIGGER "__screenshot_visible_count_ad" AFTER DELETE ON "screenshot" FOR EACH ROW WHEN )sql"
      TESSALY_VISIBLE("old") " BEGIN" R"sql(
  UPDATE "screenshot_visible_count" SET "visible" = "visible" - 1 WHERE "source" = old."source";
END;
CREATE TRIGGER "__screenshot_visible_count_au" AFTER UPDATE OF "source", "trashedAt", "isPrivate" ON "screenshot"
FOR EACH ROW WHEN ()sql" TESSALY_VISIBLE("old") ") IS NOT (" TESSALY_VISIBLE("new") ") OR old.\"source\" IS NOT "
      "new.\"source\" BEGIN";

const char *const embeddingVersionTriggers
    = "CREATE TRIGGER \"__screenshot_visible_embedding_ai\" AFTER INSERT ON \"screenshot\" FOR EACH ROW WHEN "
      TESSALY_EMBEDDED("new") " BEGIN";
const char *const embeddingVersionDelete
    = "CREATE TRIGGER \"__screenshot_visible_embedding_ad\" AFTER DELETE ON \"screenshot\" FOR EACH ROW WHEN "
      TESSALY_EMBEDDED("old") " BEGIN";
// Only a change of what the copy holds: saving a row whole rewrites its embedding unchanged.
const char *const embeddingVersionUpdate
    = "CREATE TRIGGER \"__screenshot_visible_embedding_au\" AFTER UPDATE OF \"id\", \"trashedAt\", "
      "\"isPrivate\", \"sentenceEmbedding\" ON \"screenshot\" FOR EACH ROW WHEN (" TESSALY_EMBEDDED("old")
      " OR " TESSALY_EMBEDDED("new") ") AND (" TESSALY_EMBEDDED("old") " IS NOT " TESSALY_EMBEDDED("new")
      " OR old.\"id\" IS NOT new.\"id\" OR old.\"sentenceEmbedding\" IS NOT new.\"sentenceEmbedding\") BEGIN";

#undef TESSALY_VISIBLE
#undef TESSALY_EMBEDDED

QStringList AppDatabaseSchema::v3Statements()
{
    const QString end = QStringLiteral("\nEND;");
    const QString bump = QString::fromUtf8(bumpEmbeddingVersion);
    return {
        QString::fromUtf8(createVisibleCount),
        QString::fromUtf8(createEmbeddingVersion),
        QString::fromUtf8(fillVisibleCount),
        QString::fromUtf8(fillEmbeddingVersion),
        QString::fromUtf8(visibleCountTriggers) + QString::fromUtf8(countRemove) + QString::fromUtf8(countAdd) + end,
        QString::fromUtf8(embeddingVersionTriggers) + bump + end,
        QString::fromUtf8(embeddingVersionDelete) + bump + end,
        QString::fromUtf8(embeddingVersionUpdate) + bump + end,
    };
}

void AppDatabaseSchema::migrateV3(SqlConnection &db)
{
    for (const QString &statement : v3Statements())
        db.executeScript(statement);
}

void AppDatabaseSchema::migrateV4(SqlConnection &db)
{
    db.executeScript(QStringLiteral("CREATE TABLE \"library_file_identity\" (\"key\" INTEGER PRIMARY KEY NOT NULL "
                                    "CHECK (\"key\" = 1), \"id\" TEXT NOT NULL, \"generation\" INTEGER NOT NULL)"));
}

QStringList AppDatabaseSchema::v3TableNames()
{
    return { QString::fromLatin1(visibleCountTable), QString::fromLatin1(embeddingVersionTable) };
}

QStringList AppDatabaseSchema::v3TriggerNames()
{
    return { QStringLiteral("__screenshot_visible_count_ai"), QStringLiteral("__screenshot_visible_count_ad"),
        QStringLiteral("__screenshot_visible_count_au"), QStringLiteral("__screenshot_visible_embedding_ai"),
        QStringLiteral("__screenshot_visible_embedding_ad"), QStringLiteral("__screenshot_visible_embedding_au") };
}

QStringList AppDatabaseSchema::laterIndexNames()
{
    return { QString::fromLatin1(visibleRowsIndex), QString::fromLatin1(visibleEmbeddedIndex) };
}

QStringList AppDatabaseSchema::tableNames()
{
    return { QStringLiteral("screenshot"), QStringLiteral("screenshot_intelligence_artifact"),
        QStringLiteral("screenshot_group"), QStringLiteral("screenshot_index_sync") };
}

QStringList AppDatabaseSchema::indexNames()
{
    return { QStringLiteral("screenshot_intelligence_artifact_needsReindexing"),
        QStringLiteral("screenshot_intelligence_artifact_tablesPending"),
        QStringLiteral("screenshot_index_sync_state"), QStringLiteral("screenshot_sha256"),
        QStringLiteral("screenshot_createdAt"), QStringLiteral("screenshot_on_source_createdAt"),
        QStringLiteral("screenshot_feed"), QStringLiteral("screenshot_trashedAt"),
        QStringLiteral("screenshot_syncState"), QStringLiteral("screenshot_ocrIndexed") };
}

QStringList AppDatabaseSchema::triggerNames()
{
    return { QStringLiteral("__screenshot_fts_ai"), QStringLiteral("__screenshot_fts_ad"),
        QStringLiteral("__screenshot_fts_au") };
}

} // namespace tessaly

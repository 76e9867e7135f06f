#pragma once

#include "Core/Clock.h"
#include "Persistence/AppDatabaseIndexResultWrite.h"
#include "Persistence/AppDatabaseLocalIndexStash.h"
#include "Persistence/AppDatabaseOCRProgress.h"
#include "Persistence/AppDatabaseScreenshotWindow.h"
#include "Persistence/AppDatabaseTextCondition.h"
#include "Persistence/AppDatabaseUploadCounts.h"
#include "Persistence/OutgoingIndexRow.h"
#include "Persistence/ScreenshotIndexSync.h"
#include "Persistence/ScreenshotIntelligenceArtifact.h"
#include "Persistence/Sql/SqlConfiguration.h"
#include "Persistence/Sql/SqlDatabasePool.h"
#include "VisionTypes/ScreenshotClusterContentInputs.h"
#include "VisionTypes/ScreenshotOrigin.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tessaly {

class SqlConnection;

// The library database: the one object through which the program reaches "tessaly.sqlite".
//
// Every read and write runs through `dbWriter()`: a pool over one file in write-ahead-log mode
// with one writer connection (writes are serialised there) and up to five read-only reader
// connections that see the last committed state; or, as the last resort of the app shell, one
// in-memory connection. Other subsystems run their own SQL through the same writer, so their
// writes fire the schema's triggers alike.
//
// Calling order: open() (or inMemory()), then migrate() off the main thread; nothing else may
// run before migrate() has returned. One instance lives for the whole process and is never
// closed. Safe to use from any thread at once. Failures are thrown as SqlError, unchanged and
// unlogged: the caller logs.
class AppDatabase {
public:
    using IndexResultWrite = AppDatabaseIndexResultWrite;

    // Wraps a database writer without touching the database.
    explicit AppDatabase(std::shared_ptr<SqlDatabasePool> dbWriter, Clock &clock = Clock::system());
    AppDatabase(const AppDatabase &) = delete;
    AppDatabase &operator=(const AppDatabase &) = delete;

    // Opens (creating when missing) the database file at path on the writer's own thread and
    // suspends the caller meanwhile. Does not migrate: a new file has no tables yet. Throws
    // SqlError for a file that cannot be opened or is not a database, and leaves it untouched.
    static QCoro::Task<std::shared_ptr<AppDatabase>> open(QString path, Clock &clock = Clock::system());
    // A new, empty, private in-memory database, already migrated. Blocks the caller.
    static std::shared_ptr<AppDatabase> inMemory(Clock &clock = Clock::system());

    // Brings the schema to "v1", then names every search row that has no name. Blocks the
    // caller until done. A stored schema that differs from what "v1" creates (or records an
    // unknown migration) is first copied to a dated file beside the database and then erased:
    // the library comes back empty and the sync engine downloads it again. Only the objects
    // the migration creates are compared; SQLite's own tables (statistics written by
    // "PRAGMA optimize") and the full-text table's internal tables are not. On a migrated
    // database only the naming repeats.
    void migrate();

    // Every row of table "screenshot", trashed and private ones included.
    QCoro::Task<int64_t> screenshotCount();

    // The stored artifact row of the screenshot, as it is (stale or invalidated included), or
    // nothing when it has none.
    QCoro::Task<std::optional<ScreenshotIntelligenceArtifact>> intelligenceArtifact(QUuid screenshotId);

    // Index sync record.
    using LocalIndexStash = AppDatabaseLocalIndexStash;
    // Inside the caller's write: makes the screenshot's index-sync row 'local' with the stash's
    // key and revisions (dropping any held incoming payload), but only while the screenshot still
    // has contentRevision; otherwise writes nothing. Throws SqlError.
    static void upsertLocalIndexStash(
        SqlConnection &db, const QUuid &screenshotId, int64_t contentRevision, const LocalIndexStash &stash);

    // Index sync exchange. Ids are bound as upper-case UUID text; id lists are read in chunks of
    // 900. The steps that take a connection run inside the caller's write and throw SqlError
    // into it; the others run one read or write of their own and throw SqlError.
    //
    // Inside the caller's write: stores a payload received from another device as the
    // screenshot's 'incoming' row when it has no row, when the stored row describes other
    // content, or when (quality, computedAt) ranks strictly above the stored key. The stored
    // revisions and the larger payload version stay. True when a row was inserted or replaced.
    static bool stashIncomingIndex(SqlConnection &db, const QUuid &screenshotId, int64_t contentKey,
        int64_t computedAt, int64_t payloadVersion, int64_t quality, const QByteArray &payload);
    // In one write: when the screenshot's row is still 'incoming' with exactly this contentKey,
    // computedAt and expectedQuality, writes the results for contentRevision (intelligence
    // version 1, "indexed", trusted) and makes the row 'adopted' with the given revisions,
    // language and recordedQuality. False, with nothing written, when the row changed or the
    // screenshot no longer has contentRevision (the row then stays 'incoming').
    QCoro::Task<bool> adoptIncomingIndex(QUuid screenshotId, int64_t contentRevision, int64_t contentKey,
        int64_t computedAt, int64_t expectedQuality, IndexResultWrite results,
        std::optional<int64_t> featurePrintRevision, std::optional<int64_t> embeddingRevision,
        std::optional<QString> embeddingLanguage, int64_t recordedQuality);
    // Inside the caller's write: for each (id, computedAt) the server saved, a 'local' row that
    // still holds that computedAt becomes 'sent'.
    static void markIndexSent(SqlConnection &db, const std::vector<std::pair<QUuid, int64_t>> &sent);
    // Inside the caller's write: removes the screenshot's row (its content changed).
    static void deleteIndexSync(SqlConnection &db, const QUuid &screenshotId);
    // In one write: raises a live screenshot's content revision by one, forgets its generated
    // name and summary, invalidates its safe results and search text and removes its row. The
    // new revision, or nothing (and no write) when no live screenshot has the id.
    QCoro::Task<std::optional<int64_t>> bumpContentRevision(QUuid screenshotId);
    // The screenshot's row, or nothing.
    QCoro::Task<std::optional<ScreenshotIndexSync>> indexSync(QUuid screenshotId);
    // State and content key of the rows of the given screenshots (a state text that is not a
    // raw value reads as `local`). Blocks the calling thread until the read is done; the read
    // runs on the writer's thread, in a snapshot of its own. Never call it on the main thread or
    // on the database's threads.
    QHash<QUuid, std::pair<ScreenshotIndexSync::State, int64_t>> indexStashStates(
        const std::vector<QUuid> &screenshotIds);
    // The same inside the caller's read or write.
    static QHash<QUuid, std::pair<ScreenshotIndexSync::State, int64_t>> readIndexStashStates(
        SqlConnection &db, const std::vector<QUuid> &screenshotIds);
    // For each given screenshot that is neither private nor shared, has a 'local' row and
    // trusted, indexed safe results of its current content: the payload built from those safe
    // results only (without tags, feature print, tables and barcodes when it has redactions),
    // keyed by the id's upper-case text.
    QCoro::Task<QHash<QString, OutgoingIndexRow>> outgoingIndexRows(std::vector<QUuid> screenshotIds);
    // The same inside the caller's read or write (the decoding and compressing run there too).
    static QHash<QString, OutgoingIndexRow> readOutgoingIndexRows(
        SqlConnection &db, const std::vector<QUuid> &screenshotIds);

    // Group names.
    // The stored names of the given group keys; keys without a row are left out.
    QCoro::Task<QHash<QString, QString>> groupNames(std::vector<QString> groupKeys);
    // Stores or replaces the group's name, stamped with the clock's current time, then keeps
    // only the 500 most recently stored names; both in one write.
    QCoro::Task<> upsertGroupName(QString groupKey, QString name);
    static constexpr int groupNameLimit = 500;

    // Feed window and search observation.
    //
    // The feed filter: live, non-private rows, narrowed by origin, by the text condition of
    // the query (a blank query filters nothing), by createdAt in [createdFrom, createdTo), and
    // by the library cap (the newest libraryCap rows not in the trash, private ones included,
    // when the cap is at least 1); in feed order, createdAt descending, then id ascending.
    // With an embedding and no row matching, the rows become the live, non-private rows whose
    // sentence embedding is similar to it, in similarity order, still bounded by origin, dates
    // and cap. Observations start at once, deliver on the calling thread (which needs an event
    // loop), refetch after commits that changed what the fetch read, and end with onError;
    // destroying the handle stops them. Their parameters are copied.
    using ScreenshotWindow = AppDatabaseScreenshotWindow;
    // Rows of firstPage(), and the smallest search limit.
    static constexpr int64_t firstPageSize = 200;
    // The largest search limit, and the search limit without a cap.
    static constexpr int64_t maxSearchRows = 5000;
    // The window of the first `limit` rows (at least 1, at most the cap) and the number of
    // matching rows; equal consecutive windows are not delivered.
    std::unique_ptr<SqlObservation> observeWindow(std::optional<ScreenshotOrigin> origin,
        std::optional<QString> query, std::optional<QByteArray> embedding,
        std::optional<QDateTime> createdFrom, std::optional<QDateTime> createdTo,
        std::optional<int64_t> libraryCap, int64_t limit,
        std::function<void(const ScreenshotWindow &)> onValue,
        std::function<void(std::exception_ptr)> onError);
    QCoro::Task<ScreenshotWindow> fetchWindow(std::optional<ScreenshotOrigin> origin,
        std::optional<QString> query, std::optional<QByteArray> embedding,
        std::optional<QDateTime> createdFrom, std::optional<QDateTime> createdTo,
        std::optional<int64_t> libraryCap, int64_t limit);
    // The search rows (with their recognised lines), at most the search limit: the cap raised
    // to 200 and lowered to 5000, or 5000 without a cap. Every fetched value is delivered.
    std::unique_ptr<SqlObservation> observeSearchRows(std::optional<ScreenshotOrigin> origin,
        std::optional<QString> query, std::optional<QByteArray> embedding,
        std::optional<QDateTime> createdFrom, std::optional<QDateTime> createdTo,
        std::optional<int64_t> libraryCap, std::function<void(const std::vector<Screenshot> &)> onValue,
        std::function<void(std::exception_ptr)> onError);
    // The totalCount of the window alone; equal consecutive counts are not delivered.
    std::unique_ptr<SqlObservation> observeMatchCount(std::optional<ScreenshotOrigin> origin,
        std::optional<QString> query, std::optional<QByteArray> embedding,
        std::optional<QDateTime> createdFrom, std::optional<QDateTime> createdTo,
        std::optional<int64_t> libraryCap, std::function<void(const int64_t &)> onValue,
        std::function<void(std::exception_ptr)> onError);
    // The first 200 rows of the feed filter, without the similarity fallback.
    QCoro::Task<std::vector<Screenshot>> firstPage(std::optional<ScreenshotOrigin> origin,
        std::optional<QString> query, std::optional<QDateTime> createdFrom,
        std::optional<QDateTime> createdTo, std::optional<int64_t> libraryCap);

    // Single-row and cluster-input reads.
    //
    // Id lists are read in batches of this many ids, one statement each.
    static constexpr int idBatchSize = 900;
    // The row with the id, whatever its trash or private state; with a cap of at least 1 only
    // when it is among the newest withinLibraryCap rows not in the trash.
    QCoro::Task<std::optional<Screenshot>> screenshot(QUuid id, std::optional<int64_t> withinLibraryCap);
    // The ids that have a row (within the cap, as above).
    QCoro::Task<QSet<QUuid>> existingIDs(std::vector<QUuid> ids, std::optional<int64_t> withinLibraryCap);
    // Given (id, safe text, safe feature print), the tokens the caller already holds for them,
    // or nothing to have them computed. Called on a database thread, once per artifact row.
    using ReusingTokens = std::function<std::optional<QSet<QString>>(
        const QUuid &, const std::optional<QString> &, const std::optional<QByteArray> &)>;
    // The redaction-safe clustering inputs of the screenshots that have an artifact row.
    QCoro::Task<QHash<QUuid, ScreenshotClusterContentInputs>> clusterContentInputs(
        std::vector<QUuid> ids, ReusingTokens reusingTokens);
    // A keyset page of the feed filter with every column: rows after the cursor (afterCreatedAt,
    // afterID) in feed order, at most limit. No similarity fallback.
    QCoro::Task<std::vector<Screenshot>> screenshotsPage(QDateTime afterCreatedAt,
        std::optional<QString> afterID, std::optional<ScreenshotOrigin> origin, std::optional<QString> query,
        std::optional<QDateTime> createdFrom, std::optional<QDateTime> createdTo,
        std::optional<int64_t> libraryCap, int64_t limit);
    // The same page of live, non-private rows with every column (recognised text and lines
    // included), created before `before` (the far future for everything), narrowed by source
    // and by the text: every white-space separated piece, lower-cased, found by LIKE (its
    // wildcards and backslashes matching themselves) in the recognised text, tags or generated
    // name. An empty or blank text filters nothing. Every value is bound.
    QCoro::Task<std::vector<Screenshot>> searchScreenshots(QDateTime before, std::optional<QString> afterID,
        std::optional<Screenshot::Source> source, std::optional<QString> text,
        std::optional<QDateTime> createdFrom, std::optional<QDateTime> createdTo,
        std::optional<int64_t> libraryCap, int64_t pageSize);

    // Counts and progress queries.
    //
    // Visible live rows per source; a source without rows has no entry. With a cap, only the
    // newest max(cap, 200) rows not in the trash count (private ones take places).
    using SourceCounts = std::map<Screenshot::Source, int64_t>;
    using OCRProgress = AppDatabaseOCRProgress;
    std::unique_ptr<SqlObservation> observeSourceCounts(std::optional<int64_t> libraryCap,
        std::function<void(const SourceCounts &)> onValue, std::function<void(std::exception_ptr)> onError);
    // Visible live rows per origin (ScreenshotOrigin), bounded as the source counts; an origin
    // without rows has no entry.
    using OriginCounts = std::map<ScreenshotOrigin, int64_t>;
    std::unique_ptr<SqlObservation> observeOriginCounts(std::optional<int64_t> libraryCap,
        std::function<void(const OriginCounts &)> onValue, std::function<void(std::exception_ptr)> onError);
    // Text-recognition progress of the visible live rows (bounded as the source counts). Counts
    // at once, then after changes, at most once per half second of the injected clock; changes
    // during a count or the pause collapse into one more count. Equal pairs are not delivered.
    std::unique_ptr<SqlObservation> observeOCRProgress(std::optional<int64_t> libraryCap,
        std::function<void(const OCRProgress &)> onValue, std::function<void(std::exception_ptr)> onError);
    // The Trash list (private rows included), most recently trashed first, without the large
    // columns. Refetched only when a list-relevant column changes or rows come and go.
    std::unique_ptr<SqlObservation> observeTrashedScreenshots(
        std::function<void(const std::vector<Screenshot> &)> onValue,
        std::function<void(std::exception_ptr)> onError);
    // Private live rows, newest first, at most 5000 (with a cap N: the newest N, at most
    // min(max(N, 200), 5000)). Refetched as the Trash list.
    std::unique_ptr<SqlObservation> observePrivateScreenshots(std::optional<int64_t> libraryCap,
        std::function<void(const std::vector<Screenshot> &)> onValue,
        std::function<void(std::exception_ptr)> onError);
    // Every trashed row with every column, most recently trashed first.
    QCoro::Task<std::vector<Screenshot>> trashedScreenshots();
    // Every live row with every column, newest first; every fetched list is delivered.
    std::unique_ptr<SqlObservation> observeLiveScreenshots(
        std::function<void(const std::vector<Screenshot> &)> onValue,
        std::function<void(std::exception_ptr)> onError);
    // Updates the row with the screenshot's id, or inserts it.
    QCoro::Task<> save(Screenshot screenshot);
    // Deletes every screenshot row (dependent rows go with them); the number of screenshot rows.
    QCoro::Task<int64_t> deleteAllScreenshots();

    // Upload counters.
    using UploadCounts = AppDatabaseUploadCounts;
    // Failed attempts after which an upload counts as failed for good.
    static constexpr int64_t uploadAttemptLimit = 5;
    // The upload backlog of live, non-private, owned rows whose original is not a placeholder;
    // with a cap of at least 1 only among the newest libraryCap such rows (placeholders take
    // places). Logs a new, non-zero terminal-failure count.
    QCoro::Task<UploadCounts> uploadCounts(std::optional<int64_t> libraryCap);
    // `unsent` of an uncapped uploadCounts(), observed; equal counts are not delivered.
    std::unique_ptr<SqlObservation> observePendingUploadCount(
        std::function<void(const int64_t &)> onValue, std::function<void(std::exception_ptr)> onError);
    // Every failed upload that is not permanently failed returns to "pending" with 0 attempts,
    // whatever the row's other state; the number of rows changed.
    QCoro::Task<int64_t> requeueFailedUploads();

    // Text condition and similar-id search.
    using TextCondition = AppDatabaseTextCondition;
    // The condition that every white-space separated term of the query, lower-cased, occurs in
    // the redaction-safe recognised text, folded tags or generated name of the search table;
    // nothing for a query without terms. LIKE wildcards and backslashes in a term match
    // themselves.
    static std::optional<TextCondition> textCondition(const QString &query);
    // The same rows through the trigram index, which the feed reads use: terms of three or more
    // characters are looked up there as phrases instead of reading every row's text; terms
    // that are shorter or go beyond ASCII also keep their LIKE clause, on the rows that remain.
    static std::optional<TextCondition> indexedTextCondition(const QString &query);
    // Inside the caller's read: the ids of live, non-private rows whose stored sentence
    // embedding has a cosine similarity of at least minimumSimilarity with embedding, most
    // similar first, from at most limit rows (ids that are not UUIDs are skipped).
    static std::vector<QUuid> similarScreenshotIDs(
        SqlConnection &db, const QByteArray &embedding, double minimumSimilarity, int64_t limit);

    // --- Index results -----------------------------------------------------------------

    // Stores one index result computed for contentRevision, in one write: the plain columns
    // that differ, the artifact and search rows when anything they depend on differs (only
    // while the screenshot is not in the trash), and the stash as the 'local' index-sync row.
    // False, with nothing written, when the screenshot is gone or has another revision.
    QCoro::Task<bool> writeIndexResult(QUuid id, int64_t contentRevision, IndexResultWrite result,
        int64_t intelligenceVersion, QString status, bool needsReindexing,
        std::optional<LocalIndexStash> stash);
    // The same step inside a write transaction the caller holds.
    static bool writeIndexResult(SqlConnection &db, const QUuid &id, int64_t contentRevision,
        const IndexResultWrite &result, int64_t intelligenceVersion, const QString &status,
        bool needsReindexing, const std::optional<LocalIndexStash> &stash);
    // Writes a whole artifact row (while the screenshot has the revision and is not trashed)
    // and rebuilds the search row from it; the screenshot row is not touched.
    QCoro::Task<void> upsertIntelligenceArtifact(QUuid id, int64_t contentRevision,
        int64_t intelligenceVersion, std::optional<QString> safeSearchText,
        std::optional<QString> safeTagsJSON, std::optional<QString> safeOcrLinesJSON,
        std::optional<QString> safeBarcodesJSON, std::optional<QString> safeGeneratedName,
        std::optional<QByteArray> safeFeaturePrint, std::optional<QString> safeSalientRectJSON,
        std::optional<QByteArray> safeSentenceEmbedding, std::optional<QString> safeTablesJSON,
        std::optional<QString> language, QString status, bool needsReindexing);

    // --- Artifact maintenance ------------------------------------------------------------

    // Inside the caller's write, right after a content change: withdraws the safe copies (all
    // but the salient rectangle and embedding) and the search text, marks the row
    // "invalidated" and needing reindexing, and ends any wait for tables. Unconditional.
    static void invalidateIntelligence(SqlConnection &db, const QUuid &id);
    // Sets the wait for document tables while the screenshot has the revision and is live.
    QCoro::Task<void> setTablesPending(QUuid id, int64_t contentRevision, bool pending);
    // Stores the tables found (none: NULL) and ends the wait, under the same conditions.
    QCoro::Task<void> writeTablesBackfillResult(
        QUuid id, int64_t contentRevision, std::optional<QString> tablesJSON);
    // Stores a generated name with its revision; with a contentRevision only while the
    // screenshot still has it. True when a row was updated.
    QCoro::Task<bool> setGeneratedName(
        QUuid id, std::optional<int64_t> contentRevision, std::optional<QString> name, int64_t revision);
    // Stores a summary with its revision while the screenshot has contentRevision.
    QCoro::Task<bool> setAISummary(
        QUuid id, int64_t contentRevision, std::optional<QString> summary, int64_t revision);

    // The database writer every read and write of the program goes through.
    SqlDatabasePool &dbWriter() const { return *m_dbWriter; }
    const std::shared_ptr<SqlDatabasePool> &sharedDbWriter() const { return m_dbWriter; }

    // The connection settings of every pool and in-memory database: the prepare step below.
    static SqlConfiguration configuration();
    // Runs on every new connection: SQLite's start-of-connection optimisation (its failure is
    // ignored), then the SQL functions.
    static void prepareConnection(SqlConnection &db);
    // The page cache of every connection, in KiB.
    static constexpr int connectionCacheKiB = 16384;
    static void registerSQLFunctions(SqlConnection &db);

    // "halvrn7.tessaly.persistence", shared by everything of the library database.
    static const QLoggingCategory &logger();

    // Whether the stored schema must be erased before migrating: it records a migration other
    // than "v1", or one of the objects "v1" creates is missing or defined differently.
    static bool schemaNeedsErase(SqlConnection &db);

private:
    void eraseAfterBackup(SqlConnection &db);
    QString backupPath(const QString &databasePath) const;

    std::shared_ptr<SqlDatabasePool> m_dbWriter;
    Clock &m_clock;
    // The upload counters' memory of the last terminal-failure count they logged.
    mutable std::mutex m_lastLoggedTerminalFailedLock;
    int64_t m_lastLoggedTerminalFailed = 0;
};

} // namespace tessaly

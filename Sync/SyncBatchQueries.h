#pragma once

#include "Persistence/OutgoingIndexRow.h"
#include "Persistence/ScreenshotIndexSync.h"
#include "Sync/SyncEngine.h"
#include "VisionTypes/Screenshot.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tessaly {

class AppDatabase;
class SqlConnection;

// Phase-2 saves whose original file is gone from this device: their rows fail for good.
class MissingOriginalUploadError : public std::exception {
public:
    explicit MissingOriginalUploadError(int64_t count);
    int64_t count() const { return m_count; }
    const char *what() const noexcept override { return m_text.c_str(); }

private:
    int64_t m_count = 0;
    std::string m_text;
};

// The library reads and writes of the send path's batch builder, by record name (the upper-case
// UUID text of a row's id). Bound to no actor: each takes the database and touches no engine
// state. Name lists are bound in chunks of at most 900; a failing chunk is logged and stands
// alone, as each operation says.
struct SyncBatchQueries {
    // The live (untrashed) rows of the names, keyed by record name, and the names whose chunk
    // could not be read (logged). A name in neither has no live row: deleted or in the Trash.
    static QCoro::Task<SyncEngine::ScreenshotsByName> fetchScreenshots(
        QStringList names, std::shared_ptr<AppDatabase> database);

    // The newest `limit` live (untrashed) rows among the names, keyed by record name. A chunk
    // whose read fails is logged and skipped. Empty names or a limit below 1: empty.
    static QCoro::Task<QHash<QString, Screenshot>> fetchScreenshots(
        QStringList names, int limit, std::shared_ptr<AppDatabase> database);

    // Inside a read: the ids of the newest `limit` rows that are neither trashed, private nor
    // shared with this user (createdAt descending, then id ascending).
    static QSet<QString> newestAllowedNames(SqlConnection &db, int64_t limit);

    // Inside a read: the rows of that read, decoded (a chunk whose read fails is logged and
    // skipped).
    // A part that fails is logged and skipped; `complete`, when given, turns false then.
    static std::vector<Screenshot> readNewestRows(
        SqlConnection &db, const QStringList &names, int limit, bool *complete = nullptr);

    // fetchIndexStashStates (SyncIndexPayloads.h): the stash state and its content key of the
    // named rows, keyed by record name.
    using IndexStash = std::pair<ScreenshotIndexSync::State, int64_t>;
    static QHash<QString, IndexStash> fetchIndexStashStates(const QStringList &names, AppDatabase &database);

    // buildOutgoingIndexPayloads (SyncIndexPayloads.h).
    static QCoro::Task<QHash<QString, SyncEngine::OutgoingIndexPayload>> buildOutgoingIndexPayloads(
        QHash<QString, Screenshot> rows, std::shared_ptr<AppDatabase> database);

    // What a batch request reads, in one snapshot: the newest `limit` live rows among the
    // priority names and the newest `limit` among the backlog's, keyed by record name; the
    // index payloads stored for those rows (AppDatabase::outgoingIndexRows, not yet checked
    // against the rows' content: outgoingIndexPayloadsFrom does that) and their stash states.
    // A part whose read fails is logged and left empty; a failed read leaves everything empty.
    struct BatchRows {
        QHash<QString, Screenshot> rows;
        QHash<QString, OutgoingIndexRow> storedPayloads;
        QHash<QString, IndexStash> stashStates;
        // Whether every part was read; and the writer jobs finished before the snapshot began
        // (finishedSqlWriteJobs), which tells a later reader of these rows
        // whether anything was written since.
        bool complete = true;
        uint64_t writesBefore = 0;
    };
    static QCoro::Task<BatchRows> fetchBatchRows(
        QStringList priority, QStringList backlog, int limit, std::shared_ptr<AppDatabase> database);

    // Inside the caller's write, the row writes of an accepted save (the engine writes them per
    // chunk of names, the bulk lane once per operation):
    // each record's system-fields archive onto the row named by its record name, one statement
    // per record (a name without a row changes nothing);
    static void writeSystemFields(
        SqlConnection &db, const std::vector<std::pair<QString, QByteArray>> &archives);
    // writeSystemFields, and the rows named in uploaded set to "uploaded" in the same statement as
    // their fields, as writeSyncState(uploaded, not permanent, original not confirmed) sets them:
    // one row write instead of two for a finished save.
    static void writeSystemFieldsAndUploaded(SqlConnection &db,
        const std::vector<std::pair<QString, QByteArray>> &archives, const QSet<QString> &uploaded);
    // The (record name, system-fields archive) pairs writeSystemFields takes, from saved records.
    static std::vector<std::pair<QString, QByteArray>> systemFieldsOf(const std::vector<CloudRecord> &saved);
    // every named row's thumbnail marked as on the server, in one statement.
    static void writeThumbnailsSynced(SqlConnection &db, const std::vector<QString> &names);

    // Inside the caller's write: the state write of applySyncState below for one chunk of
    // names (at most 900), in one statement; the number of rows it changed.
    static int64_t writeSyncState(SqlConnection &db, std::span<const QString> names,
        Screenshot::SyncState state, bool permanent, std::optional<bool> originalConfirmed);
    // The SET list of that state write; its one parameter is the state's name.
    static QString syncStateAssignments(
        Screenshot::SyncState state, bool permanent, std::optional<bool> originalConfirmed);

    struct StateWrite {
        bool complete = true; // every chunk was written
        int64_t changedRows = 0;
    };
    // Writes an upload state to the named rows (trashed ones included), one write per chunk.
    // failed: one more attempt, and with `permanent` failed for good; pending or uploaded: the
    // attempts and the permanent flag reset, and uploaded also confirms the original unless
    // `originalConfirmed` is false.
    static QCoro::Task<StateWrite> applySyncState(QStringList names, Screenshot::SyncState state,
        bool permanent, std::optional<bool> originalConfirmed, std::shared_ptr<AppDatabase> database);
};

} // namespace tessaly

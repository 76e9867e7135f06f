/*
 * Picks the screenshot rows that go into a send batch, loads them with their index payloads and
 * stash states, and writes back what a save achieved. The bounded reads share readNewestRows,
 * which settles the winning ids first and loads whole rows just for those. The coroutines hand the
 * SQL to dbWriter() and key the results by record name, while the functions that take an
 * SqlConnection run inside a read or write already open. Read failures are mostly logged and
 * folded into a flag or a set of failed names; the write helpers let exceptions through to the
 * enclosing write.
 */
#include "Sync/SyncBatchQueries.h"
#include "Sync/SyncIndexPayloads.h"
#include "Sync/SyncLogging.h"

#include "Core/ErrorDescription.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotIndexSync.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlStatement.h"
#include "Persistence/Sql/SqlWriteJobs.h"
#include "Persistence/SqlChunks.h"

#include <QDir>
#include <QLoggingCategory>

#include <algorithm>
#include <span>
#include <vector>

namespace tessaly {

namespace {

std::vector<QString> toVector(const QStringList &names)
{
    return std::vector<QString>(names.begin(), names.end());
}

// One placeholder per name, so the text has to be built from the same chunk that bindRange later
// binds. A length mismatch would shift or miss parameters.
QString idList(std::span<const QString> chunk)
{
    return SqlStatement::placeholders(int(chunk.size()));
}

// The ids of the newest `limit` live rows among the names: each chunk of 900 names gives its
// own newest `limit`, and the newest of those win.
std::vector<QString> newestByChunks(
    SqlConnection &db, const std::vector<QString> &all, int limit, bool &complete)
{
    // Dates travel with the ids because the lists of several chunks have to be merged by age. A
    // row among the newest `limit` overall is also among the newest `limit` of its own chunk, so
    // trimming per chunk loses no winner.
    std::vector<std::pair<QDateTime, QString>> candidates;
    for (size_t start = 0; start < all.size(); start += sqlChunkSize) {
        const std::span<const QString> chunk(all.data() + start, std::min(sqlChunkSize, all.size() - start));
        try {
            SqlStatement statement = db.prepare(
                QStringLiteral("SELECT id, createdAt FROM screenshot WHERE id IN (") + idList(chunk)
                + QStringLiteral(") AND trashedAt IS NULL ORDER BY createdAt DESC LIMIT ?"));
            statement.bindRange(1, chunk);
            // The names take parameters 1 to n, so the limit is n + 1: for a chunk of 3 names it
            // is parameter 4.
            statement.bind(int(chunk.size()) + 1, int64_t(limit));
            while (statement.step()) {
                // A createdAt that can't be converted becomes an invalid QDateTime, which Qt
                // orders before valid ones. Such a row sinks to the end of the descending sort
                // instead of being dropped.
                candidates.emplace_back(
                    ScreenshotRow::dateFromValue(statement.value(1)).value_or(QDateTime()),
                    statement.column<QString>(0));
            }
        } catch (...) {
            // The loop goes on with the next chunk, and candidates stepped before the throw stay
            // in the list. The flag is what tells the caller that newer rows may be absent.
            complete = false;
            qCCritical(lcSync, "fetchScreenshots(bounded) chunk @%lld threw: %s", qlonglong(start),
                qPrintable(describeError(std::current_exception())));
        }
    }
    std::stable_sort(
        candidates.begin(), candidates.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<QString> newest;
    for (size_t i = 0; i < candidates.size() && i < size_t(limit); ++i)
        newest.push_back(candidates[i].second);
    return newest;
}

// The same by one walk down the feed index, newest first, that stops at the limit's last match
// (or once every listed name was met). Probing the index for every listed name costs many times
// more once the list runs into thousands; for a shorter list the walk wins only while the listed
// rows are among the newest, as new captures are, so it gives up (none) after `budget` rows and
// leaves the list to the probes.
std::optional<std::vector<QString>> newestByWalk(
    SqlConnection &db, const std::vector<QString> &all, int limit, std::optional<size_t> budget,
    bool &complete)
{
    const QSet<QString> wanted(all.begin(), all.end());
    // Counts distinct names, so the walk can stop early for a short list: 5 names with a limit of
    // 100 give a goal of 5. A name without a live row keeps the goal out of reach, and the walk
    // then ends at the budget or the end of the table.
    const size_t goal = std::min(size_t(limit), size_t(wanted.size()));
    std::vector<QString> newest;
    try {
        SqlStatement statement = db.prepare(
            QStringLiteral("SELECT id FROM screenshot WHERE trashedAt IS NULL ORDER BY createdAt DESC"));
        size_t walked = 0;
        while (newest.size() < goal && statement.step()) {
            // With a budget of 20, the 21st row gives up, and the matches so far are discarded
            // since the probes start afresh. Reaching the end of the table within the budget is
            // different: the list returned is then the full answer, even if shorter than the goal.
            if (budget && ++walked > *budget)
                return std::nullopt;
            QString id = statement.column<QString>(0);
            if (wanted.contains(id))
                newest.push_back(std::move(id));
        }
    } catch (...) {
        complete = false;
        qCCritical(lcSync, "fetchScreenshots(bounded) chunk @0 threw: %s",
            qPrintable(describeError(std::current_exception())));
        // Partial matches are dropped and an empty list is returned, not nullopt. The caller
        // therefore takes it as the walk's result and doesn't go on to the probes.
        newest.clear();
    }
    return newest;
}

// How far a short list's walk goes before the probes take over: a step of the walk costs a
// fraction of a probe, so the walk is tried for a few rows per listed name.
size_t walkBudget(size_t listed)
{
    // 10 listed names allow 20 rows, 900 allow 1800.
    return 2 * listed;
}

} // namespace

// The message is built once and kept as a std::string, so the pointer from what() stays valid as
// long as the exception object does.
MissingOriginalUploadError::MissingOriginalUploadError(int64_t count)
    : m_count(count)
    , m_text(QStringLiteral("phase-2 original file missing locally for %1 record(s) — marked .failed")
                 .arg(count)
                 .toStdString())
{
}

std::vector<Screenshot> SyncBatchQueries::readNewestRows(
    SqlConnection &db, const QStringList &names, int limit, bool *complete)
{
    bool whole = true;
    if (names.isEmpty() || limit < 1)
        return {};
    // The newest `limit` live rows are found by id first, and only they are decoded whole, so a
    // long backlog costs its ids and nothing more.
    const std::vector<QString> all = toVector(names);
    // A list longer than one chunk walks without a budget and so can't come back as nullopt. The
    // probes below are thus reached just for lists that fit one chunk.
    std::optional<std::vector<QString>> walked = newestByWalk(db, all, limit,
        all.size() > sqlChunkSize ? std::nullopt : std::optional(walkBudget(all.size())), whole);
    const std::vector<QString> newest = walked ? std::move(*walked) : newestByChunks(db, all, limit, whole);
    std::vector<Screenshot> rows;
    forEachSqlChunk(newest, [&](std::span<const QString> chunk) {
        try {
            // IN says nothing about order, so the rows come back unsorted even though `newest` was
            // sorted. The trashed check isn't repeated: it held when the ids were picked, which
            // relies on both queries running in the same read.
            SqlStatement statement = db.prepare(QStringLiteral("SELECT * FROM screenshot WHERE id IN (")
                + idList(chunk) + QStringLiteral(")"));
            statement.bindRange(1, chunk);
            std::vector<Screenshot> found = ScreenshotRow::fetchAll(statement);
            rows.insert(
                rows.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        } catch (...) {
            whole = false;
            qCCritical(lcSync, "fetchScreenshots(bounded) rows threw: %s",
                qPrintable(describeError(std::current_exception())));
        }
    });
    // The flag is lowered but never set to true here, so a caller can pass one flag through
    // several calls and have a failure in an earlier one survive.
    if (complete && !whole)
        *complete = false;
    return rows;
}

QCoro::Task<QHash<QString, Screenshot>> SyncBatchQueries::fetchScreenshots(
    QStringList names, int limit, std::shared_ptr<AppDatabase> database)
{
    if (names.isEmpty() || limit < 1)
        co_return {};
    // One snapshot.
    auto reading = database->dbWriter().read(
        [names = std::move(names), limit](SqlConnection &db) { return readNewestRows(db, names, limit); });
    // No `complete` pointer is passed to readNewestRows above, so a partial failure shows in the
    // log alone. If the read itself throws, the result is this empty hash.
    QHash<QString, Screenshot> byName;
    try {
        const std::vector<Screenshot> rows = co_await reading;
        for (const Screenshot &row : rows)
            byName.insert(SyncEngine::recordName(row.id()), row);
    } catch (...) {
        qCCritical(lcSync, "fetchScreenshots(bounded) chunk @0 threw: %s",
            qPrintable(describeError(std::current_exception())));
    }
    co_return byName;
}

QCoro::Task<SyncBatchQueries::BatchRows> SyncBatchQueries::fetchBatchRows(
    QStringList priority, QStringList backlog, int limit, std::shared_ptr<AppDatabase> database)
{
    // Carries the whole result out of the snapshot by value; the keying by record name waits until
    // the read has been awaited.
    struct Read {
        std::vector<Screenshot> rows;
        QHash<QString, OutgoingIndexRow> stored;
        QHash<QUuid, IndexStash> stashStates;
        bool complete = true;
        // Taking the count before the snapshot errs on the careful side: a write that finishes in
        // between makes the rows look older than they are. Taken afterwards, the count would
        // include that write and hide that the rows lack it.
        uint64_t writesBefore = 0;
    };
    // An empty request returns the defaults: no rows, `complete` true and `writesBefore` 0.
    if ((priority.isEmpty() && backlog.isEmpty()) || limit < 1)
        co_return {};
    // One snapshot and one trip to the database for what used to take three: the rows, the
    // index payloads stored for them, and their stash states. Each part still fails alone.
    auto reading = database->dbWriter().read([priority = std::move(priority), backlog = std::move(backlog),
                                                 limit](SqlConnection &db) {
            Read read;
            // Noted before the first statement starts the snapshot.
            read.writesBefore = finishedSqlWriteJobs();
            // The limit applies to each list separately, so a limit of 100 can yield 200 rows. A
            // name in both lists is read twice and collapses to one entry when the rows are keyed
            // below.
            read.rows = readNewestRows(db, priority, limit, &read.complete);
            std::vector<Screenshot> more = readNewestRows(db, backlog, limit, &read.complete);
            read.rows.insert(
                read.rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
            std::vector<QUuid> ids;
            ids.reserve(read.rows.size());
            for (const Screenshot &row : read.rows)
                ids.push_back(row.id());
            if (ids.empty())
                return read;
            // Only a row whose stash is 'local' can have a payload to send, and most rows of a
            // batch have none: the stash states, a plain lookup, say which rows the payload
            // query (a join that decodes and compresses) needs to visit at all. Without them,
            // it visits every row, as it did before.
            std::vector<QUuid> unsent = ids;
            try {
                read.stashStates = AppDatabase::readIndexStashStates(db, ids);
                // A row with no stash state at all is removed too, just like one whose state isn't
                // local.
                std::erase_if(unsent, [&read](const QUuid &id) {
                    const auto state = read.stashStates.constFind(id);
                    return state == read.stashStates.cend() || state->first != ScreenshotIndexSync::State::local;
                });
            } catch (...) {
                // `unsent` still holds all the ids at this point, because the read throws before
                // the erase. The payload query below then runs for the full batch, and
                // `stashStates` stays empty.
                read.complete = false;
                qCCritical(lcSync, "fetchIndexStashStates: read failed: %s",
                    qPrintable(describeError(std::current_exception())));
            }
            if (unsent.empty())
                return read;
            try {
                read.stored = AppDatabase::readOutgoingIndexRows(db, unsent);
            } catch (...) {
                read.complete = false;
                qCCritical(lcSync, "buildOutgoingIndexPayloads: read failed: %s",
                    qPrintable(describeError(std::current_exception())));
            }
            return read;
        });
    BatchRows found;
    try {
        Read read = co_await reading;
        for (const Screenshot &row : read.rows)
            found.rows.insert(SyncEngine::recordName(row.id()), row);
        found.storedPayloads = std::move(read.stored);
        found.stashStates = indexStashStatesByName(read.stashStates);
        found.complete = read.complete;
        found.writesBefore = read.writesBefore;
    } catch (...) {
        // Reached when the read as a whole fails, as the parts inside it catch their own errors.
        // `writesBefore` then stays 0.
        found.complete = false;
        qCCritical(lcSync, "fetchScreenshots(bounded) chunk @0 threw: %s",
            qPrintable(describeError(std::current_exception())));
    }
    co_return found;
}

QCoro::Task<SyncEngine::ScreenshotsByName> SyncBatchQueries::fetchScreenshots(
    QStringList names, std::shared_ptr<AppDatabase> database)
{
    SyncEngine::ScreenshotsByName found;
    // Each chunk is a separate read, so a long list isn't seen in one snapshot: a write can land
    // between two chunks. The callbacks refer to `found` and `database` in this coroutine's frame,
    // so the task has to be awaited before returning.
    auto reading = forEachChunkCall(
        toVector(names),
        [&database](std::vector<QString> chunk) {
            // The inner lambda keeps its own copy of the chunk, since the outer lambda's parameter
            // is gone once the read has been handed back.
            return database->dbWriter().read([chunk](SqlConnection &db) {
                SqlStatement statement = db.prepare(
                    QStringLiteral("SELECT %1 FROM screenshot WHERE id IN (%2) AND trashedAt IS NULL")
                                     .arg(ScreenshotRow::selectList(), idList(chunk)));
                statement.bindRange(1, chunk);
                return ScreenshotRow::fetchAll(statement);
            });
        },
        [&found](const std::vector<Screenshot> &rows, const std::vector<QString> &) {
            for (const Screenshot &row : rows)
                found.insert(SyncEngine::recordName(row.id()), row);
        },
        [&found](size_t start, const std::vector<QString> &chunk, const QString &error) {
            qCCritical(lcSync, "fetchScreenshots chunk @%lld threw: %s", qlonglong(start), qPrintable(error));
            // A whole chunk is marked as failed, so that its names aren't mistaken for rows that
            // were deleted or trashed.
            for (const QString &name : chunk)
                found.failedNames.insert(name);
        });
    co_await reading;
    co_return found;
}

QSet<QString> SyncBatchQueries::newestAllowedNames(SqlConnection &db, int64_t limit)
{
    // The id as second key makes the cut repeatable: when rows with the same createdAt straddle
    // the limit, the same ones get in each time.
    SqlStatement statement = db.prepare(
        QStringLiteral("SELECT id FROM screenshot WHERE trashedAt IS NULL AND isPrivate = 0 AND isShared = 0 "
                       "ORDER BY createdAt DESC, id ASC LIMIT ?"));
    // SQLite takes a negative LIMIT as no limit, so -1 is turned into 0 and selects nothing.
    statement.bind(1, std::max<int64_t>(limit, 0));
    QSet<QString> names;
    while (statement.step())
        names.insert(statement.column<QString>(0));
    return names;
}


QHash<QString, SyncBatchQueries::IndexStash> SyncBatchQueries::fetchIndexStashStates(
    const QStringList &names, AppDatabase &database)
{
    // The namespace qualifier is needed: the bare name would find this member first and not the
    // free function.
    return tessaly::fetchIndexStashStates(names, database);
}

QCoro::Task<QHash<QString, SyncEngine::OutgoingIndexPayload>> SyncBatchQueries::buildOutgoingIndexPayloads(
    QHash<QString, Screenshot> rows, std::shared_ptr<AppDatabase> database)
{
    auto building = tessaly::buildOutgoingIndexPayloads(std::move(rows), std::move(database));
    co_return co_await building;
}

std::vector<std::pair<QString, QByteArray>> SyncBatchQueries::systemFieldsOf(
    const std::vector<CloudRecord> &saved)
{
    std::vector<std::pair<QString, QByteArray>> fields;
    fields.reserve(saved.size());
    for (const CloudRecord &record : saved)
        fields.emplace_back(record.recordID().recordName, record.encodeSystemFields());
    return fields;
}

void SyncBatchQueries::writeSystemFields(
    SqlConnection &db, const std::vector<std::pair<QString, QByteArray>> &archives)
{
    // One prepared statement for all of them: preparing it again for every row cost as much as
    // the updates themselves.
    for (const auto &[name, archive] : archives) {
        SqlStatement &update
            = db.cachedStatement(QStringLiteral("UPDATE screenshot SET ckSystemFields = ? WHERE id = ?"));
        update.bindAll(archive, name);
        update.execute();
    }
}

void SyncBatchQueries::writeThumbnailsSynced(SqlConnection &db, const std::vector<QString> &names)
{
    // Without names there would be no placeholders to fill the IN list and nothing to update.
    if (names.empty())
        return;
    SqlStatement statement
        = db.prepare(QStringLiteral("UPDATE screenshot SET thumbnailSynced = 1 WHERE id IN (") + idList(names)
            + QStringLiteral(")"));
    statement.bindRange(1, names);
    statement.execute();
}

void SyncBatchQueries::writeSystemFieldsAndUploaded(SqlConnection &db,
    const std::vector<std::pair<QString, QByteArray>> &archives, const QSet<QString> &uploaded)
{
    // The state's columns are assigned as writeSyncState assigns them, bound in the same order.
    SqlStatement &fieldsOnly
        = db.cachedStatement(QStringLiteral("UPDATE screenshot SET ckSystemFields = ? WHERE id = ?"));
    // For these arguments the SET list becomes syncState = ?, syncAttempts = 0,
    // syncPermanentlyFailed = 0. With the archive in front and the id at the end, the parameters
    // are archive, state, name, the order bindAll uses below. originalConfirmedOnServer is left as
    // it was.
    SqlStatement &withState = db.cachedStatement(QStringLiteral("UPDATE screenshot SET ckSystemFields = ?, ")
        + syncStateAssignments(Screenshot::SyncState::uploaded, false, false)
        + QStringLiteral(" WHERE id = ?"));
    const QString uploadedState = toString(Screenshot::SyncState::uploaded);
    for (const auto &[name, archive] : archives) {
        // The loop follows the archives, so a name in `uploaded` that has no archive gets no state
        // write here.
        if (uploaded.contains(name)) {
            withState.reset();
            withState.bindAll(archive, uploadedState, name);
            withState.execute();
        } else {
            fieldsOnly.reset();
            fieldsOnly.bindAll(archive, name);
            fieldsOnly.execute();
        }
    }
}

QString SyncBatchQueries::syncStateAssignments(
    Screenshot::SyncState state, bool permanent, std::optional<bool> originalConfirmed)
{
    QString assignments = QStringLiteral("syncState = ?");
    // A failure without `permanent` leaves syncPermanentlyFailed untouched, so a row already
    // failed for good stays that way. For other states `permanent` is ignored and the flag is
    // cleared.
    if (state == Screenshot::SyncState::failed) {
        assignments += QStringLiteral(", syncAttempts = syncAttempts + 1");
        if (permanent)
            assignments += QStringLiteral(", syncPermanentlyFailed = 1");
    } else {
        assignments += QStringLiteral(", syncAttempts = 0, syncPermanentlyFailed = 0");
        // An unset `originalConfirmed` counts as confirmed. Passing false doesn't clear the
        // column; it just leaves out the assignment, so an earlier confirmation survives.
        if (state == Screenshot::SyncState::uploaded && originalConfirmed.value_or(true))
            assignments += QStringLiteral(", originalConfirmedOnServer = 1");
    }
    return assignments;
}

int64_t SyncBatchQueries::writeSyncState(SqlConnection &db, std::span<const QString> names,
    Screenshot::SyncState state, bool permanent, std::optional<bool> originalConfirmed)
{
    const QString assignments = syncStateAssignments(state, permanent, originalConfirmed);
    SqlStatement statement = db.prepare(QStringLiteral("UPDATE screenshot SET ") + assignments
        + QStringLiteral(" WHERE id IN (") + idList(names) + QStringLiteral(")"));
    // The state's placeholder stands in the SET list, ahead of the IN list, so the names start at
    // 2: three names take parameters 2 to 4.
    statement.bind(1, toString(state));
    statement.bindRange(2, names);
    statement.step();
    // The count belongs to the connection's latest statement, so it has to be read before another
    // one runs.
    return int64_t(db.changes());
}

QCoro::Task<SyncBatchQueries::StateWrite> SyncBatchQueries::applySyncState(QStringList names,
    Screenshot::SyncState state, bool permanent, std::optional<bool> originalConfirmed,
    std::shared_ptr<AppDatabase> database)
{
    StateWrite outcome;
    const QString raw = toString(state);
    // Chunks commit separately, so a failed one doesn't undo the others. For 2000 names the chunks
    // hold 900, 900 and 200; if the second fails, `changedRows` is at most 1100 and `complete` is
    // false. Repeating the whole call with the failed state would raise syncAttempts again on rows
    // already written.
    auto writing = forEachChunkCall(
        toVector(names),
        [&database, state, permanent, originalConfirmed](std::vector<QString> chunk) {
            return database->dbWriter().write(
                [chunk = std::move(chunk), state, permanent, originalConfirmed](SqlConnection &db) {
                    return writeSyncState(db, chunk, state, permanent, originalConfirmed);
                });
        },
        [&outcome](int64_t changed, const std::vector<QString> &) { outcome.changedRows += changed; },
        [&outcome, &raw](size_t start, const std::vector<QString> &, const QString &error) {
            outcome.complete = false;
            qCCritical(lcSync, "applySyncState chunk @%lld → %s threw: %s", qlonglong(start), qPrintable(raw),
                qPrintable(error));
        });
    co_await writing;
    co_return outcome;
}

} // namespace tessaly

// SyncEngine: what an acknowledged save does to its row (the two upload phases, the record's
// system fields, the confirmation of originals), and rows whose original is gone for good.

#include "Sync/SyncEngine.h"

#include "Core/ErrorDescription.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlError.h"
#include "Persistence/Sql/SqlStatement.h"
#include "Persistence/Sql/SqlWriteJobs.h"
#include "Persistence/SqlChunks.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/SyncBatchQueries.h"
#include "Sync/SyncIndexPayloads.h"
#include "Sync/SyncLatencyProbe.h"
#include "Sync/SyncLogging.h"
#include "Sync/SyncUploadEligibility.h"
#include "Telemetry/TelemetryService.h"

#include <sqlite3.h>

#include <functional>
#include <span>

namespace tessaly {

namespace {

// The rows a saved batch reads back per statement: a batch's saves, at most.
constexpr size_t savedRowsReadChunk = 100;

// What the sorting of saved records needs of a row.
struct SavedRowState {
    bool thumbnailSynced = false;
    bool trashed = false;
    // Marked private (and not received through a share) while its save was on its way.
    bool privateNow = false;
};

// The outcome lists of one saved batch, in the order of its records.
struct SavedOutcome {
    QStringList phase2Done;
    QStringList singlePhase;
    QStringList phase1;
    QStringList readFailed;
    // A trashed row whose thumbnail just went up still owes its original: it stays pending, so
    // that a restore uploads the original instead of leaving the server without it.
    QStringList trashedPhase1;
    // Rows made private while their saves were on their way: their records go off the cloud again.
    QStringList nowPrivate;
    // phase2Done split by whether the saved record carried the original, and whether each
    // part's state write ("uploaded") went through whole.
    QStringList withOriginal;
    QStringList withoutOriginal;
    bool withOriginalWritten = false;
    bool withoutOriginalWritten = false;
    // The writer jobs finished when this one began (none when the transaction failed): with its
    // own, the count is one higher once it is over.
    std::optional<uint64_t> writesBefore;
};

SavedOutcome sortSavedNames(const QStringList &names, const QHash<QString, SavedRowState> &rows,
    const QSet<QString> &failed, const QSet<QString> &carryingOriginal)
{
    SavedOutcome outcome;
    for (const QString &name : names) {
        const auto row = rows.constFind(name);
        if (row == rows.cend()) {
            (failed.contains(name) ? outcome.readFailed : outcome.phase2Done).append(name);
            continue;
        }
        if (row->privateNow)
            outcome.nowPrivate.append(name);
        const bool original = carryingOriginal.contains(name);
        if (row->trashed) {
            (!original && !row->thumbnailSynced ? outcome.trashedPhase1 : outcome.phase2Done).append(name);
            continue;
        }
        if (original) {
            outcome.phase2Done.append(name);
            if (!row->thumbnailSynced)
                outcome.singlePhase.append(name);
        } else {
            (row->thumbnailSynced ? outcome.phase2Done : outcome.phase1).append(name);
        }
    }
    for (const QString &name : std::as_const(outcome.phase2Done))
        (carryingOriginal.contains(name) ? outcome.withOriginal : outcome.withoutOriginal).append(name);
    return outcome;
}

// A failure that took the whole saved batch's transaction with it (SQLite rolls back
// everything on some errors, and a trigger may ask for it) ends the transaction's work: what
// follows would otherwise commit on its own, outside it, and mark rows uploaded whose system
// fields were just undone.
void requireTransaction(SqlConnection &db)
{
    if (!db.isInTransaction())
        throw SqlError(SQLITE_ABORT, QStringLiteral("the saved batch's transaction was rolled back"));
}

// One part of the saved batch's transaction, undone alone when it fails.
template<class F>
bool writeAlone(SqlConnection &db, F &&part, const std::function<void(const QString &)> &onFailure)
{
    try {
        db.inSavepoint(std::forward<F>(part));
        return true;
    } catch (...) {
        onFailure(describeError(std::current_exception()));
    }
    requireTransaction(db);
    return false;
}

// Each chunk's "uploaded" write in a savepoint of its own; whether every chunk was written.
bool writeUploaded(SqlConnection &db, const QStringList &names)
{
    const std::vector<QString> all(names.begin(), names.end());
    bool complete = true;
    for (size_t start = 0; start < all.size(); start += sqlChunkSize) {
        const std::span<const QString> chunk(all.data() + start, std::min(sqlChunkSize, all.size() - start));
        complete &= writeAlone(
            db,
            [&db, chunk] {
                SyncBatchQueries::writeSyncState(db, chunk, Screenshot::SyncState::uploaded, false, false);
            },
            [start](const QString &error) {
                qCCritical(lcSync, "applySyncState chunk @%lld → %s threw: %s", qlonglong(start),
                    qPrintable(toString(Screenshot::SyncState::uploaded)), qPrintable(error));
            });
    }
    return complete;
}

// What a saved batch writes before its thumbnail flags and originals: the records' system
// fields, the index payloads they carried marked sent, the rows' state read back and sorted,
// and the finished rows marked uploaded, all in one transaction of the writer, which a batch
// used to reach five times in a row. A finished row takes its fields and its state in one row
// write; should that part fail, it is undone and the parts are written one by one, each failing
// on its own as before: failed system fields or index marks are logged; the names of a chunk
// whose read failed come back as read-failed so their saves are repeated rather than counted as
// finished; a part of the state write that fails leaves its rows as they were (pending, not
// counted). When the transaction itself fails, nothing of it stands and every save is repeated.
QCoro::Task<SavedOutcome> recordSavedBatch(std::vector<std::pair<QString, QByteArray>> fields,
    std::vector<std::pair<QUuid, int64_t>> sent, QStringList names, QSet<QString> carryingOriginal,
    std::shared_ptr<AppDatabase> database)
{
    auto writing = database->dbWriter().write(
        [fields = std::move(fields), sent = std::move(sent),
            ids = std::vector<QString>(names.begin(), names.end()), names, carryingOriginal](
            SqlConnection &db) {
            const uint64_t writesBefore = finishedSqlWriteJobs();
            if (!sent.empty()) {
                writeAlone(
                    db, [&db, &sent] { AppDatabase::markIndexSent(db, sent); },
                    [count = sent.size()](const QString &error) {
                        qCCritical(lcSync, "confirmIndexPayloads %ld records failed: %s", long(count),
                            qPrintable(error));
                    });
            }
            // Neither the fields nor the index marks touch what the sorting reads, so the rows are
            // read first and the finished ones get their state with their fields.
            QHash<QString, SavedRowState> rows;
            QSet<QString> failed;
            for (size_t start = 0; start < ids.size(); start += savedRowsReadChunk) {
                const std::span<const QString> chunk(
                    ids.data() + start, std::min(savedRowsReadChunk, ids.size() - start));
                try {
                    // One prepared statement for every chunk: the places a short chunk leaves
                    // unbound are NULL, which no id matches.
                    SqlStatement &statement
                        = db.cachedStatement(QStringLiteral("SELECT id, thumbnailSynced, trashedAt IS NOT "
                                                            "NULL, isPrivate = 1 AND isShared = 0 "
                                                            "FROM screenshot WHERE id IN (")
                            + SqlStatement::placeholders(int(savedRowsReadChunk)) + QStringLiteral(")"));
                    statement.bindRange(1, chunk);
                    while (statement.step()) {
                        rows.insert(statement.column<QString>(0),
                            SavedRowState { statement.column<int64_t>(1) != 0,
                                statement.column<int64_t>(2) != 0, statement.column<int64_t>(3) != 0 });
                    }
                } catch (...) {
                    qCCritical(lcSync, "fetchScreenshots chunk @%ld threw: %s", long(start),
                        qPrintable(describeError(std::current_exception())));
                    for (const QString &name : chunk)
                        failed.insert(name);
                }
            }
            requireTransaction(db);
            SavedOutcome outcome = sortSavedNames(names, rows, failed, carryingOriginal);
            const QSet<QString> finished(outcome.phase2Done.cbegin(), outcome.phase2Done.cend());
            const bool together = writeAlone(
                db,
                [&db, &fields, &finished] {
                    SyncBatchQueries::writeSystemFieldsAndUploaded(db, fields, finished);
                },
                [](const QString &error) {
                    qCDebug(lcSync, "saved batch: fields and states written part by part after: %s",
                        qPrintable(error));
                });
            if (together) {
                outcome.withOriginalWritten = !outcome.withOriginal.isEmpty();
                outcome.withoutOriginalWritten = !outcome.withoutOriginal.isEmpty();
            } else {
                writeAlone(
                    db, [&db, &fields] { SyncBatchQueries::writeSystemFields(db, fields); },
                    [](const QString &error) {
                        qCCritical(lcSync, "persistSystemFields chunk @0 threw: %s", qPrintable(error));
                    });
                if (!outcome.withOriginal.isEmpty())
                    outcome.withOriginalWritten = writeUploaded(db, outcome.withOriginal);
                if (!outcome.withoutOriginal.isEmpty())
                    outcome.withoutOriginalWritten = writeUploaded(db, outcome.withoutOriginal);
            }
            outcome.writesBefore = writesBefore;
            return outcome;
        });
    SavedOutcome outcome;
    try {
        outcome = co_await writing;
    } catch (...) {
        qCCritical(lcSync, "fetchScreenshots chunk @0 threw: %s",
            qPrintable(describeError(std::current_exception())));
        outcome = SavedOutcome();
        outcome.readFailed = names;
    }
    co_return outcome;
}

} // namespace

void SyncEngine::addSavesAndSend(const QStringList &names)
{
    if (m_engine)
        m_engine->state().addPendingRecordZoneChanges(pendingSaves(names));
    scheduleThrottledSend();
}

QCoro::Task<> SyncEngine::markUploaded(std::vector<CloudRecord> saved)
{
    if (saved.empty())
        co_return;
    QStringList names;
    names.reserve(qsizetype(saved.size()));
    // Records are looked up, not copied: each copy is a deep copy of all its fields.
    QHash<QString, const CloudRecord *> byName;
    for (const CloudRecord &record : saved) {
        const QString &name = record.recordID().recordName;
        names.append(name);
        m_strandedStrikes.remove(name);
        byName.insert(name, &record); // a later save of the same name wins
    }
    QSet<QString> carryingOriginal;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        if ((*it)->hasValue(QStringLiteral("original")))
            carryingOriginal.insert(it.key());
    }
    // The write starts first: the log lines, the breadcrumb and the clock skew below read and
    // change nothing it writes, and are made while the writer works.
    auto recording = recordSavedBatch(SyncBatchQueries::systemFieldsOf(saved), sentIndexPayloads(saved), names,
        carryingOriginal, m_database);
    logRecordNameSample(QStringLiteral("markUploaded"), names);
    TelemetryService::addBreadcrumb(
        QStringLiteral("markUploaded: %1 record(s), first %2").arg(saved.size()).arg(names.first().left(8)),
        QStringLiteral("sync"), TelemetryLevel::info);
    if (const std::optional<CloudDate> modified = saved.front().modificationDate()) {
        const double seconds = double(m_clock.now().toMSecsSinceEpoch() - modified->msSinceEpoch) / 1000.0;
        // Noted, not waited for: the probe's thread is a hop away and nothing below reads it.
        [[maybe_unused]] auto skew = SyncLatencyProbe::shared().recordClockSkew(seconds * 1000.0);
    }
    const SavedOutcome outcome = co_await recording;
    if (outcome.writesBefore)
        noteSavedBatchWrite(names, *outcome.writesBefore);
    removeCarriedIndexPayloadFiles(saved);
    fire(m_callbacks.onRowCommitted);

    const QStringList &phase2Done = outcome.phase2Done;
    const QStringList &trashedPhase1 = outcome.trashedPhase1;
    qCDebug(lcSync,
        "markUploaded: %ld phase2-done (incl. trashed + %ld single-phase), %ld phase1-reenqueued, %ld "
        "read-failed (re-enqueued for deterministic retry)",
        long(phase2Done.size()), long(outcome.singlePhase.size()), long(outcome.phase1.size()),
        long(outcome.readFailed.size()));
    if (!trashedPhase1.isEmpty()) {
        qCDebug(lcSync, "markUploaded: %ld trashed row(s) saved without their original stay pending",
            long(trashedPhase1.size()));
    }

    if (!outcome.singlePhase.isEmpty() || !trashedPhase1.isEmpty()) {
        auto marking = setThumbnailSynced(outcome.singlePhase + trashedPhase1);
        co_await marking;
    }
    if (!outcome.readFailed.isEmpty())
        addSavesAndSend(outcome.readFailed);

    // The rows went to "uploaded" in the batch's transaction; what is left is counting them and
    // confirming the originals, which is done whatever the state write's result.
    int64_t completed = 0;
    if (!outcome.withOriginal.isEmpty()) {
        if (outcome.withOriginalWritten) {
            fire(m_callbacks.onRowCommitted);
            completed = outcome.withOriginal.size();
        }
        std::vector<CloudRecord> confirmable;
        for (const QString &name : outcome.withOriginal)
            confirmable.push_back(*byName.value(name));
        auto confirming = confirmOriginals(std::move(confirmable), m_database);
        co_await confirming;
    }
    if (!outcome.withoutOriginal.isEmpty() && outcome.withoutOriginalWritten) {
        fire(m_callbacks.onRowCommitted);
        completed += outcome.withoutOriginal.size();
    }
    if (completed > 0 && m_callbacks.onUploadCompleted) {
        auto reporting = m_callbacks.onUploadCompleted(completed);
        co_await reporting;
    }
    for (const QString &name : std::as_const(phase2Done))
        m_priorityNames.remove(name);
    for (const QString &name : std::as_const(trashedPhase1))
        m_priorityNames.remove(name);

    if (!outcome.phase1.isEmpty()) {
        auto marking = setThumbnailSynced(outcome.phase1);
        const QStringList marked = co_await marking;
        if (!marked.isEmpty())
            addSavesAndSend(marked);
    }
    if (!outcome.nowPrivate.isEmpty()) {
        auto withdrawing = enqueuePrivateWithdrawalNow(outcome.nowPrivate);
        co_await withdrawing;
    }
}

QCoro::Task<QStringList> SyncEngine::setThumbnailSynced(QStringList names)
{
    QStringList written;
    if (names.isEmpty())
        co_return written;
    auto writing = forEachChunkCall(
        std::vector<QString>(names.begin(), names.end()),
        [this](std::vector<QString> chunk) {
            return m_database->dbWriter().write([chunk](SqlConnection &db) {
                SyncBatchQueries::writeThumbnailsSynced(db, chunk);
                return true;
            });
        },
        [&written](bool, const std::vector<QString> &chunk) {
            for (const QString &name : chunk)
                written.append(name);
        },
        [](size_t start, const std::vector<QString> &, const QString &error) {
            qCCritical(lcSync, "setThumbnailSynced chunk @%ld threw: %s — NOT re-enqueuing these for phase 2",
                long(start), qPrintable(error));
        });
    co_await writing;
    if (!written.isEmpty())
        fire(m_callbacks.onRowCommitted);
    co_return QStringList(written);
}

QCoro::Task<> SyncEngine::markMissingOriginalFailed(QStringList names)
{
    if (names.isEmpty())
        co_return;
    const int64_t count = names.size();
    if (m_callbacks.onUploadTerminallyFailed) {
        auto reporting = m_callbacks.onUploadTerminallyFailed(count);
        co_await reporting;
    }
    const QString text
        = noteSyncError(SyncError::fromException(std::make_exception_ptr(MissingOriginalUploadError(count))),
            QStringLiteral("markMissingOriginalFailed"), true);
    qCInfo(lcSync, "markMissingOriginalFailed: %s", qPrintable(text));
    auto writing = SyncBatchQueries::applySyncState(
        std::move(names), Screenshot::SyncState::failed, true, std::nullopt, m_database);
    const SyncBatchQueries::StateWrite written = co_await writing;
    if (written.complete)
        fire(m_callbacks.onRowCommitted);
}

QCoro::Task<QStringList> SyncEngine::fetchBulkBacklogNames(QSet<QString> excluding)
{
    QStringList backlog;
    try {
        auto reading = fetchBacklogRowNames(QStringLiteral("pending"));
        backlog = co_await reading;
    } catch (...) {
        qCCritical(lcSync, "fetchBulkBacklogNames: DB read failed: %s",
            qPrintable(describeError(std::current_exception())));
    }
    if (!excluding.isEmpty())
        backlog.removeIf([&excluding](const QString &name) { return excluding.contains(name); });

    auto allowing = readAllowedUploadNames();
    const AllowedUploadNames allowed = co_await allowing;
    switch (allowed.kind) {
    case AllowedUploadNames::Kind::allowed:
        backlog.removeIf([&allowed](const QString &name) { return !allowed.names.contains(name); });
        co_return QStringList(backlog);
    case AllowedUploadNames::Kind::failed: {
        const QString text = noteSyncError(
            allowed.error.value_or(SyncError()), QStringLiteral("fetchBulkBacklogNames.libraryLimit"), true);
        qCCritical(lcSync, "fetchBulkBacklogNames library-limit read failed: %s", qPrintable(text));
        co_return QStringList();
    }
    case AllowedUploadNames::Kind::keptChanging:
        qCDebug(lcSync, "fetchBulkBacklogNames: library limit kept changing — no backlog this pass");
        co_return QStringList();
    case AllowedUploadNames::Kind::noLimit:
        break;
    }
    co_return QStringList(backlog);
}

} // namespace tessaly

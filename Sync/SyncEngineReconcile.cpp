/*
 * Carries out the follow-up a FailedSaveWork prescribes for rejected saves, as screenshot table
 * writes and changes to the engine's pending saves. reconcileFailedSaves drives the other methods
 * one awaited step at a time. The shared work object is output as well as input: early steps
 * append to requeueChanges and failedNames, and the last steps consume them, so the order is part
 * of the logic. Merges commit chunk by chunk, and a failed write is logged rather than thrown, so
 * the remaining steps still run. m_conflictResolvedRecords keeps a server record for a name until
 * a step makes it obsolete.
 */
#include "Sync/SyncEngine.h"

#include "Core/ErrorDescription.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/SqlChunks.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/ConflictMergeEntry.h"
#include "Sync/FailedSaveTriage.h"
#include "Sync/ScreenshotRecordBuilder.h"
#include "Sync/SyncBatchQueries.h"
#include "Sync/SyncLogging.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tessaly {

// Failed saves, second phase: reconcile already-exists rejections against the local original,
// reset stale change tags, log the call's summary, merge the server's version where it wins,
// recreate the zone, give the saves back and hand the failures on.

namespace {

// Three names give "?,?,?". A count of 0 still gives one "?", which would not match an empty
// binding, so callers pass at least one name.
QString placeholdersFor(qsizetype count)
{
    QString text = QStringLiteral("?");
    if (count > 1)
        text += QStringLiteral(",?").repeated(count - 1);
    return text;
}

// Runs `sql` (with one "%1" for the placeholders) over the names, at most 900 at a time,
// inside the caller's write.
void updateByNames(SqlConnection &db, const QString &sql, const QStringList &names)
{
    // 2000 names run as 900, 900 and 200, and an empty list prepares no statement. The statement
    // is prepared anew each round because the last chunk is usually shorter and needs fewer
    // placeholders.
    for (qsizetype start = 0; start < names.size(); start += qsizetype(sqlChunkSize)) {
        const QStringList chunk = names.mid(start, qsizetype(sqlChunkSize));
        SqlStatement statement = db.prepare(sql.arg(placeholdersFor(chunk.size())));
        statement.bindRange(1, chunk);
        statement.execute();
    }
}

// What one chunk's transaction found out, returned by value so that uploads, notices and picture
// work start only after the commit. An id can be in both reuploadIDs and stashedIDs;
// mergeServerWins sorts that out afterwards.
struct ChunkMerge {
    std::vector<QUuid> reuploadIDs;
    QSet<QUuid> stashedIDs;
    // Rows whose strokes changed: their pictures still show the old ones.
    QSet<QUuid> remakeIDs;
};

// One adopted server record's writes inside the chunk's transaction: the row takes the record's
// system fields with its values.
void mergeServerWinsRow(SqlConnection &db, const QString &name, const CloudRecord &record,
    const QHash<QString, Screenshot> &rows, const QHash<QString, SyncEngine::OutgoingIndexPayload> &payloads,
    ChunkMerge &result)
{
    ConflictMergeEntry entry = ConflictMergeEntry::fromRecord(record, SyncEngine::incomingIndex(record));
    entry.name = name;
    ConflictMergeEntry::Rules rules;
    rules.systemFields = record.encodeSystemFields();
    rules.textsWithoutRow = true;
    // Either lookup can miss: the row may not exist, or no outgoing payload was built for it. The
    // merge is then told so with a null row or an empty optional instead of being skipped.
    const auto found = rows.constFind(name);
    const auto outgoing = payloads.constFind(name);
    const ConflictMergeEntry::Outcome outcome
        = entry.mergeIntoRow(db, found == rows.cend() ? nullptr : &*found,
            outgoing == payloads.cend() ? std::nullopt : std::optional(*outgoing), rules);
    // The merge has already been written at this point. A name that is no UUID only drops out of
    // the follow-up sets, which are keyed by id.
    const std::optional<QUuid> id = parseUuid(name);
    if (!id)
        return;
    // A stash error is logged and does not throw, so it does not roll back the other rows of the
    // chunk.
    if (outcome.stashError)
        qCCritical(lcSync, "handleFailedSaves: stashIncomingIndex failed for %s: %s",
            qPrintable(uuidText(*id).left(8)), qPrintable(*outcome.stashError));
    if (outcome.stashed)
        result.stashedIDs.insert(*id);
    if (outcome.reupload)
        result.reuploadIDs.push_back(*id);
    // Without a local row there is no picture to remake, even if the merge reports changed
    // annotations.
    if (outcome.annotationsChanged && found != rows.cend())
        result.remakeIDs.insert(*id);
}

} // namespace

// Whole numbers below 1e16 keep one decimal, so 30 prints as "30.0". Everything else, including
// infinities and NaN, takes the shortest text that reads back as the same double, so 2.5 prints as
// "2.5".
QString printedSeconds(double seconds)
{
    if (std::isfinite(seconds) && seconds == std::floor(seconds) && std::fabs(seconds) < 1e16)
        return QString::number(seconds, 'f', 1);
    // The shortest form of a double fits well within 64 characters. to_chars writes no terminating
    // zero, so the length has to come from the returned pointer.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    return QString::fromLatin1(buffer, written.ptr - buffer);
}

// Builds the log line from the counters, with the most frequent code first: A once, C twice and B
// twice read "B:2 C:2 A:1". The optional parts appear only when they have something to report.
QString SyncEngine::FailedSaveWork::summaryLine() const
{
    std::vector<std::pair<QString, int>> sorted = codeCounts;
    // Equal counts in name order, so the line reads the same every time.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    QStringList codes;
    for (const auto &[text, count] : sorted)
        codes.append(QStringLiteral("%1:%2").arg(text).arg(count));
    QString line = QStringLiteral("handleFailedSaves %1 — %2").arg(failedSaveCount).arg(codes.join(u' '));
    if (retryAfter > 0)
        line += QStringLiteral(" retryAfter=%1s").arg(printedSeconds(retryAfter));
    if (!serverWinsNames.isEmpty())
        line += QStringLiteral(" serverWins=%1").arg(serverWinsNames.size());
    if (assetSupplementCount >= 1)
        line += QStringLiteral(" assetSupplement=%1").arg(assetSupplementCount);
    // reconcileAlreadyExists adds one requeued save for each asset supplement, so the difference
    // is what was requeued for other reasons: 5 changes with 2 supplements print
    // localWinsRequeue=3. This holds only if both are raised together.
    if (const qsizetype localWins = qsizetype(requeueChanges.size()) - assetSupplementCount; localWins >= 1)
        line += QStringLiteral(" localWinsRequeue=%1").arg(localWins);
    if (alreadyExistsReconciledCount >= 1)
        line += QStringLiteral(" reconcile(alreadyExists)=%1").arg(alreadyExistsReconciledCount);
    if (!staleTagNames.isEmpty())
        line += QStringLiteral(" unknownItem(staleTag)=%1").arg(staleTagNames.size());
    return line;
}

CloudRecord SyncEngine::buildRecordForReconcile(const Screenshot &row) const
{
    // A scripted makeRecord takes precedence and gets the same arguments as the engine's own, so
    // the two calls must be kept in step.
    if (m_recordOperations.makeRecord)
        return m_recordOperations.makeRecord(row, m_zoneID, true, std::nullopt, std::nullopt, 0);
    return makeRecord(row, m_zoneID, true, std::nullopt, std::nullopt, 0);
}

QCoro::Task<> SyncEngine::reconcileFailedSaves(
    std::shared_ptr<FailedSaveWork> work, CloudSyncEngine *engine, int generation)
{
    // Runs first because it fills requeueChanges, failedNames and assetSupplementCount, which the
    // summary and the last steps read.
    if (!work->reconcileCandidates.empty()) {
        auto reconciling = reconcileAlreadyExists(work);
        co_await reconciling;
    }
    bool rowsCommitted = false;
    if (!work->staleTagNames.isEmpty()) {
        auto resetting = resetStaleTags(work->staleTagNames);
        rowsCommitted = co_await resetting;
        // The kept server records go even if the reset failed, so that a later save is not based
        // on one of them.
        for (const QString &name : std::as_const(work->staleTagNames))
            m_conflictResolvedRecords.remove(name);
    }

    // Logged before the redaction step, which may append to requeueChanges without raising
    // assetSupplementCount and would inflate the localWinsRequeue figure.
    qCInfo(lcSync, "%s", qPrintable(work->summaryLine()));

    if (!work->serverWinsNames.isEmpty()) {
        auto merging = mergeServerWins(work);
        if (co_await merging)
            rowsCommitted = true;
    }
    if (!work->redactionConflicts.empty()) {
        QStringList names;
        for (const RedactionConflict &conflict : work->redactionConflicts)
            names.append(conflict.server.recordID().recordName);
        auto merging = mergeKeepingRedactions(work->redactionConflicts);
        const QStringList merged = co_await merging;
        std::vector<QUuid> resent;
        for (const QString &name : std::as_const(names)) {
            // Built afresh from the merged row, on the server's change tag.
            m_conflictResolvedRecords.remove(name);
            // A merged row is enqueued anew by its id. A name that was not merged, or that is no
            // UUID, goes back as a plain pending save, so each conflict leads to another attempt.
            const std::optional<QUuid> id = parseUuid(name);
            if (merged.contains(name) && id)
                resent.push_back(*id);
            else
                work->requeueChanges.push_back(
                    CloudPendingRecordZoneChange::saveRecord(CloudRecordID { name, m_zoneID }));
        }
        auto enqueueing = enqueueNow(std::move(resent), false);
        co_await enqueueing;
    }
    // One notice covers both the stale-tag reset and the server-wins merge, and it is left out
    // when neither committed.
    if (rowsCommitted)
        fire(m_callbacks.onRowCommitted);

    // Comes before the requeued saves are handed over, since they need a zone to be saved into. An
    // error is logged and the steps below still run.
    if (work->needsZoneRecreate) {
        auto recreating = recreateZoneAndRequeue(engine, generation);
        if (const std::optional<SyncError> error = co_await recreating)
            qCCritical(lcSync, "recreateZoneAndRequeue after failed saves failed: %s",
                qPrintable(error->description()));
    }

    // m_engine is tested here, after the awaits, because it can be empty by the time the method
    // resumes. A positive retryAfter holds the next send back for that long; otherwise the usual
    // throttled send is scheduled.
    if (!work->requeueChanges.empty()) {
        if (m_engine)
            m_engine->state().addPendingRecordZoneChanges(work->requeueChanges);
        if (work->retryAfter > 0)
            deferSends(work->retryAfter);
        else
            scheduleThrottledSend();
    }

    // failedNames now also holds the names reconcileAlreadyExists gave up on. The attempts are
    // recorded first, then the saves leave the pending list so the engine does not go on sending
    // them.
    auto counting = recordFailedAttempts(work->failedNames);
    co_await counting;
    if (!work->failedNames.isEmpty() && m_engine)
        removePendingSaves(m_engine.get(), work->failedNames);

    // These names are marked through their own method instead of being counted as failed attempts,
    // and their saves leave the pending list too.
    if (!work->missingOriginalNames.isEmpty()) {
        auto marking = markMissingOriginalFailed(work->missingOriginalNames);
        co_await marking;
        if (m_engine)
            removePendingSaves(m_engine.get(), work->missingOriginalNames);
    }
}

QCoro::Task<> SyncEngine::reconcileAlreadyExists(std::shared_ptr<FailedSaveWork> work)
{
    // All rows are read in one call up front, so the loop below decides each candidate without
    // suspending again.
    QStringList names;
    for (const auto &candidate : work->reconcileCandidates)
        names.append(candidate.first);
    auto reading = fetchScreenshots(names);
    const QHash<QString, Screenshot> rows = co_await reading;
    for (auto &[name, server] : work->reconcileCandidates) {
        const auto row = rows.constFind(name);
        // A name without a local row has nothing to supply, so it is neither requeued nor counted
        // as failed.
        if (row == rows.cend())
            continue;
        // A stored path is not enough: it must also resolve, or the candidate takes the failure
        // branch.
        if (row->originalPath && AppFileLocations::resolveOriginalPath(*row->originalPath)) {
            supplyOriginal(buildRecordForReconcile(*row), server, row->hasAnnotations());
            // The server's record is the one kept for the retry, completed with the local
            // original, so the next save builds on what the server already has.
            m_conflictResolvedRecords.insert(name, server);
            work->requeueChanges.push_back(CloudPendingRecordZoneChange::saveRecord(CloudRecordID { name, m_zoneID }));
            ++work->assetSupplementCount;
        } else {
            qCCritical(lcSync, "reconcile: already-exists, server + local both lack original: %s — marking .failed",
                qPrintable(name));
            work->failedNames.append(name);
        }
    }
}

// Clearing ckSystemFields drops the change tag the server no longer knows, and zeroing both flags
// makes the thumbnail and the original count as unsent. All chunks share one transaction, so
// either every name is reset or none is. A failure comes back as false, not as an exception.
QCoro::Task<bool> SyncEngine::resetStaleTags(QStringList names)
{
    auto write = m_database->dbWriter().write([names](SqlConnection &db) {
        updateByNames(db,
            QStringLiteral("UPDATE screenshot SET syncState = 'pending', thumbnailSynced = 0, "
                           "originalConfirmedOnServer = 0, ckSystemFields = NULL WHERE id IN (%1)"),
            names);
    });
    try {
        co_await write;
        co_return true;
    } catch (...) {
        qCCritical(lcSync, "unknownItem stale-tag clear failed: %s",
            qPrintable(describeError(std::current_exception())));
    }
    co_return false;
}

QCoro::Task<bool> SyncEngine::mergeServerWins(std::shared_ptr<FailedSaveWork> work)
{
    // A reference into the work object stays valid across the awaits because the coroutine holds
    // its own shared_ptr.
    const QStringList &all = work->serverWinsNames;
    QStringList committed;
    std::vector<QUuid> reuploads;
    // Each chunk is its own transaction. With 1000 names and a failing second chunk, the first 900
    // stay committed and only the other 100 are held back.
    for (qsizetype start = 0; start < all.size(); start += qsizetype(sqlChunkSize)) {
        const QStringList chunk = all.mid(start, qsizetype(sqlChunkSize));
        std::vector<std::pair<QString, CloudRecord>> adopted;
        QStringList withOriginal;
        QStringList rest;
        for (const QString &name : chunk) {
            const auto record = work->serverWinsRecords.constFind(name);
            // Without a server record there is nothing to merge, so such a name only gets its sync
            // state updated.
            if (record == work->serverWinsRecords.cend()) {
                rest.append(name);
                continue;
            }
            // Only a record that carries an original asset proves that the server has the
            // original; the others go to the update that leaves originalConfirmedOnServer as it
            // is.
            adopted.emplace_back(name, *record);
            (record->valueAs<CloudAsset>(QStringLiteral("original")) ? withOriginal : rest).append(name);
        }
        auto reading = fetchScreenshots(chunk);
        QHash<QString, Screenshot> live = co_await reading;
        // Built before the write because it has to be awaited, which the synchronous write
        // callback cannot do.
        auto building = SyncBatchQueries::buildOutgoingIndexPayloads(std::move(live), m_database);
        const QHash<QString, OutgoingIndexPayload> payloads = co_await building;

        auto write = m_database->dbWriter().write([chunk, withOriginal, rest, adopted, payloads](
                                                      SqlConnection &db) {
            updateByNames(db,
                QStringLiteral("UPDATE screenshot SET syncState = 'uploaded', thumbnailSynced = 1, "
                               "originalConfirmedOnServer = 1 WHERE id IN (%1)"),
                withOriginal);
            updateByNames(db,
                QStringLiteral("UPDATE screenshot SET syncState = 'uploaded', thumbnailSynced = 1 WHERE id IN (%1)"),
                rest);
            // Read again inside the transaction, so the merge sees the states just set and any
            // edit committed since the earlier fetch.
            SqlStatement select = db.prepare(QStringLiteral("SELECT %1 FROM screenshot WHERE id IN (%2)")
                                                 .arg(ScreenshotRow::selectList(), placeholdersFor(chunk.size())));
            select.bindRange(1, chunk);
            QHash<QString, Screenshot> rows;
            for (Screenshot &shot : ScreenshotRow::fetchAll(select))
                rows.insert(SyncEngine::recordName(shot.id()), std::move(shot));
            ChunkMerge result;
            for (const auto &[name, record] : adopted)
                mergeServerWinsRow(db, name, record, rows, payloads, result);
            return result;
        });
        ChunkMerge merged;
        bool ok = true;
        try {
            merged = co_await write;
        } catch (...) {
            ok = false;
            qCCritical(lcSync, "serverWins annotation merge @%ld failed: %s", long(start),
                qPrintable(describeError(std::current_exception())));
        }
        // The names stay out of committed, and the next chunk is still tried.
        if (!ok)
            continue;
        committed.append(chunk);

        // Before the row goes up again: the record carries the thumbnail.
        auto remaking = remakeDisplayPictures(merged.remakeIDs);
        co_await remaking;
        reuploads.insert(reuploads.end(), merged.reuploadIDs.begin(), merged.reuploadIDs.end());
        // A row that is about to be uploaded again is left out of this notice: with A and B
        // stashed and B due for reupload, only A is read and reported.
        QStringList stashedOnly;
        for (const QUuid &id : std::as_const(merged.stashedIDs)) {
            if (std::find(merged.reuploadIDs.begin(), merged.reuploadIDs.end(), id) == merged.reuploadIDs.end())
                stashedOnly.append(recordName(id));
        }
        if (!stashedOnly.isEmpty()) {
            auto readStashed = m_database->dbWriter().read([stashedOnly](SqlConnection &db) {
                SqlStatement select = db.prepare(QStringLiteral("SELECT %1 FROM screenshot WHERE id IN (%2)")
                                                     .arg(ScreenshotRow::selectList(), placeholdersFor(stashedOnly.size())));
                select.bindRange(1, stashedOnly);
                return ScreenshotRow::fetchAll(select);
            });
            std::vector<Screenshot> stashedRows;
            try {
                stashedRows = co_await readStashed;
            } catch (...) {
                // The rows are reported with the next change that touches them.
            }
            if (!stashedRows.empty())
                fire(m_callbacks.onSyncedScreenshots, std::move(stashedRows));
        }
    }

    // Only the names whose chunk committed count as uploaded and leave the engine's pending
    // saves; a rolled-back chunk's saves stay and come back through the conflict again.
    if (!committed.isEmpty() && m_callbacks.onUploadCompleted) {
        auto told = m_callbacks.onUploadCompleted(int64_t(committed.size()));
        co_await told;
    }
    // Priority ends for all names here, including those of a chunk that failed.
    for (const QString &name : all)
        m_priorityNames.remove(name);
    if (m_engine && !committed.isEmpty())
        removePendingSaves(m_engine.get(), committed);
    // Only now: the removal above would take the new saves away again.
    if (!reuploads.empty()) {
        auto enqueueing = enqueueNow(std::move(reuploads), false);
        co_await enqueueing;
    }
    // True as soon as one chunk committed, which is what the caller needs to decide on the row
    // notice.
    co_return !committed.isEmpty();
}

} // namespace tessaly

#include "Sync/SyncEngine.h"

#include "Core/ErrorDescription.h"
#include "Core/ThreadHop.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Sync/SyncLogging.h"
#include "Sync/SyncMerge.h"
#include "Sync/SyncUploadEligibility.h"

#include <algorithm>

namespace tessaly {

// Merging fetched records into the library: one write transaction per fetched batch (see
// SyncMergeTransaction.cpp for what each record may change), then, on the actor, the files,
// the duplicate convergence, the counters and the callbacks.

QCoro::Task<> SyncEngine::batchUpsert(std::vector<PreparedUpsertItem> items)
{
    if (m_recordOperations.batchUpsert) {
        auto scripted = m_recordOperations.batchUpsert(*this, std::move(items));
        co_await scripted;
        co_return;
    }
    auto writing = writeBatch(std::move(items));
    std::optional<CommittedBatch> committed = co_await writing;
    if (!committed)
        co_return;
    auto finishing = finishBatch(std::move(*committed));
    co_await finishing;
}

QCoro::Task<std::optional<SyncEngine::CommittedBatch>> SyncEngine::writeFetchedPart(
    std::vector<PreparedUpsertItem> items)
{
    if (m_recordOperations.batchUpsert) {
        auto scripted = m_recordOperations.batchUpsert(*this, std::move(items));
        co_await scripted;
        co_return std::nullopt;
    }
    auto writing = writeBatch(std::move(items));
    std::optional<CommittedBatch> committed = co_await writing;
    co_return committed;
}

QCoro::Task<> SyncEngine::finishBatchAfter(std::optional<QCoro::Task<>> previous, CommittedBatch batch)
{
    // The batch before this one finishes first, whatever becomes of it: its file steps come
    // before this batch's, and this batch's rows are committed, so its files go into place even
    // when the one before failed. The first failure is the one passed on.
    std::exception_ptr failure;
    if (previous) {
        try {
            co_await *previous;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    try {
        auto finishing = finishBatch(std::move(batch));
        co_await finishing;
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<std::optional<SyncEngine::CommittedBatch>> SyncEngine::writeBatch(std::vector<PreparedUpsertItem> items)
{
    // A record deleted here and not yet confirmed deleted on the server is not brought back.
    mergePendingDeletesFromDisk();
    std::vector<PreparedUpsertItem> dropped;
    auto kept = std::make_shared<std::vector<PreparedUpsertItem>>();
    for (PreparedUpsertItem &item : items)
        (m_pendingDeleteNames.contains(item.name) ? dropped : *kept).push_back(std::move(item));
    discardStagedFiles(dropped);
    if (kept->empty())
        co_return std::nullopt;

    QStringList names;
    names.reserve(qsizetype(kept->size()));
    for (const PreparedUpsertItem &item : *kept)
        names.append(item.name);
    logRecordNameSample(QStringLiteral("batchUpsert applying"), names);
    const qsizetype count = qsizetype(kept->size());

    std::optional<PreparedItemsMerge> merged;
    QString failure;
    auto syncing = hopAndReturn<bool>(hopToPool(), [kept] { return makeStagedFilesDurable(*kept); });
    if (!(co_await syncing).value_or(false)) {
        discardStagedFiles(*kept);
        qCCritical(lcSync).noquote()
            << QStringLiteral("batchUpsert %1 records failed: the downloads could not be flushed to disk")
                   .arg(qlonglong(count));
        invalidateFetchStateAfterFailedBatch(count);
        co_return std::nullopt;
    }
    auto write
        = m_database->dbWriter().write([kept](SqlConnection &db) { return applyPreparedItems(*kept, db); });
    try {
        merged = co_await write;
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (!merged) {
        // Nothing of the batch was written, so none of its downloads is referred to.
        discardStagedFiles(*kept);
        qCCritical(lcSync).noquote()
            << QStringLiteral("batchUpsert %1 records failed: %2").arg(qlonglong(count)).arg(failure);
        invalidateFetchStateAfterFailedBatch(count);
        co_return std::nullopt;
    }
    co_return CommittedBatch { kept, std::make_shared<PreparedItemsMerge>(std::move(*merged)) };
}

QCoro::Task<> SyncEngine::finishBatch(CommittedBatch batch)
{
    const std::shared_ptr<std::vector<PreparedUpsertItem>> kept = batch.items;
    const std::shared_ptr<PreparedItemsMerge> merged = batch.merged;
    const qsizetype count = qsizetype(kept->size());

    // Files only now: a rolled-back batch must leave the files the rows refer to as they were.
    // On the pool, and waited for before anything below looks at the files: each move checks
    // both names against the library folders (a readlink per path component) and renames, two
    // files per record, which held the engine's thread, and with it the preparation of the next
    // batch, for as long as the write itself took.
    auto moving = hopAndReturn<bool>(hopToPool(), [actions = std::move(merged->fileActions)] {
        runMergeFileActions(actions);
        return true;
    });
    co_await moving;
    if (merged->rowsWritten)
        fire(m_callbacks.onRowCommitted);
    // Rows that took both edits' redactions: their pictures (the ones just put in place among
    // them) show one side's only, and the server's copy lacks the other's. Made first, so that
    // the record going up carries pictures with every redaction.
    if (!merged->remakeIDs.isEmpty()) {
        auto remaking = remakeDisplayPictures(merged->remakeIDs);
        co_await remaking;
    }
    if (!merged->resendIDs.empty()) {
        qCInfo(lcSync, "batchUpsert: %ld rows go up again with the redactions of both edits",
            long(merged->resendIDs.size()));
        auto enqueueing = enqueueNow(merged->resendIDs, false);
        co_await enqueueing;
    }
    if (!merged->hiThumbsWanted.empty()) {
        qCInfo(lcSync, "batchUpsert: %ld hi-thumbs to make after the merge", long(merged->hiThumbsWanted.size()));
        queueHiThumbs(merged->hiThumbsWanted);
    }
    if (std::any_of(kept->begin(), kept->end(),
            [](const PreparedUpsertItem &item) { return item.originalFilename.has_value(); }))
        noteOriginalsCacheChanged();

    auto converging = convergeCrossDeviceDuplicates(merged->shots);
    std::vector<Screenshot> converged = co_await converging;

    std::vector<Screenshot> changed;
    if (!merged->revisionChangedIDs.isEmpty()) {
        auto read = m_database->dbWriter().read(
            [ids = merged->revisionChangedIDs](SqlConnection &db) { return screenshotsWithIDs(db, ids); });
        try {
            changed = co_await read;
        } catch (...) {
            changed.clear();
        }
    }

    qCDebug(lcSync).noquote() << QStringLiteral("batchUpsert: %1 records → %2 new rows")
                                     .arg(qlonglong(count))
                                     .arg(qlonglong(converged.size()));
    if (!converged.empty()) {
        const int inserted = int(converged.size());
        m_fetchChangeCount += inserted;
        m_fetchInsertedCount += inserted;
        fire(m_callbacks.onDownloadArrived, int64_t(inserted));
        fire(m_callbacks.onDownloadArrivedScreenshots, converged);
    }
    if (merged->mergedCount > 0) {
        m_fetchChangeCount += int(merged->mergedCount);
        m_fetchMergedCount += int(merged->mergedCount);
    }

    std::vector<Screenshot> synced = converged;
    synced.insert(synced.end(), changed.begin(), changed.end());
    QSet<QUuid> missing = merged->stashedIndexIDs;
    for (const Screenshot &shot : synced)
        missing.remove(shot.id());
    if (!missing.isEmpty()) {
        auto read = m_database->dbWriter().read(
            [missing](SqlConnection &db) { return screenshotsWithIDs(db, missing); });
        try {
            std::vector<Screenshot> stashed = co_await read;
            synced.insert(synced.end(), stashed.begin(), stashed.end());
        } catch (...) {
        }
    }
    if (!synced.empty())
        fire(m_callbacks.onSyncedScreenshots, synced);
}

void SyncEngine::invalidateFetchStateAfterFailedBatch(qsizetype count)
{
    qCInfo(lcSync).noquote() << QStringLiteral(
        "[relaunch-reimport] invalidating fetch token: batch upsert of %1 records failed")
                                    .arg(qlonglong(count));
    if (m_discardStateUpdates)
        return;
    // The cloud engine already counts the batch as fetched: without its saved state (and with no
    // state saved for the rest of this process) the next start fetches the records again.
    m_discardStateUpdates = true;
    removeStoredEngineState();
}

} // namespace tessaly

/*
 * Settles confirmed saves in the screenshot table and gives the other record steps a minimal
 * default. markUploaded holds most of the logic: it decides per row whether the upload is finished
 * or the original is still owed, commits that in one transaction, and only then confirms
 * originals, enqueues second saves and notifies. Each coroutine first looks for its scripted
 * counterpart in m_recordOperations and, if there is one, hands over the whole job, so the default
 * code below it does not run as well.
 */
#include "Sync/SyncEngine.h"

#include "Core/ErrorDescription.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/SyncLogging.h"

namespace tessaly {

// The record, result and merge operations of fetched and sent records. A scripted operation
// (setRecordOperations) takes precedence; otherwise the engine's own least behaviour applies:
// confirmed saves complete their rows, failed saves count as failed attempts, and fetched
// records are not applied to the library (downloads need the record merge, which these
// defaults do not attempt).

QCoro::Task<> SyncEngine::markUploaded(std::vector<CloudRecord> saved)
{
    if (m_recordOperations.markUploaded) {
        auto scripted = m_recordOperations.markUploaded(*this, std::move(saved));
        co_await scripted;
        co_return;
    }
    // Tested after the scripted operation, which therefore also receives empty lists.
    if (saved.empty())
        co_return;
    // Just what the transaction needs from each record, so the write callback copies these instead
    // of whole records. The records themselves are still needed afterwards by confirmOriginals.
    struct Saved {
        QString name;
        bool carriedOriginal = false;
        QByteArray systemFields;
    };
    std::vector<Saved> rows;
    rows.reserve(saved.size());
    for (const CloudRecord &record : saved) {
        // The field must hold an asset; an "original" of any other kind counts as not carried.
        const std::optional<CloudFieldValue> original = record.value(QStringLiteral("original"));
        rows.push_back({ record.recordID().recordName,
            original && std::holds_alternative<CloudAsset>(*original), record.encodeSystemFields() });
    }
    // Returned from the transaction: phase1 names the rows that still owe a second save, done
    // counts the finished ones.
    struct Outcome {
        QStringList phase1;
        int done = 0;
    };
    // A local shared_ptr keeps the database alive while the coroutine is suspended.
    std::shared_ptr<AppDatabase> database = m_database;
    Outcome outcome;
    try {
        auto write = database->dbWriter().write([rows](SqlConnection &db) {
            Outcome result;
            // All rows share one transaction, so a failure on one undoes the others as well.
            for (const Saved &row : rows) {
                const std::optional<int64_t> thumbnailSynced = db.fetchOne<int64_t>(
                    QStringLiteral("SELECT \"thumbnailSynced\" FROM \"screenshot\" WHERE \"id\" = ?"), row.name);
                // No row has this id, so there is nothing to complete and the record enters
                // neither count.
                if (!thumbnailSynced)
                    continue;
                // A save without the original on a row with thumbnailSynced 0 is the first of two:
                // the flag becomes 1 and syncState stays as it was. The next confirmed save finds
                // 1 and finishes the row. A save that carries the original finishes at once,
                // whatever the flag. The system fields are stored in both cases, so the second
                // save builds on the newest server state.
                if (!row.carriedOriginal && *thumbnailSynced == 0) {
                    // The thumbnail went first; the original follows in a second save.
                    db.execute(QStringLiteral("UPDATE \"screenshot\" SET \"thumbnailSynced\" = 1,"
                                              " \"ckSystemFields\" = ?, \"cloudRecordId\" = ? WHERE \"id\" = ?"),
                        row.systemFields, row.name, row.name);
                    result.phase1.append(row.name);
                    continue;
                }
                // Finishing a row also clears its failure record, so earlier failed attempts no
                // longer count against it.
                db.execute(QStringLiteral("UPDATE \"screenshot\" SET \"syncState\" = 'uploaded', \"thumbnailSynced\" = 1,"
                                          " \"syncAttempts\" = 0, \"syncPermanentlyFailed\" = 0,"
                                          " \"ckSystemFields\" = ?, \"cloudRecordId\" = ? WHERE \"id\" = ?"),
                    row.systemFields, row.name, row.name);
                ++result.done;
            }
            return result;
        });
        outcome = co_await write;
    } catch (...) {
        qCWarning(lcSync).noquote() << "markUploaded: write failed:" << describeError(std::current_exception());
        // The rows are unchanged after the rollback, so nothing is confirmed, enqueued or
        // reported.
        co_return;
    }
    auto confirming = confirmOriginals(saved, database);
    co_await confirming;
    // Must follow the commit: the second save relies on thumbnailSynced already being 1, or it
    // could be taken for a first save again.
    if (!outcome.phase1.isEmpty()) {
        std::vector<QUuid> again;
        for (const QString &name : std::as_const(outcome.phase1))
            again.push_back(QUuid::fromString(name));
        auto enqueued = enqueue(again, false);
        co_await enqueued;
    }
    qCInfo(lcSync).noquote() << QStringLiteral("markUploaded: %1 phase2-done, %2 phase1-reenqueued")
                                    .arg(outcome.done)
                                    .arg(outcome.phase1.size());
    // Only finished rows count as uploads: three saves of which one was a thumbnail first report
    // 2. The row notice below also goes out when the write only recorded first phases.
    if (outcome.done > 0 && m_callbacks.onUploadCompleted) {
        auto completed = m_callbacks.onUploadCompleted(outcome.done);
        co_await completed;
    }
    fire(m_callbacks.onRowCommitted);
}

QCoro::Task<> SyncEngine::handleFailedSaves(
    std::vector<CloudSyncEvents::FailedRecordSave> failed, CloudSyncEngine *engine, int generation)
{
    if (m_recordOperations.handleFailedSaves) {
        auto scripted = m_recordOperations.handleFailedSaves(*this, std::move(failed), engine, generation);
        co_await scripted;
        co_return;
    }
    // The default needs just the record names; engine, generation and the error details matter
    // only to a scripted operation.
    QStringList names;
    for (const CloudSyncEvents::FailedRecordSave &save : failed)
        names.append(save.record.recordID().recordName);
    if (names.isEmpty())
        co_return;
    auto counted = recordFailedAttempts(names);
    co_await counted;
}

QCoro::Task<std::optional<SyncEngine::PreparedUpsertItem>> SyncEngine::prepareUpsertItem(
    CloudRecord record, bool initialSyncDownCompleted, PersistencePolicy policy, bool fromSharedDatabase)
{
    if (m_recordOperations.prepareUpsertItem) {
        auto scripted = m_recordOperations.prepareUpsertItem(
            *this, std::move(record), initialSyncDownCompleted, std::move(policy), fromSharedDatabase);
        co_return co_await scripted;
    }
    // An empty result means there is no prepared item for this record.
    co_return std::nullopt;
}

QCoro::Task<SyncEngine::PersistencePolicy> SyncEngine::buildPersistencePolicy(
    QStringList names, std::vector<QDateTime> createdAts, bool initialSyncDownCompleted)
{
    if (m_recordOperations.buildPersistencePolicy) {
        auto scripted = m_recordOperations.buildPersistencePolicy(
            *this, std::move(names), std::move(createdAts), initialSyncDownCompleted);
        co_return co_await scripted;
    }
    // The default policy takes over only the sync-down flag; its other fields keep their initial
    // values, and the names and dates are not consulted.
    PersistencePolicy policy;
    policy.initialSyncDownCompleted = initialSyncDownCompleted;
    co_return policy;
}

QCoro::Task<> SyncEngine::batchUpsert(std::vector<PreparedUpsertItem> items)
{
    if (m_recordOperations.batchUpsert) {
        auto scripted = m_recordOperations.batchUpsert(*this, std::move(items));
        co_await scripted;
    }
}

QCoro::Task<> SyncEngine::deleteLocal(QString name)
{
    // Without a scripted operation the local row stays as it is.
    if (m_recordOperations.deleteLocal) {
        auto scripted = m_recordOperations.deleteLocal(*this, std::move(name));
        co_await scripted;
    }
}

void SyncEngine::backfillHiThumbs() { }

void SyncEngine::schedulePrefetchNewestOriginals() { }

} // namespace tessaly

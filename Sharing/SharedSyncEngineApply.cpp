// The library writes of the shared engine: each one transaction on the database's writer; what
// fails is logged, and a failed fetch write gives up the saved state so the next start fetches
// it again.
#include "Sharing/SharedSyncEngine.h"

#include "Core/ErrorDescription.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Sharing/SharedSyncEngineLogging.h"
#include "Sync/SyncMerge.h"

namespace tessaly {

namespace {

// discardStagedFiles takes the private engine's item type, so each shared item is reduced to its
// list of staged files and every other field stays at its default. The result is fit for that
// cleanup only, never for an upsert.
std::vector<SyncEngine::PreparedUpsertItem> stagedOnly(const std::vector<SharedUpsertItem> &items)
{
    std::vector<SyncEngine::PreparedUpsertItem> staged;
    for (const SharedUpsertItem &item : items) {
        SyncEngine::PreparedUpsertItem prepared;
        prepared.stagedFiles = item.stagedFiles;
        staged.push_back(std::move(prepared));
    }
    return staged;
}

} // namespace

QCoro::Task<> SharedSyncEngine::batchUpsert(std::vector<SharedUpsertItem> items)
{
    const int64_t count = int64_t(items.size());
    // Stays empty only when the write threw, which is how the code after the catch tells failure
    // from a write that added no rows.
    std::optional<SharedUpsertOutcome> outcome;
    try {
        // The closure holds its own copy of the items, because the originals are needed again
        // below to find the staged files when the write fails.
        auto writing = m_database->dbWriter().write(
            [items](SqlConnection &db) { return applySharedItems(items, db); });
        outcome = co_await writing;
    } catch (...) {
        qCCritical(lcSharedSync).noquote() << QStringLiteral("batchUpsert %1 records failed: %2")
                                                  .arg(count)
                                                  .arg(describeError(std::current_exception()));
    }
    if (!outcome) {
        // No row took these files, so the staged copies are dropped here. The next fetch prepares
        // the records afresh and stages them again.
        discardStagedFiles(stagedOnly(items));
        invalidateState();
        co_return;
    }
    // The file work the merge decided on runs only once the write has succeeded.
    runMergeFileActions(outcome->fileActions);
    // Only inserted rows count for the pass: a batch of 5 records of which 2 were unknown adds 2
    // to both counters, and 5 updates of known rows add nothing.
    if (outcome->newRows > 0) {
        qCDebug(lcSharedSync).noquote() << QStringLiteral("batchUpsert: %1 records → %2 new shared rows")
                                               .arg(count)
                                               .arg(outcome->newRows);
        m_fetchInsertedCount += outcome->newRows;
        m_fetchChangeCount += outcome->newRows;
    }
}

QCoro::Task<> SharedSyncEngine::deleteLocal(QString recordName)
{
    try {
        auto deleting = m_database->dbWriter().write(
            [recordName](SqlConnection &db) { return deleteSharedRow(db, recordName); });
        co_await deleting;
    } catch (...) {
        qCCritical(lcSharedSync).noquote()
            << QStringLiteral("deleteLocal %1 failed: %2")
                   .arg(recordName.left(8), describeError(std::current_exception()));
        invalidateState();
    }
}

// A failed write reports 0, the same as a permission that changed no row, and keeps the saved
// state. The next pass that reads this share applies the permission again.
QCoro::Task<int64_t> SharedSyncEngine::applySharePermission(bool canEdit, CloudRecordID shareRecordID)
{
    try {
        auto writing
            = m_database->dbWriter().write([canEdit, name = shareRecordID.recordName](SqlConnection &db) {
                  return applySharePermissionToRows(db, name, canEdit);
              });
        co_return int64_t(co_await writing);
    } catch (...) {
        qCWarning(lcSharedSync).noquote()
            << QStringLiteral("applySharePermission failed: %1").arg(describeError(std::current_exception()));
    }
    co_return 0;
}

// Stores the server's record metadata on the rows. enqueueNow takes the record ID from it, so a
// row without it can't be queued for upload.
QCoro::Task<> SharedSyncEngine::persistSystemFields(std::vector<CloudRecord> records)
{
    if (records.empty())
        co_return;
    std::vector<std::pair<QString, QByteArray>> fields;
    // The fields are encoded here, on the actor, so the closure that goes to the database carries
    // plain names and bytes.
    for (const CloudRecord &record : records)
        fields.emplace_back(record.recordID().recordName, record.encodeSystemFields());
    try {
        auto writing = m_database->dbWriter().write(
            [fields = std::move(fields)](SqlConnection &db) { persistSharedSystemFields(db, fields); });
        co_await writing;
    } catch (...) {
        qCWarning(lcSharedSync).noquote()
            << QStringLiteral("persistSystemFields failed: %1").arg(describeError(std::current_exception()));
    }
}

} // namespace tessaly

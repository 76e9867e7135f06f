// Screenshots made private after their upload: their records leave the cloud as a deletion's do,
// through the durable pending-deletes queue, while their rows and files stay on this machine.
// Taken back out of the Private list, they go up again (as new records once the old ones are gone).
//
// A withdrawal is a queued deletion that is also listed among the withdrawals (its own file, written
// first): when the cloud confirms it, the row stays and forgets its upload, private or not. So a
// screenshot that leaves the Private list while its withdrawal is on its way is never deleted.
//
// The order on this machine: the row is private first (nothing uploads it again), then its
// withdrawal is handed over. A run that ends between the two leaves a private row that still holds
// its upload (a record name or system fields) and no withdrawal; the next start, and every
// requeue, hands such rows over. Once the cloud confirms the deletion, the row forgets its upload,
// and so stops counting as one whose record may be on the cloud.

#include "Sync/SyncEngine.h"

#include "Core/ErrorDescription.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/SqlChunks.h"
#include "Platform/Cloud/CloudService.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/SyncLogging.h"

#include <algorithm>

namespace tessaly {

namespace {

// A row private here, not received through another user's share, whose record may still be on
// the cloud: it holds the record's name or its system fields.
const QString withdrawable = QStringLiteral(
    "isPrivate = 1 AND isShared = 0 AND (cloudRecordId IS NOT NULL OR ckSystemFields IS NOT NULL)");

// What a row keeps of its upload, forgotten: it goes up (when it may) as a new record, with its
// thumbnail and original, outside any share (a deleted record takes its share along), and its
// index results travel with it again.
const QString forgetUpload = QStringLiteral(
    "cloudRecordId = NULL, ckSystemFields = NULL, syncState = 'pending', syncAttempts = 0, "
    "syncPermanentlyFailed = 0, thumbnailSynced = 0, originalConfirmedOnServer = 0, sharedOut = 0, "
    "shareRecordName = NULL");

QStringList namesWhere(SqlConnection &db, const QString &condition, const QStringList &names)
{
    QStringList found;
    const std::vector<QString> all(names.begin(), names.end());
    forEachSqlChunk(all, [&](std::span<const QString> chunk) {
        SqlStatement statement = db.prepare(QStringLiteral("SELECT id FROM screenshot WHERE id IN (")
            + SqlStatement::placeholders(int(chunk.size())) + QStringLiteral(") AND ") + condition);
        statement.bindRange(1, chunk);
        while (statement.step())
            found.append(statement.text(0));
    });
    return found;
}

std::vector<Screenshot> rowsWhere(SqlConnection &db, const QString &condition, const QStringList &names)
{
    std::vector<Screenshot> rows;
    const std::vector<QString> all(names.begin(), names.end());
    forEachSqlChunk(all, [&](std::span<const QString> chunk) {
        SqlStatement statement = db.prepare(
            QStringLiteral("SELECT %1 FROM screenshot WHERE id IN (").arg(ScreenshotRow::selectList())
            + SqlStatement::placeholders(int(chunk.size())) + QStringLiteral(") AND ") + condition);
        statement.bindRange(1, chunk);
        std::vector<Screenshot> part = ScreenshotRow::fetchAll(statement);
        rows.insert(rows.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    });
    return rows;
}

// Forgets the upload of the named rows that match `condition`; their names.
QStringList forgetUploads(SqlConnection &db, const QString &condition, const QStringList &names)
{
    const QStringList rows = namesWhere(db, condition, names);
    const std::vector<QString> all(rows.begin(), rows.end());
    forEachSqlChunk(all, [&](std::span<const QString> chunk) {
        const QString list = SqlStatement::placeholders(int(chunk.size()));
        SqlStatement reset
            = db.prepare(QStringLiteral("UPDATE screenshot SET %1 WHERE id IN (").arg(forgetUpload) + list
                + QStringLiteral(")"));
        reset.bindRange(1, chunk);
        reset.execute();
        // Results the old record carried are not on the new one.
        SqlStatement index = db.prepare(
            QStringLiteral(
                "UPDATE screenshot_index_sync SET state = 'local' WHERE state = 'sent' AND screenshotId IN (")
            + list + QStringLiteral(")"));
        index.bindRange(1, chunk);
        index.execute();
    });
    return rows;
}

} // namespace

QCoro::Task<int64_t> SyncEngine::enqueuePrivateWithdrawal(std::vector<QUuid> ids)
{
    return m_executor.run(
        [this, names = distinctRecordNames(ids)] { return enqueuePrivateWithdrawalNow(names); });
}

QCoro::Task<> SyncEngine::enqueueReturnFromPrivate(std::vector<QUuid> ids)
{
    return m_executor.run(
        [this, names = distinctRecordNames(ids)] { return enqueueReturnFromPrivateNow(names); });
}

QCoro::Task<int64_t> SyncEngine::enqueuePrivateWithdrawalNow(QStringList names)
{
    // Counted from here, so that nobody finds the engine idle while a withdrawal is on its way
    // into the queue.
    struct InProgress {
        SyncEngine *engine;
        explicit InProgress(SyncEngine *e)
            : engine(e)
        {
            ++engine->m_privateWithdrawalsInProgress;
        }
        ~InProgress() { --engine->m_privateWithdrawalsInProgress; }
    } inProgress(this);
    mergePendingDeletesFromDisk();
    names.removeIf([this](const QString &name) { return m_pendingDeleteNames.contains(name); });
    if (names.isEmpty())
        co_return 0;

    std::vector<Screenshot> rows;
    try {
        auto reading = m_database->dbWriter().read(
            [names](SqlConnection &db) { return rowsWhere(db, withdrawable, names); });
        rows = co_await reading;
    } catch (...) {
        qCCritical(lcSync, "enqueuePrivateWithdrawal: rows unreadable: %s",
            qPrintable(describeError(std::current_exception())));
        co_return 0;
    }
    if (rows.empty())
        co_return 0;

    // The record is the only full copy of a picture this machine never downloaded: once it is gone
    // from the cloud, the other machines drop theirs too. The original comes here first.
    QStringList ready;
    QStringList gone;
    for (const Screenshot &row : rows) {
        const QString name = recordName(row.id());
        auto fetching = fetchOriginalIfNeededNow(row);
        const std::optional<QString> original = co_await fetching;
        if (original) {
            ready.append(name);
            continue;
        }
        // No record, nothing to withdraw: the row only forgets an upload that is no more.
        if (m_container) {
            auto asking = m_container->privateDatabase().fetchRecord(CloudRecordID { name, m_zoneID });
            const CloudResult<CloudRecord> record = co_await asking;
            if (!record.ok() && record.error().domain == cloudErrorDomain()
                && zoneGoneErrorCodes().contains(record.error().code)) {
                gone.append(name);
                continue;
            }
        }
        qCWarning(lcSync,
            "enqueuePrivateWithdrawal: the original of %s is not on this machine — its record stays on the "
            "cloud until it is",
            qPrintable(name.left(8)));
    }
    if (!gone.isEmpty()) {
        try {
            auto forgetting = m_database->dbWriter().write(
                [gone](SqlConnection &db) { forgetUploads(db, withdrawable, gone); });
            co_await forgetting;
        } catch (...) {
            qCCritical(lcSync, "enqueuePrivateWithdrawal: rows kept an upload that is gone: %s",
                qPrintable(describeError(std::current_exception())));
        }
    }
    if (ready.isEmpty())
        co_return 0;

    // Again after the downloads: only rows still private. Nothing below awaits, so the rows are
    // handed over as they were read; one taken out of the Private list after this read is enqueued
    // again after this hand-over, and takes its withdrawal back.
    QStringList still;
    try {
        auto reading = m_database->dbWriter().read(
            [ready](SqlConnection &db) { return namesWhere(db, withdrawable, ready); });
        still = co_await reading;
    } catch (...) {
        qCCritical(lcSync, "enqueuePrivateWithdrawal: rows unreadable: %s",
            qPrintable(describeError(std::current_exception())));
        co_return 0;
    }
    still.removeIf([this](const QString &name) { return m_pendingDeleteNames.contains(name); });
    if (still.isEmpty())
        co_return 0;

    qCInfo(lcSync, "enqueuePrivateWithdrawal: taking %ld private screenshot(s) off the cloud",
        long(still.size()));
    // The withdrawals first: a queued name whose withdrawal is not written would delete the row.
    const QSet<QString> withdrawnBefore = m_withdrawnNames;
    const QSet<QString> queuedBefore = m_pendingDeleteNames;
    for (const QString &name : std::as_const(still))
        m_withdrawnNames.insert(name);
    if (saveWithdrawals()) {
        m_withdrawnNames = withdrawnBefore;
        co_return 0;
    }
    for (const QString &name : std::as_const(still))
        m_pendingDeleteNames.insert(name);
    if (const std::optional<SyncError> error = savePendingDeletes()) {
        m_pendingDeleteNames = queuedBefore;
        m_withdrawnNames = withdrawnBefore;
        saveWithdrawals();
        const QString text = noteSyncError(*error, QStringLiteral("enqueuePrivateWithdrawal.persist"), true);
        qCCritical(lcSync, "enqueuePrivateWithdrawal: durable handoff failed: %s", qPrintable(text));
        co_return 0;
    }
    qCInfo(lcSync, "enqueuePrivateWithdrawal: %ld withdrawal(s) handed over", long(still.size()));
    forgetUploadNames(still, true);
    if (m_engine) {
        CloudSyncEngineState &state = m_engine->state();
        state.removePendingRecordZoneChanges(
            pendingChanges(still, m_zoneID, CloudPendingRecordZoneChange::Kind::saveRecord));
        state.addPendingRecordZoneChanges(
            pendingChanges(still, m_zoneID, CloudPendingRecordZoneChange::Kind::deleteRecord));
        scheduleThrottledSend();
    }
    // Without an engine they wait in the file; the next start restores them.
    co_return int64_t(still.size());
}

QCoro::Task<> SyncEngine::enqueueReturnFromPrivateNow(QStringList names)
{
    mergePendingDeletesFromDisk();
    // A withdrawal not yet on its way is taken back: the record stays, and the row is still its
    // copy. One the cloud may be carrying out is left to end: its confirmation sends the row up
    // again as a new record, and until then its save waits (a queued name's save never goes).
    QStringList takenBack;
    QStringList carried;
    for (const QString &name : std::as_const(names)) {
        if (!m_withdrawnNames.contains(name))
            continue;
        const auto change = CloudPendingRecordZoneChange::deleteRecord(CloudRecordID { name, m_zoneID });
        (m_engine && m_engine->changesInFlight().contains(change) ? carried : takenBack).append(name);
    }
    if (!takenBack.isEmpty()) {
        const QSet<QString> queuedBefore = m_pendingDeleteNames;
        for (const QString &name : std::as_const(takenBack))
            m_pendingDeleteNames.remove(name);
        if (const std::optional<SyncError> error = savePendingDeletes()) {
            // Still queued, still withdrawn: the record goes, and the row goes up after it.
            m_pendingDeleteNames = queuedBefore;
            const QString text
                = noteSyncError(*error, QStringLiteral("enqueueReturnFromPrivate.persist"), true);
            qCCritical(lcSync, "enqueueReturnFromPrivate: the withdrawals stay queued: %s", qPrintable(text));
            carried += takenBack;
            takenBack.clear();
        } else {
            for (const QString &name : std::as_const(takenBack))
                m_withdrawnNames.remove(name);
            saveWithdrawals();
            if (m_engine) {
                m_engine->state().removePendingRecordZoneChanges(
                    pendingChanges(takenBack, m_zoneID, CloudPendingRecordZoneChange::Kind::deleteRecord));
            }
        }
    }
    qCInfo(lcSync,
        "enqueueReturnFromPrivate: %ld screenshot(s) out of Private, %ld withdrawal(s) taken back, %ld "
        "still on their way",
        long(names.size()), long(takenBack.size()), long(carried.size()));
    std::vector<QUuid> ids;
    for (const QString &name : std::as_const(names)) {
        if (!carried.contains(name))
            ids.push_back(QUuid::fromString(name));
    }
    auto enqueueing = enqueuePriorityNow(std::move(ids), false);
    co_await enqueueing;
}

QCoro::Task<> SyncEngine::withdrawStrandedPrivateRecords()
{
    mergePendingDeletesFromDisk();
    QStringList stranded;
    try {
        auto reading = m_database->dbWriter().read([](SqlConnection &db) {
            QStringList names;
            SqlStatement statement
                = db.query(QStringLiteral("SELECT id FROM screenshot WHERE ") + withdrawable);
            while (statement.step())
                names.append(statement.text(0));
            return names;
        });
        stranded = co_await reading;
    } catch (...) {
        qCCritical(lcSync, "withdrawStrandedPrivateRecords: rows unreadable: %s",
            qPrintable(describeError(std::current_exception())));
        co_return;
    }
    stranded.removeIf([this](const QString &name) { return m_pendingDeleteNames.contains(name); });
    if (stranded.isEmpty())
        co_return;
    qCInfo(lcSync, "withdrawStrandedPrivateRecords: %ld private screenshot(s) still on the cloud",
        long(stranded.size()));
    auto withdrawing = enqueuePrivateWithdrawalNow(stranded);
    co_await withdrawing;
}

QStringList SyncEngine::forgetWithdrawnUploads(
    SqlConnection &db, const QStringList &withdrawn, const QStringList &released)
{
    const QString holdsAnUpload
        = QStringLiteral("isShared = 0 AND (cloudRecordId IS NOT NULL OR ckSystemFields IS NOT NULL)");
    const QStringList kept = forgetUploads(db, holdsAnUpload, withdrawn + released);
    return namesWhere(db, QStringLiteral("isPrivate = 0"), kept);
}

} // namespace tessaly
